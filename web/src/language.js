// The interface language: the choice, the language menu and the tray's labels.
import { invoke } from './bridge.js';
import { apply_static_texts, language_options, page_text, text_direction, use_language } from './i18n.js';
import { $, close_popup, el, open_popup, state } from './state.js';
import { show_error } from './messages.js';
import { retext_view, sync_view } from './views.js';
import { refresh_skips_button } from './statusbar.js';
import { reshow_pause } from './pause.js';

export function send_tray_labels() {
  invoke('set_tray_labels', {
    show: page_text('tray.show'),
    quit: page_text('tray.quit'),
    pause: page_text('tray.pause'),
    resume: page_text('pause.resume'),
    // What the window says in the page's place should it stop loading the page.
    stopped: page_text('window.stopped'),
    reload: page_text('window.reload'),
    direction: text_direction(),
  }).catch(() => {});
}

export function choose_language(choice) {
  state.language_choice = choice;
  invoke('set_ui_language', { choice }).catch(show_error);
  return use_language(choice).then((in_force) => {
    if (!in_force) return;
    apply_static_texts();
    send_tray_labels();
    sync_view();
    refresh_skips_button();
    retext_view();
    reshow_pause();
  });
}

export function lang_menu_open() {
  return !$('#lang-menu').hidden;
}

export function close_lang_menu() {
  close_popup($('#lang-menu'), $('#lang-btn'));
}

// The usual menu keys; the options are left out of the Tab order.
function on_lang_menu_key(event) {
  const options = [...$('#lang-menu').querySelectorAll('.lang-option')];
  const at = options.indexOf(document.activeElement);
  const move = {
    ArrowDown: (at + 1) % options.length,
    ArrowUp: (at - 1 + options.length) % options.length,
    Home: 0,
    End: options.length - 1,
  }[event.key];
  if (move !== undefined) {
    event.preventDefault();
    options[move]?.focus();
  } else if (event.key === 'Tab') {
    // The focus goes back to the button, and Tab then moves on from there.
    close_lang_menu();
  }
}

function open_lang_menu() {
  const menu = $('#lang-menu');
  menu.replaceChildren();
  let checked = null;
  for (const [choice, label] of language_options()) {
    const on = choice === state.language_choice;
    const option = el('button', {
      class: 'lang-option',
      type: 'button',
      role: 'menuitemradio',
      tabindex: '-1',
      'aria-checked': on ? 'true' : 'false',
      lang: choice === 'system' ? undefined : choice,
      text: label,
      onclick: () => {
        close_lang_menu();
        choose_language(choice);
      },
    });
    if (on) checked = option;
    menu.append(option);
  }
  open_popup(menu, $('#lang-btn'));
  checked?.focus();
}

export function wire_language_menu() {
  $('#lang-btn').addEventListener('click', (event) => {
    event.stopPropagation();
    if (lang_menu_open()) close_lang_menu();
    else open_lang_menu();
  });
  $('#lang-menu').addEventListener('keydown', on_lang_menu_key);
  document.addEventListener('click', (event) => {
    if (lang_menu_open() && !$('#lang-menu').contains(event.target)) close_lang_menu();
  });
}
