// The pause as the page shows it. One value, the deadline last shown, that the pause bar and
// the settings view's status line both follow.
import { invoke } from './bridge.js';
import { page_text } from './i18n.js';
import { pause_bar_text } from './format.js';
import { $, el } from './state.js';
import { show_toast } from './messages.js';

let shown_deadline = 0;
const followers = new Set();

export function follow_pause(follower) {
  followers.add(follower);
}

export function show_pause(deadline) {
  shown_deadline = deadline;
  render_pause_bar(deadline);
  for (const follow of followers) follow(deadline);
}

// Shows the last deadline again, in the language now in use.
export function reshow_pause() {
  show_pause(shown_deadline);
}

// Starts (minutes above 0, or -1 until resumed) or ends (0) a pause; answers the new deadline.
export async function set_pause(minutes) {
  const deadline = await invoke('set_pause', { minutes });
  show_pause(deadline);
  return deadline;
}

function render_pause_bar(deadline) {
  const bar = $('#pause-bar');
  if (deadline === 0) {
    bar.hidden = true;
    bar.replaceChildren();
    return;
  }
  const resume = el('button', {
    type: 'button',
    text: page_text('pause.resume'),
    onclick: () =>
      set_pause(0)
        .then(() => show_toast(page_text('pause.resumed'), false))
        .catch(() => {}),
  });
  bar.replaceChildren(el('span', { text: pause_bar_text(deadline) }), resume);
  bar.hidden = false;
}
