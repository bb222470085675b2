// The page's keys.
import { invoke } from './bridge.js';
import { $, state } from './state.js';
import { show_view } from './views.js';
import { clear_search } from './history.js';
import { close_skip_list, skip_list_open } from './statusbar.js';
import { close_lang_menu, lang_menu_open } from './language.js';

export function wire_keyboard() {
  document.addEventListener('keydown', (event) => {
    if (event.key === 'Escape') {
      if (lang_menu_open()) close_lang_menu();
      else if (skip_list_open()) close_skip_list();
      else if (state.current_view === 'list' && clear_search()) {
        // emptied the search
      } else if (state.current_view !== 'list') show_view('list');
      else invoke('hide_window').catch(() => {});
      return;
    }
    if ((event.ctrlKey || event.metaKey) && (event.key === 'f' || event.key === 'F')) {
      event.preventDefault();
      const focus = () => {
        const box = $('#search');
        box.focus();
        box.select();
      };
      if (state.current_view !== 'list') show_view('list');
      focus();
      return;
    }
    if (event.ctrlKey && !event.metaKey && event.key === ',') {
      event.preventDefault();
      show_view(state.current_view === 'settings' ? 'list' : 'settings');
    }
  });
}
