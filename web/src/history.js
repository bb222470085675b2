import { invoke } from './bridge.js';
import { page_text, platform_text, plural_text } from './i18n.js';
import { format_age, format_size } from './format.js';
import { $, el, state, PAGE_SIZE, CATEGORIES } from './state.js';
import { show_error, show_toast } from './main.js';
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

function fill_list(rows) {
  const list = $('#list');
  state.text_cache = new Map();
  list.replaceChildren(...rows);
}

export function render_list() {
  render_rule_line();
  if (search_text() !== '') {
    render_search();
    return;
  }
  const tab = state.current_tab;
  invoke('list_items', { category: tab, limit: PAGE_SIZE, offset: 0 })
    .then((items) => invoke('counts', { category: tab }).then((counts) => [items, counts]))
    .then(([items, [count, bytes]]) => {
      if (state.current_tab !== tab || search_text() !== '') return;
      $('#count').textContent = count === 0 ? '' : plural_text('status.count', count, { size: format_size(bytes) });
      if (items.length === 0) {
        const empty = el('div', { class: 'empty', text: page_text('list.empty') });
        fill_list([empty]);
        offer_try_it(empty);
      } else {
        fill_list(items.map((item) => item_row(item)));
      }
    })
    .catch(() => {});
}

export function render_search() {
  const query = search_text();
  const all_tabs = $('#search-all').checked;
  const tab = state.current_tab;
  invoke('search_items', { category: all_tabs ? null : tab, query, limit: PAGE_SIZE })
    .then((items) => {
      if (search_text() !== query || $('#search-all').checked !== all_tabs) return;
      if (!all_tabs && state.current_tab !== tab) return;
      $('#count').textContent = plural_text('search.found', items.length);
      if (items.length === 0) {
        fill_list([el('div', { class: 'empty', text: page_text(all_tabs ? 'search.noneAll' : 'search.none', { q: query }) })]);
      } else {
        fill_list(items.map((item) => item_row(item, all_tabs)));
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

function prefetch_text(item) {
  if (state.text_cache.has(item.id)) return;
  const cache = state.text_cache;
  invoke('get_text', { id: item.id })
    .then((text) => cache.set(item.id, text))
    .catch(() => {});
}

function paste(item) {
  invoke('paste_item', { id: item.id }).catch(show_error);
}

export function item_row(item, show_tab = false) {
  const picture = item.category === 'image';
  const preview = el('div', { class: 'preview', dir: 'auto', draggable: 'true' });
  if (picture) {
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

  if (item.category === 'text' || item.category === 'link') {
    preview.addEventListener('pointerenter', () => prefetch_text(item));
    preview.addEventListener('pointerdown', () => prefetch_text(item));
  }
  preview.addEventListener('dragstart', (event) => {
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

  const meta = el('div', {
    class: 'meta',
    text:
      item.bytes < 0
        ? format_age(item.created)
        : page_text('item.meta', { age: format_age(item.created), size: format_size(item.bytes) }),
  });

  const actions = el(
    'div',
    { class: 'actions' },
    el('button', {
      type: 'button',
      class: 'primary',
      text: platform_text('item.paste'),
      title: platform_text('item.pasteTitle'),
      onclick: () => paste(item),
    }),
    el('button', {
      type: 'button',
      text: page_text('item.copy'),
      title: page_text('item.copyTitle'),
      onclick: () =>
        invoke('copy_item', { id: item.id })
          .then(() => show_toast(page_text('toast.copied'), false))
          .catch(show_error),
    }),
    el('button', {
      type: 'button',
      text: '✕',
      title: page_text('item.deleteTitle'),
      onclick: () =>
        invoke('delete_item', { id: item.id })
          .then(() => render_list())
          .catch(show_error),
    }),
  );

  const pin = el('button', {
    type: 'button',
    class: 'pin-btn',
    text: item.pinned ? '★' : '☆',
    title: page_text(item.pinned ? 'item.unpinTitle' : 'item.pinTitle'),
    onclick: () =>
      invoke('set_pinned', { id: item.id, pinned: !item.pinned })
        .then(() => render_list())
        .catch(show_error),
  });

  const row = el(
    'div',
    { class: item.pinned ? 'item pinned' : 'item', 'data-id': String(item.id) },
    show_tab ? el('span', { class: 'hit-tab', text: page_text(`tabs.${item.category}`) }) : null,
    preview,
    meta,
    actions,
    pin,
  );
  row.addEventListener('dblclick', () => paste(item));
  return row;
}

// ---- Try it ---------------------------------------------------------------------------

export function offer_try_it(block) {
  Promise.all(CATEGORIES.map((category) => invoke('counts', { category })))
    .then((answers) => {
      if (answers.some(([count]) => count > 0) || !block.isConnected) return;
      block.append(try_it_control());
    })
    .catch(() => {});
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
