// The view switch. The views themselves (list, help, settings) are handed in by main.js, so
// that this module, and every view that switches views, depends on none of them.
import { $, state } from './state.js';

const views = {}; // name -> { show, retext }
let leave_guard = null; // (continue) => true when it took the switch over
const sync_followers = [];

export function define_views(table) {
  Object.assign(views, table);
}

export function guard_leaving(guard) {
  leave_guard = guard;
}

export function on_sync(follower) {
  sync_followers.push(follower);
}

export function show_view(view, tab) {
  const go = () => {
    // Another tab discards the open rule editor.
    if (tab !== undefined && tab !== state.current_tab) state.rule_editor_open = false;
    if (tab !== undefined) state.current_tab = tab;
    state.current_view = view;
    sync_view();
    views[view]?.show();
  };
  if (state.current_view === 'settings' && view !== 'settings' && leave_guard?.(go)) return;
  go();
}

// A render that waits to be seen. Nobody sees the page while the window is hidden, and
// rebuilding the list for every copy would cost the web process tens of milliseconds each:
// asked while the page is hidden, the render only marks it stale, and runs once when the page
// is shown again. `page` is the document, or a stand-in with `hidden` and its events.
export function when_seen(render, page = document) {
  let stale = false;
  page.addEventListener('visibilitychange', () => {
    if (page.hidden || !stale) return;
    stale = false;
    render();
  });
  return () => {
    if (page.hidden) stale = true;
    else render();
  };
}

// Shows the current view again from fresh answers.
export function refresh_view() {
  views[state.current_view]?.show();
}

// Re-texts the current view after a language change, keeping what is being edited.
export function retext_view() {
  views[state.current_view]?.retext();
}

export function sync_view() {
  const list = state.current_view === 'list';
  for (const id of ['#list', '#searchbar', '#tab-rule', '#statusbar']) $(id).hidden = !list;
  $('#settings').hidden = state.current_view !== 'settings';
  $('#help').hidden = state.current_view !== 'help';
  for (const follow of sync_followers) follow();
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

// The window's width as the layout sees it: WebKitGTK's zoom for the desktop's font scale is
// already in innerWidth, the page's own text size (a zoom of the root) is not. The style sheet
// narrows the top bar by the root's data-width: "narrow" up to 520, "tight" up to 340.
function refresh_width() {
  const root = document.documentElement;
  const width = innerWidth / (parseFloat(root.style.zoom) || 1);
  if (width <= 340) root.dataset.width = 'tight';
  else if (width <= 520) root.dataset.width = 'narrow';
  else delete root.dataset.width;
}

export function wire_view_buttons() {
  refresh_width();
  addEventListener('resize', refresh_width);
  new MutationObserver(refresh_width).observe(document.documentElement, { attributeFilter: ['style'] });

  const tabs = $('#tabs');
  for (const button of tabs.querySelectorAll('.tab')) {
    button.addEventListener('click', () => show_view('list', button.dataset.cat));
  }
  $('#settings-btn').addEventListener('click', () =>
    show_view(state.current_view === 'settings' ? 'list' : 'settings'),
  );
  $('#help-btn').addEventListener('click', () => show_view(state.current_view === 'help' ? 'list' : 'help'));

  tabs.addEventListener('scroll', refresh_tab_cue, { passive: true });
  const watcher = new ResizeObserver(refresh_tab_cue);
  watcher.observe(tabs);
  for (const button of tabs.querySelectorAll('.tab')) watcher.observe(button);
}
