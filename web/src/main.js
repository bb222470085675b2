// The page's entry: wires the modules together and starts the page. It exports nothing.
import { invoke, listen } from './bridge.js';
import { apply_static_texts, load_all_catalogues, page_text, text_state, use_language } from './i18n.js';
import { apply_zoom, read_zoom } from './format.js';
import { $, state } from './state.js';
import { show_banner } from './messages.js';
import {
  define_views, guard_leaving, on_sync, show_when_whole, sync_view, when_seen, wire_view_buttons,
} from './views.js';
import { follow_pause, show_pause } from './pause.js';
import { ask_list, refresh_search_hint, render_list, wire_search } from './history.js';
import { follow_trigger_in_help, render_help } from './help.js';
import {
  add_update_block, follow_trigger_in_settings, load_settings, refresh_pause_status_line, render_settings,
  settings_dirty, unsaved_guard,
} from './settings.js';
import { refresh_skips_button, wire_clear_button, wire_skips_button } from './statusbar.js';
import { send_tray_labels, wire_language_menu } from './language.js';
import { wire_keyboard } from './keyboard.js';
import { wire_rating_moment } from './rating.js';

define_views({
  list: { show: render_list, retext: render_list },
  help: { show: render_help, retext: render_help },
  // Opening loads the settings afresh; a language change keeps the edits being made.
  settings: { show: load_settings, retext: render_settings },
});
guard_leaving((go) => {
  if (!settings_dirty()) return false;
  unsaved_guard(go);
  return true;
});
on_sync(refresh_search_hint);
follow_pause(refresh_pause_status_line);

function load_update_module() {
  import('./update.js')
    .then((module) => {
      module.connect({ invoke, page_text });
      state.update_module = module;
      add_update_block();
    })
    .catch((error) => console.error(error));
}

async function start() {
  let list_filled;
  show_when_whole(new Promise((resolve) => (list_filled = resolve))).then(() =>
    // Once the page is drawn: the other languages, so that a switch from the menu is at once,
    // and the settings view's update block.
    requestAnimationFrame(() =>
      setTimeout(() => {
        load_all_catalogues();
        load_update_module();
      }),
    ),
  );
  try {
    text_state.pseudo_on = localStorage.getItem('pastorium.pseudo') === '1';
  } catch {
    text_state.pseudo_on = false;
  }
  apply_zoom(read_zoom());

  wire_search();
  wire_rating_moment();
  wire_view_buttons();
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
  listen('pause', show_pause);
  // The desktop's words for the summon keys, which both views name, changed.
  listen('summon-trigger', (trigger) => {
    follow_trigger_in_settings(trigger);
    follow_trigger_in_help(trigger);
  });
  const render_list_when_seen = when_seen(() => {
    if (state.current_view === 'list') render_list();
  });
  listen('new-item', (category) => {
    if (state.current_view !== 'list') return;
    const all_tabs_search = $('#search').value.trim() !== '' && $('#search-all').checked;
    if (category === state.current_tab || all_tabs_search) render_list_when_seen();
  });
  listen('expired', () => {
    if (state.current_view === 'list') render_list_when_seen();
  });
  wire_language_menu();

  // Words in the system's language meanwhile, should the page be shown before the answers;
  // its catalogue is fetched while the questions are out, as it is mostly the one chosen.
  use_language('system').then((in_force) => in_force && apply_static_texts());
  // The list is asked for meanwhile too; its rows are drawn once the words are known.
  const first_list = ask_list();
  // Asked together: the page is drawn once, in its language, when both have answered.
  const [platform, choice] = await Promise.all([
    invoke('host_platform').catch(() => null), // stays "windows" without an answer
    invoke('get_ui_language').catch(() => null), // follows the system without one
  ]);
  if (platform !== null) text_state.page_platform = platform;
  if (choice !== null) state.language_choice = choice;
  await use_language(choice ?? 'system');
  apply_static_texts();

  send_tray_labels();
  sync_view();
  refresh_skips_button();
  render_list(first_list).finally(list_filled);
  invoke('get_pause')
    .then((deadline) => show_pause(deadline))
    .catch(() => {});
}

start();
