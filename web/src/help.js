import { invoke } from './bridge.js';
import { error_text, page_text, platform_text, plural_text, text_state } from './i18n.js';
import { pause_bar_text, shortcut_label } from './format.js';
import { $, el, state, DEFAULT_SHORTCUT } from './state.js';
import { close_lang_menu, lang_menu_open, show_error, show_toast, show_view } from './main.js';
import { clear_search, render_list, try_it_control } from './history.js';
import { refresh_pause_status_line } from './settings.js';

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

function skip_list_open() {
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
  const list = $('#skip-list');
  const had_focus = list.contains(document.activeElement);
  list.hidden = true;
  $('#skips').setAttribute('aria-expanded', 'false');
  if (had_focus) $('#skips').focus();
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
        list.hidden = false;
        $('#skips').setAttribute('aria-expanded', 'true');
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

// ---- pause bar and banner -------------------------------------------------------------

export function show_pause_bar(deadline) {
  state.shown_deadline = deadline;
  const bar = $('#pause-bar');
  if (deadline === 0) {
    bar.hidden = true;
    bar.replaceChildren();
    return;
  }
  const resume = el('button', {
    type: 'button',
    text: page_text('pause.resume'),
    onclick: () =>
      invoke('set_pause', { minutes: 0 })
        .then((answer) => {
          show_pause_bar(answer);
          refresh_pause_status_line(answer);
          show_toast(page_text('pause.resumed'), false);
        })
        .catch(() => {}),
  });
  bar.replaceChildren(el('span', { text: pause_bar_text(deadline) }), resume);
  bar.hidden = false;
}

export function show_banner(payload) {
  document.body.prepend(el('div', { class: 'banner bad', role: 'alert', text: error_text(payload) }));
}

// ---- help view ------------------------------------------------------------------------

export function where_answer() {
  return [
    page_text('outbound.shared'),
    page_text('outbound.updater'),
    page_text(text_state.page_platform === 'windows' ? 'outbound.windows' : 'outbound.unmeasured'),
  ].join(' ');
}

export function help_entries(shortcut) {
  const store = platform_text('store');
  return [
    ['help.what.q', platform_text('help.what.a', { summon: `\u2066${shortcut_label(shortcut)}\u2069` })],
    ['help.paste.q', platform_text('help.paste.a')],
    ['help.drag.q', page_text('help.drag.a')],
    ['help.pin.q', page_text('help.pin.a')],
    ['help.keep.q', page_text('help.keep.a')],
    ['help.where.q', where_answer()],
    ['help.passwords.q', page_text('help.passwords.a')],
    ['help.autostart.q', page_text('help.autostart.a')],
    ['help.summonKey.q', page_text('help.summonKey.a')],
    ['help.delete.q', page_text('help.delete.a')],
    ['help.close.q', platform_text('help.close.a')],
    ['help.account.q', page_text('help.account.a')],
    ['help.rate.q', page_text('help.rate.a', { store })],
  ].map(([question, answer]) => [page_text(question), answer]);
}

let help_generation = 0;

export function render_help() {
  const generation = ++help_generation;
  invoke('get_summon_shortcut')
    .catch(() => DEFAULT_SHORTCUT)
    .then((shortcut) => {
      if (generation !== help_generation) return;
      const store = platform_text('store');
      const rate = el('button', {
        type: 'button',
        class: 'primary',
        text: page_text('help.rateButton', { store }),
        onclick: () =>
          invoke('open_store_review')
            .then(() => show_toast(page_text('toast.openingStore', { store }), false))
            .catch(show_error),
      });
      $('#help').replaceChildren(
        el('h2', { text: page_text('help.title') }),
        el('p', { class: 'help-lede', text: page_text('help.lede') }),
        ...help_entries(shortcut).map(([question, answer]) =>
          el('div', { class: 'faq' }, el('h3', { text: question }), el('p', { text: answer })),
        ),
        el('div', { class: 'faq' }, el('h3', { text: page_text('tryIt.button') }), try_it_control()),
        rate,
      );
    });
}

// ---- keyboard -------------------------------------------------------------------------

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
