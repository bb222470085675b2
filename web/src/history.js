// The history view: the list of the open tab or of a search, its rows and the samples offer.
import { invoke } from './bridge.js';
import { page_text, platform_text, plural_text } from './i18n.js';
import { format_age, format_size } from './format.js';
import { $, el, state, PAGE_SIZE, CATEGORIES } from './state.js';
import { show_error, show_toast } from './messages.js';
import { render_rule_line } from './rule.js';

// ---- search box -----------------------------------------------------------------------

let search_timer = null;

export function search_text() {
  return $('#search').value.trim();
}

export function clear_search() {
  const box = $('#search');
  if (box.value === '') return false;
  box.value = '';
  render_list();
  return true;
}

export function refresh_search_hint() {
  const box = $('#search');
  box.placeholder = page_text($('#search-all').checked ? 'search.placeholderAll' : 'search.placeholder');
  box.title = platform_text('search.tip');
}

export function wire_search() {
  wire_list();
  $('#search').addEventListener('input', () => {
    clearTimeout(search_timer);
    search_timer = setTimeout(() => {
      search_timer = null;
      render_list();
    }, 120);
  });
  $('#search-all').addEventListener('change', () => {
    refresh_search_hint();
    render_list();
    $('#search').focus();
  });
}

// ---- list and search ------------------------------------------------------------------

// A re-render keeps the keyboard where it was: on the same control of the same copy, or,
// when that copy is gone, on the same control of the row that took its place.
function focused_control(list) {
  const active = document.activeElement;
  if (!active || active === list || !list.contains(active)) return active === list ? { index: 0 } : null;
  const row = active.closest('.item');
  return {
    id: row?.dataset.id,
    action: active.dataset.action,
    index: row ? [...list.children].indexOf(row) : 0,
  };
}

function refocus(list, focus) {
  const rows = [...list.querySelectorAll(':scope > .item')];
  const row = rows.find((r) => r.dataset.id === focus.id) ?? rows[Math.min(focus.index, rows.length - 1)];
  const target =
    (row && (row.querySelector(`button[data-action="${focus.action}"]`) ?? row.querySelector('button'))) ??
    list.querySelector('button');
  if (target) {
    target.focus();
  } else {
    list.tabIndex = -1;
    list.focus();
  }
}

// Puts the rows in the list in order, moving only what changed place: a row kept from the last
// page stays where it is, and with it the keyboard, when it was on that row.
function fill_list(rows) {
  const list = $('#list');
  const focused = document.activeElement;
  const focus = focused_control(list);
  state.text_cache = new Map();
  rows.forEach((row, index) => {
    const here = list.children[index];
    if (here !== row) list.insertBefore(row, here ?? null);
  });
  while (list.children.length > rows.length) list.lastElementChild.remove();
  if (focus && document.activeElement !== focused) refocus(list, focus);
}

// A row drawn before is kept while its copy and the words it is drawn in are as they were: a
// copy arriving adds one row instead of drawing the page of them again, and a picture shown is
// not asked for again. Only its age is brought up to date.
const row_keys = new WeakMap();

function row_key(item, show_tab) {
  return JSON.stringify([item.id, item.category, item.preview, item.bytes, item.pinned, item.created, show_tab,
    state.current_language, state.page_platform]);
}

function show_items(items, show_tab = false) {
  const drawn = new Map();
  for (const row of $('#list').children) {
    const key = row_keys.get(row);
    if (key) drawn.set(key, row);
  }
  fill_list(items.map((item) => {
    const key = row_key(item, show_tab);
    let row = drawn.get(key);
    drawn.delete(key);
    if (row) {
      row_items.set(row, item);
      const meta = row.querySelector(':scope > .meta');
      const age = meta_text(item);
      if (meta.textContent !== age) meta.textContent = age;
    } else {
      row = item_row(item, show_tab);
      row_keys.set(row, key);
    }
    return row;
  }));
}

// What the list view shows of a tab: its first page of rows, its totals and the rules, asked
// together, the totals after the list: the program takes calls in the order they are made, so
// the totals include every copy the list shows. An empty tab is drawn with "Try it" when the
// whole history is empty: that is asked as soon as the list comes back empty, and the list
// waits for it, so the offer is never drawn after the list (nor the page shown without it).
export function ask_list(tab = state.current_tab) {
  const listed = invoke('list_items', { category: tab, limit: PAGE_SIZE, offset: 0 });
  const asked = {
    tab,
    listed,
    totals: invoke('counts', { category: tab }),
    rules: invoke('get_settings'),
    history_empty: listed.then((items) => items.length === 0 && ask_history_empty(), () => false),
  };
  // Whoever shows the answers takes the failures too, maybe later than they come.
  for (const answer of [asked.listed, asked.totals, asked.rules]) answer.catch(() => {});
  return asked;
}

// Shows the open tab's list and its rule line; `asked`, when given, is the tab's asked for
// already. Resolves once both are drawn.
export function render_list(asked) {
  if (search_text() !== '') return Promise.all([render_rule_line(), render_search()]);
  const { tab, listed, totals, rules, history_empty } = asked?.tab === state.current_tab ? asked : ask_list();
  const rule_line = render_rule_line(totals, rules);
  const rows = Promise.all([listed, totals, history_empty])
    .then(([items, [count, bytes], offer_samples]) => {
      if (state.current_tab !== tab || search_text() !== '') return;
      $('#count').textContent = count === 0 ? '' : plural_text('status.count', count, { size: format_size(bytes) });
      if (items.length === 0) {
        const empty = el('div', { class: 'empty', text: page_text('list.empty') });
        if (offer_samples) empty.append(try_it_control());
        fill_list([empty]);
      } else {
        // A user-timing entry, so the cost of building a page of rows can be read off; only
        // the last is kept, so the timeline does not grow with every copy.
        const started = performance.now();
        show_items(items);
        performance.clearMeasures('pastorium.render-list');
        performance.measure('pastorium.render-list', { start: started });
      }
    })
    .catch(() => {});
  return Promise.all([rows, rule_line]);
}

export function render_search() {
  const query = search_text();
  const all_tabs = $('#search-all').checked;
  const tab = state.current_tab;
  return invoke('search_items', { category: all_tabs ? null : tab, query, limit: PAGE_SIZE })
    .then((items) => {
      if (search_text() !== query || $('#search-all').checked !== all_tabs) return;
      if (!all_tabs && state.current_tab !== tab) return;
      $('#count').textContent = plural_text('search.found', items.length);
      if (items.length === 0) {
        fill_list([el('div', { class: 'empty', text: page_text(all_tabs ? 'search.noneAll' : 'search.none', { q: query }) })]);
      } else {
        show_items(items, all_tabs);
      }
    })
    .catch(() => {});
}

// ---- rows -----------------------------------------------------------------------------

const picture_loaders = new WeakMap();
let picture_observer = null;

function observe_picture(preview, loader) {
  if (!picture_observer) {
    picture_observer = new IntersectionObserver(
      (entries) => {
        for (const entry of entries) {
          if (!entry.isIntersecting) continue;
          picture_observer.unobserve(entry.target);
          const load = picture_loaders.get(entry.target);
          picture_loaders.delete(entry.target);
          load?.();
        }
      },
      { root: $('#list'), rootMargin: '200px' },
    );
  }
  picture_loaders.set(preview, loader);
  picture_observer.observe(preview);
}

// Pointer moves over a row come in bursts; one fetch per copy is enough.
const texts_on_the_way = new Set();

function prefetch_text(item) {
  const cache = state.text_cache;
  if (cache.has(item.id) || texts_on_the_way.has(item.id)) return;
  texts_on_the_way.add(item.id);
  invoke('get_text', { id: item.id })
    .then((text) => cache.set(item.id, text))
    .catch(() => {})
    .finally(() => texts_on_the_way.delete(item.id));
}

function paste(item) {
  invoke('paste_item', { id: item.id }).catch(show_error);
}

// Rows share one set of listeners on the list, and each row is a clone of one
// built row: a page of 100 rows stays cheap to build.
const row_items = new WeakMap();
let row_template = null;

function item_of(target) {
  const row = target.closest?.('#list .item');
  return row ? row_items.get(row) : undefined;
}

function run_action(action, item) {
  if (action === 'paste') paste(item);
  else if (action === 'copy')
    invoke('copy_item', { id: item.id })
      .then(() => show_toast(page_text('toast.copied'), false))
      .catch(show_error);
  else if (action === 'delete')
    invoke('delete_item', { id: item.id })
      .then(() => render_list())
      .catch(show_error);
  else if (action === 'pin')
    invoke('set_pinned', { id: item.id, pinned: !item.pinned })
      .then(() => render_list())
      .catch(show_error);
}

function prefetch_for(event) {
  if (!event.target.closest?.('.preview')) return;
  const item = item_of(event.target);
  if (item && (item.category === 'text' || item.category === 'link')) prefetch_text(item);
}

export function wire_list() {
  const list = $('#list');
  list.addEventListener('click', (event) => {
    const button = event.target.closest?.('button[data-action]');
    const item = button && item_of(button);
    if (item) run_action(button.dataset.action, item);
  });
  list.addEventListener('dblclick', (event) => {
    const item = item_of(event.target);
    if (item) paste(item);
  });
  list.addEventListener('pointerover', prefetch_for);
  list.addEventListener('pointerdown', prefetch_for);
  list.addEventListener('dragstart', (event) => {
    const item = event.target.closest?.('.preview') && item_of(event.target);
    if (!item) return;
    if (item.category === 'image' || item.category === 'file') {
      event.preventDefault();
      invoke('drag_out', { id: item.id }).catch(show_error);
      return;
    }
    const text = state.text_cache.get(item.id) ?? item.preview;
    event.dataTransfer.setData('text/plain', text);
    if (item.category === 'link') event.dataTransfer.setData('text/uri-list', text);
    event.dataTransfer.effectAllowed = 'copy';
  });
}

function new_row() {
  if (!row_template) {
    row_template = el(
      'div',
      { class: 'item' },
      el('div', { class: 'preview', dir: 'auto', draggable: 'true' }),
      el('div', { class: 'meta' }),
      el(
        'div',
        { class: 'actions' },
        el('button', { type: 'button', class: 'primary', 'data-action': 'paste' }),
        el('button', { type: 'button', 'data-action': 'copy' }),
        el('button', { type: 'button', 'data-action': 'delete', text: '✕' }),
      ),
      el('button', { type: 'button', class: 'pin-btn', 'data-action': 'pin' }),
    );
  }
  return row_template.cloneNode(true);
}

function meta_text(item) {
  return item.bytes < 0
    ? format_age(item.created)
    : page_text('item.meta', { age: format_age(item.created), size: format_size(item.bytes) });
}

export function item_row(item, show_tab = false) {
  const row = new_row();
  row_items.set(row, item);
  const [preview, meta, actions, pin] = row.children;
  const [paste_button, copy_button, delete_button] = actions.children;
  if (item.pinned) row.className = 'item pinned';
  row.dataset.id = String(item.id);

  if (item.category === 'image') {
    const img = el('img', { alt: item.preview });
    preview.append(img);
    observe_picture(preview, () => {
      invoke('get_image', { id: item.id })
        .then((url) => {
          img.src = url;
        })
        .catch(() => {
          preview.textContent = item.preview;
        });
    });
  } else {
    preview.textContent = item.preview;
    preview.title = item.preview;
  }
  if (!preview.title) preview.title = platform_text('item.dragHint');

  meta.textContent = meta_text(item);
  paste_button.textContent = platform_text('item.paste');
  paste_button.title = platform_text('item.pasteTitle');
  copy_button.textContent = page_text('item.copy');
  copy_button.title = page_text('item.copyTitle');
  delete_button.title = page_text('item.deleteTitle');
  pin.textContent = item.pinned ? '★' : '☆';
  pin.title = page_text(item.pinned ? 'item.unpinTitle' : 'item.pinTitle');
  if (show_tab) row.prepend(el('span', { class: 'hit-tab', text: page_text(`tabs.${item.category}`) }));
  return row;
}

// ---- Try it ---------------------------------------------------------------------------

// Whether all four categories are empty, which offers the samples; a failed count offers nothing.
function ask_history_empty() {
  return Promise.all(CATEGORIES.map((category) => invoke('counts', { category })))
    .then((answers) => answers.every(([count]) => count === 0))
    .catch(() => false);
}

export function try_it_control() {
  const button = el('button', {
    type: 'button',
    class: 'primary',
    text: page_text('tryIt.button'),
    title: page_text('tryIt.tip'),
  });
  button.addEventListener('click', () => {
    button.disabled = true;
    button.textContent = page_text('tryIt.working');
    invoke('try_samples')
      .then(() => {
        show_toast(page_text('tryIt.done'), false);
        render_list();
      })
      .catch((reason) => {
        button.disabled = false;
        button.textContent = page_text('tryIt.button');
        show_error(reason);
      });
  });
  return el('div', { class: 'try-it' }, button, el('div', { class: 'try-hint', text: page_text('tryIt.tip') }));
}
