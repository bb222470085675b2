// The page's keys.
import { invoke } from './bridge.js';
import { $, state } from './state.js';
import { show_view } from './views.js';
import { clear_search } from './history.js';
import { close_skip_list, skip_list_open } from './statusbar.js';
import { close_lang_menu, lang_menu_open } from './language.js';

// The keys that copy or cut in a GTK text field: Control+C and Control+Insert copy,
// Control+X and Shift+Delete cut. A layout without Latin letters copies with the key where C
// is, as GTK does. Answers "copy", "cut" or null.
export function clipboard_key(event) {
  if (event.altKey || event.metaKey) return null;
  const only_control = event.ctrlKey && !event.shiftKey;
  const only_shift = event.shiftKey && !event.ctrlKey;
  const letter = /^[a-z]$/i.test(event.key) ? event.key.toLowerCase() : { KeyC: 'c', KeyX: 'x' }[event.code];
  if (only_control && (letter === 'c' || event.key === 'Insert')) return 'copy';
  if (only_control && letter === 'x') return 'cut';
  if (only_shift && event.key === 'Delete') return 'cut';
  return null;
}

// WebKitGTK answers a copy with nothing selected by taking the clipboard with no text on it:
// what the user had copied elsewhere would be gone. With nothing selected the key does
// nothing; selected text (the search box, a limit box, the version note) is copied as usual.
function keep_the_clipboard(event) {
  if (clipboard_key(event) && document.getSelection()?.type !== 'Range') event.preventDefault();
}

export function wire_keyboard() {
  // Before any other handler, so that none can let the key through.
  addEventListener('keydown', keep_the_clipboard, true);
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
