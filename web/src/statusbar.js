// The status bar's privacy button with its skip list, and its clear button.
import { invoke } from './bridge.js';
import { page_text, platform_text, plural_text } from './i18n.js';
import { $, close_popup, el, open_popup, state } from './state.js';
import { show_error, show_toast } from './messages.js';
import { render_list } from './history.js';

// ---- privacy button and skip list -----------------------------------------------------

export function refresh_skips_button() {
  const button = $('#skips');
  button.hidden = state.skip_total === 0 && state.refusal_total === 0;
  const parts = [];
  if (state.skip_total > 0) parts.push(plural_text('status.skipped', state.skip_total));
  if (state.refusal_total > 0) parts.push(plural_text('status.refused', state.refusal_total));
  button.textContent = parts.join(' · ');
  if (skip_list_open()) render_skip_list().catch(() => {});
}

export function skip_list_open() {
  return !$('#skip-list').hidden;
}

function source_span(source) {
  return el('span', { class: 'skip-app', dir: 'auto', text: source === null ? page_text('status.skipped.unknown') : source });
}

// Fails (and leaves the old content) when either read fails.
export async function render_skip_list() {
  const skips = await invoke('privacy_skip_sources');
  const refusals = await invoke('guard_refused');
  const parts = [];
  if (skips.length > 0) {
    parts.push(
      el('div', { class: 'skip-title', text: page_text('status.skipped.listTitle') }),
      el(
        'ul',
        { class: 'skip-apps' },
        ...skips.map(([source, count]) =>
          el(
            'li',
            { class: source === null ? 'unnamed' : undefined },
            source_span(source),
            el('span', { class: 'skip-n', text: plural_text('status.skipped.times', count) }),
          ),
        ),
      ),
      el('div', { class: 'skip-note', text: platform_text('status.skipped.listNote') }),
    );
  }
  if (refusals.length > 0) {
    parts.push(
      el('div', { class: 'skip-title', text: page_text('guard.listTitle') }),
      el('ul', { class: 'skip-apps refused' }, ...refusals.map(refusal_entry)),
      el('div', { class: 'skip-note', text: page_text('guard.listNote') }),
    );
  }
  $('#skip-list').replaceChildren(...parts);
}

function refusal_entry([source, kind, count]) {
  const kind_name = page_text(`guard.kind.${kind}`);
  const keep = el('button', {
    type: 'button',
    class: 'link-btn',
    text: page_text('guard.keep'),
    title: page_text('guard.keepTip'),
    onclick: (event) => {
      event.stopPropagation();
      invoke('guard_keep_kind', { kind })
        .then(() => show_toast(page_text('guard.kept', { kind: kind_name }), false))
        .catch(() => {});
    },
  });
  const never =
    source === null
      ? null
      : el('button', {
          type: 'button',
          class: 'link-btn',
          text: page_text('guard.never'),
          title: page_text('guard.neverTip', { app: source }),
          onclick: (event) => {
            event.stopPropagation();
            invoke('set_never_capture', { appName: source, never: true })
              .then(() => show_toast(page_text('guard.neverDone', { app: source }), false))
              .catch(() => {});
          },
        });
  return el(
    'li',
    { class: source === null ? 'unnamed' : undefined },
    source_span(source),
    el('span', { class: 'skip-kind', text: kind_name }),
    el('span', { class: 'skip-n', text: plural_text('status.skipped.times', count) }),
    keep,
    never,
  );
}

export function close_skip_list() {
  close_popup($('#skip-list'), $('#skips'));
}

export function wire_skips_button() {
  $('#skips').addEventListener('click', (event) => {
    event.stopPropagation();
    if (skip_list_open()) {
      close_skip_list();
      return;
    }
    // Opened from the keyboard (a click without a pointer), the list takes the focus, so
    // that Tab reaches its buttons next.
    const by_keyboard = event.detail === 0;
    render_skip_list()
      .then(() => {
        const list = $('#skip-list');
        open_popup(list, $('#skips'));
        if (by_keyboard) {
          list.tabIndex = -1;
          list.focus();
        }
      })
      .catch(() => {});
  });
  document.addEventListener('click', (event) => {
    if (skip_list_open() && !$('#skip-list').contains(event.target)) close_skip_list();
  });
}

// ---- clear button ---------------------------------------------------------------------

let clear_armed = null; // {category, timer}

function disarm_clear() {
  if (!clear_armed) return;
  clearTimeout(clear_armed.timer);
  clear_armed = null;
  const button = $('#clear-btn');
  button.textContent = page_text('status.clear');
  button.classList.remove('armed');
}

export function wire_clear_button() {
  const button = $('#clear-btn');
  button.addEventListener('click', () => {
    if (!clear_armed || clear_armed.category !== state.current_tab) {
      disarm_clear();
      clear_armed = { category: state.current_tab, timer: setTimeout(disarm_clear, 4000) };
      button.textContent = page_text('status.clearConfirm');
      button.classList.add('armed');
      return;
    }
    const category = clear_armed.category;
    disarm_clear();
    invoke('clear_category', { category })
      .then(() => {
        show_toast(page_text('status.cleared', { tab: page_text(`tabs.${category}`) }), false);
        render_list();
      })
      .catch(show_error);
  });
}

