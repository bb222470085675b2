import { invoke, listen } from './bridge.js';
import {
  apply_static_texts, error_text, language_options, page_text, resolve_language, text_state,
} from './i18n.js';
import { apply_zoom, read_zoom } from './format.js';
import { $, el, state } from './state.js';
import { render_list, wire_search, refresh_search_hint } from './history.js';
import { close_rule_editor } from './rule.js';
import {
  load_settings, render_settings, refresh_pause_status_line, settings_dirty, settings_built, unsaved_guard,
} from './settings.js';
import {
  refresh_skips_button, show_pause_bar, show_banner, wire_skips_button, wire_clear_button, wire_keyboard,
  render_help,
} from './help.js';

// ---- messages -------------------------------------------------------------------------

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

// ---- views ----------------------------------------------------------------------------

export function show_view(view, tab) {
  const go = () => {
    if (tab !== undefined && tab !== state.current_tab) close_rule_editor();
    if (tab !== undefined) state.current_tab = tab;
    state.current_view = view;
    sync_view();
    if (view === 'list') render_list();
    else if (view === 'help') render_help();
    else if (view === 'settings') load_settings();
  };
  if (state.current_view === 'settings' && view !== 'settings' && settings_dirty()) unsaved_guard(go);
  else go();
}

export function sync_view() {
  const list = state.current_view === 'list';
  for (const id of ['#list', '#searchbar', '#tab-rule', '#statusbar']) $(id).hidden = !list;
  $('#settings').hidden = state.current_view !== 'settings';
  $('#help').hidden = state.current_view !== 'help';
  refresh_search_hint();
  $('#settings-btn').classList.toggle('active', state.current_view === 'settings');
  $('#help-btn').classList.toggle('active', state.current_view === 'help');
  for (const button of document.querySelectorAll('#tabs .tab')) {
    const active = list && button.dataset.cat === state.current_tab;
    button.classList.toggle('active', active);
    if (active) button.scrollIntoView({ block: 'nearest', inline: 'nearest' });
  }
}

// When the tabs do not fit (large text, narrow window) the row scrolls; data-more names the
// side, in reading order, where tabs are out of view, and the style sheet fades that side.
function refresh_tab_cue() {
  const tabs = $('#tabs');
  const hidden = tabs.scrollWidth - tabs.clientWidth;
  const from_start = Math.abs(tabs.scrollLeft);
  const more_start = hidden > 1 && from_start > 1;
  const more_end = hidden > 1 && from_start < hidden - 1;
  const more = more_start && more_end ? 'both' : more_start ? 'start' : more_end ? 'end' : null;
  if (more) tabs.dataset.more = more;
  else delete tabs.dataset.more;
}

function wire_tab_cue() {
  const tabs = $('#tabs');
  tabs.addEventListener('scroll', refresh_tab_cue, { passive: true });
  const watcher = new ResizeObserver(refresh_tab_cue);
  watcher.observe(tabs);
  for (const button of tabs.querySelectorAll('.tab')) watcher.observe(button);
}

// ---- language -------------------------------------------------------------------------

export function send_tray_labels() {
  invoke('set_tray_labels', {
    show: page_text('tray.show'),
    quit: page_text('tray.quit'),
    pause: page_text('tray.pause'),
    resume: page_text('pause.resume'),
  }).catch(() => {});
}

export function choose_language(choice) {
  state.language_choice = choice;
  resolve_language(choice);
  apply_static_texts();
  send_tray_labels();
  sync_view();
  refresh_skips_button();
  if (state.current_view === 'list') render_list();
  else if (state.current_view === 'help') render_help();
  else if (state.current_view === 'settings') render_settings();
  show_pause_bar(state.shown_deadline);
  invoke('set_ui_language', { choice }).catch(show_error);
}

export function lang_menu_open() {
  return !$('#lang-menu').hidden;
}

// Closing from inside the menu hands the focus back to its button.
export function close_lang_menu() {
  const menu = $('#lang-menu');
  const had_focus = menu.contains(document.activeElement);
  menu.hidden = true;
  $('#lang-btn').setAttribute('aria-expanded', 'false');
  if (had_focus) $('#lang-btn').focus();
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
  menu.hidden = false;
  $('#lang-btn').setAttribute('aria-expanded', 'true');
  checked?.focus();
}

function wire_language_menu() {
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

// ---- rating moment --------------------------------------------------------------------

let rating_timer = null;

function page_in_front() {
  return document.visibilityState === 'visible' && document.hasFocus();
}

export function note_activity() {
  clearTimeout(rating_timer);
  rating_timer = null;
  if (!page_in_front()) return;
  rating_timer = setTimeout(() => {
    rating_timer = null;
    if (page_in_front() && state.current_view === 'list') invoke('rating_moment').catch(() => {});
  }, 3000);
}

function wire_rating_moment() {
  for (const name of ['focus', 'pointermove', 'pointerdown', 'keydown', 'wheel']) {
    window.addEventListener(name, note_activity, { passive: true });
  }
  document.addEventListener('visibilitychange', note_activity);
}

// ---- update module --------------------------------------------------------------------

function load_update_module() {
  import('./update.js')
    .then((module) => {
      module.connect({ invoke, page_text });
      state.update_module = module;
      if (state.current_view === 'settings' && settings_built()) render_settings();
    })
    .catch((error) => console.error(error));
}

// ---- start-up -------------------------------------------------------------------------

function wire_tabs_and_panels() {
  for (const button of document.querySelectorAll('#tabs .tab')) {
    button.addEventListener('click', () => show_view('list', button.dataset.cat));
  }
  $('#settings-btn').addEventListener('click', () =>
    show_view(state.current_view === 'settings' ? 'list' : 'settings'),
  );
  $('#help-btn').addEventListener('click', () => show_view(state.current_view === 'help' ? 'list' : 'help'));
}

async function start() {
  try {
    text_state.pseudo_on = localStorage.getItem('pastorium.pseudo') === '1';
  } catch {
    text_state.pseudo_on = false;
  }
  apply_zoom(read_zoom());

  wire_search();
  wire_rating_moment();
  wire_tabs_and_panels();
  wire_tab_cue();
  wire_clear_button();
  wire_keyboard();

  listen('summon-failed', show_banner);
  invoke('guard_refused')
    .then((rows) => {
      state.refusal_total = rows.reduce((sum, row) => sum + row[2], 0);
      refresh_skips_button();
    })
    .catch(() => {});
  listen('guard-refused', (total) => {
    state.refusal_total = total;
    refresh_skips_button();
  });
  invoke('privacy_skips')
    .then((total) => {
      state.skip_total = total;
      refresh_skips_button();
    })
    .catch(() => {});
  listen('privacy-skip', (total) => {
    state.skip_total = total;
    refresh_skips_button();
  });
  wire_skips_button();
  listen('pause', (deadline) => {
    refresh_pause_status_line(deadline);
    show_pause_bar(deadline);
  });
  listen('new-item', (category) => {
    if (state.current_view !== 'list') return;
    const all_tabs_search = $('#search').value.trim() !== '' && $('#search-all').checked;
    if (category === state.current_tab || all_tabs_search) render_list();
  });
  listen('expired', () => {
    if (state.current_view === 'list') render_list();
  });
  wire_language_menu();

  resolve_language('system');
  apply_static_texts();

  try {
    text_state.page_platform = await invoke('host_platform');
  } catch {
    // Stays "windows" until the program answers.
  }
  try {
    const choice = await invoke('get_ui_language');
    state.language_choice = choice;
    resolve_language(choice);
    apply_static_texts();
  } catch {
    // Follows the system.
  }

  send_tray_labels();
  sync_view();
  refresh_skips_button();
  render_list();
  load_update_module();
  invoke('get_pause')
    .then((deadline) => show_pause_bar(deadline))
    .catch(() => {});
}

start();
