// The message line (a toast that hides itself) and the summon-failed banner.
import { error_text } from './i18n.js';
import { $, el } from './state.js';

let toast_timer = null;

export function show_toast(text, bad = true) {
  const toast = $('#toast');
  toast.textContent = text;
  toast.classList.toggle('bad', bad);
  toast.hidden = false;
  clearTimeout(toast_timer);
  toast_timer = setTimeout(() => {
    toast.hidden = true;
  }, 6000);
}

export function show_error(reason) {
  show_toast(error_text(reason));
}

// The banner has no close control: it stays for the rest of the run.
export function show_banner(payload) {
  document.body.prepend(el('div', { class: 'banner bad', role: 'alert', text: error_text(payload) }));
}
