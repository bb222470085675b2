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

// The page draws nothing while the root holds the class "starting": it is shown once `filled`
// settles, or after `limit_ms` if it never does, so that one call left unanswered cannot keep
// the window blank. Resolves once it is shown.
export function show_when_whole(filled, root = document.documentElement, limit_ms = 5000) {
  return new Promise((shown) => {
    const show = () => {
      clearTimeout(limit);
      root.classList.remove('starting');
      shown();
    };
    const limit = setTimeout(show, limit_ms);
    filled.then(show, show);
  });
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
    button.classList.toggle('active', list && button.dataset.cat === state.current_tab);
  }
}

// The window's size as the layout sees it: WebKitGTK's zoom for the desktop's font scale is
// already in innerWidth, the page's own text size (a zoom of the root) is not. The style sheet
// fits the page to it by the root's data-width: "narrow" up to 520 (tighter tabs), "slim" up
// to 404 (the limits table stacked), "tight" up to 340 (smallest tabs), "tiny" up to 270 (rows
// wrap); and data-height "short" up to 420 (explanations out, bars tight).
function refresh_size() {
  const root = document.documentElement;
  const zoom = parseFloat(root.style.zoom) || 1;
  const width = innerWidth / zoom;
  const marks = [[520, 'narrow'], [404, 'slim'], [340, 'tight'], [270, 'tiny']].filter(([most]) => width <= most);
  if (marks.length) root.dataset.width = marks.map(([, mark]) => mark).join(' ');
  else delete root.dataset.width;
  if (innerHeight / zoom <= 420) root.dataset.height = 'short';
  else delete root.dataset.height;
}

export function wire_view_buttons() {
  refresh_size();
  addEventListener('resize', refresh_size);
  new MutationObserver(refresh_size).observe(document.documentElement, { attributeFilter: ['style'] });

  for (const button of document.querySelectorAll('#tabs .tab')) {
    button.addEventListener('click', () => show_view('list', button.dataset.cat));
  }
  $('#settings-btn').addEventListener('click', () =>
    show_view(state.current_view === 'settings' ? 'list' : 'settings'),
  );
  $('#help-btn').addEventListener('click', () => show_view(state.current_view === 'help' ? 'list' : 'help'));
}
