// The rating moment: the program hears of a quiet moment in the list, 3 s after the last
// activity of a burst, and decides itself whether to ask.
import { invoke } from './bridge.js';
import { state } from './state.js';

let rating_timer = null;

function page_in_front() {
  return document.visibilityState === 'visible' && document.hasFocus();
}

function note_activity() {
  clearTimeout(rating_timer);
  rating_timer = null;
  if (!page_in_front()) return;
  rating_timer = setTimeout(() => {
    rating_timer = null;
    if (page_in_front() && state.current_view === 'list') invoke('rating_moment').catch(() => {});
  }, 3000);
}

export function wire_rating_moment() {
  for (const name of ['focus', 'pointermove', 'pointerdown', 'keydown', 'wheel']) {
    window.addEventListener(name, note_activity, { passive: true });
  }
  document.addEventListener('visibilitychange', note_activity);
}
