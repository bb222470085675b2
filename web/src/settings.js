// The settings view: limits, shortcut, start at login, text size, language, privacy, about.
import { invoke } from './bridge.js';
import { error_text, language_options, page_text, platform_text } from './i18n.js';
import { apply_zoom, limits_valid, pause_status_line, read_zoom, shortcut_from_key_event, shortcut_label } from './format.js';
import { $, el, state, CATEGORIES, DEFAULT_SHORTCUT, LOGIN_ON } from './state.js';
import { show_error, show_toast } from './messages.js';
import { keep_for_select, limit_input } from './inputs.js';
import { set_pause } from './pause.js';
import { choose_language } from './language.js';

let saved_settings = null;
let working_settings = null;
let last_autostart_status = null;
// The desktop's own words for the keys it bound when they are not the saved shortcut's.
let desktop_trigger = null;
let save_buttons = null; // {save, cancel, row} once the view has been built
let shortcut_row = null; // the shortcut's row of the last build, which the trigger's note follows
let status_line = null; // the pause status line of the last build
let render_generation = 0;
let actions_watch = null;

// The style sheet keeps the toast and whatever is scrolled into view clear of the Save and
// Cancel bar by its height, whatever the language and the text size make it.
function measure_actions(row) {
  actions_watch ??= new ResizeObserver(([entry]) => {
    $('#app').style.setProperty('--settings-actions', `${entry.target.offsetHeight}px`);
  });
  actions_watch.disconnect();
  actions_watch.observe(row);
}

function copy_record(record) {
  return { rows: record.rows.map((row) => ({ ...row })), shortcut: record.shortcut, autostart: record.autostart };
}

function row_differs(a, b) {
  return a.max_items !== b.max_items || a.max_mb !== b.max_mb || a.persist !== b.persist || a.keep_secs !== b.keep_secs;
}

// The update block arrives once the page is drawn, maybe while the view is open under the
// user: it goes into its place in the view as built, whose nodes all stay. A view still being
// built takes it as it finishes.
export function add_update_block() {
  const row = save_buttons?.row;
  if (!row?.isConnected || !state.update_module) return;
  state.update_module.retext_update_block();
  row.before(state.update_module.update_block());
}

export function settings_dirty() {
  if (!saved_settings || !working_settings) return false;
  if (saved_settings.shortcut !== working_settings.shortcut) return true;
  if (saved_settings.autostart !== working_settings.autostart) return true;
  return working_settings.rows.some((row, i) => !saved_settings.rows[i] || row_differs(row, saved_settings.rows[i]));
}

export function refresh_save_buttons() {
  if (!save_buttons || !save_buttons.row.isConnected) return;
  const dirty = settings_dirty();
  save_buttons.save.disabled = !dirty || !working_settings.rows.every(limits_valid);
  save_buttons.cancel.disabled = !dirty;
  save_buttons.row.classList.toggle('dirty', dirty);
}

export function refresh_pause_status_line(deadline) {
  if (status_line) status_line.textContent = pause_status_line(deadline);
}

// The desktop's own words for the keys that summon the window when it bound other keys than
// the saved shortcut's, else null; every view that names those keys reads them here.
export function read_desktop_trigger() {
  return invoke('get_summon_trigger').catch(() => null);
}

// The desktop changed its words for the keys: the note beside the shortcut follows in place.
export function follow_trigger_in_settings(trigger) {
  desktop_trigger = trigger;
  if (!shortcut_row?.isConnected) return;
  shortcut_row.parentElement.querySelector('.desktop-trigger')?.remove();
  const words = trigger_note();
  if (words) shortcut_row.after(words);
}

function trigger_note() {
  return desktop_trigger ? note(page_text('settings.shortcut.desktopTrigger', { trigger: desktop_trigger }), 'desktop-trigger') : null;
}

export function load_settings() {
  // A start-at-login state that cannot be read shows the switch off with the reason as its note.
  const autostart = invoke('get_autostart').catch((reason) => ({ state: null, note: reason, locked: false }));
  const trigger = read_desktop_trigger();
  Promise.all([invoke('get_settings'), invoke('get_summon_shortcut'), autostart, trigger])
    .then(([rows, shortcut, autostart, trigger]) => {
      last_autostart_status = autostart;
      desktop_trigger = trigger;
      saved_settings = { rows, shortcut, autostart: autostart.state === LOGIN_ON };
      working_settings = copy_record(saved_settings);
      render_settings();
    })
    .catch(() => {});
}

const section = (title, ...children) => el('section', { class: 'set-section' }, el('h2', { text: title }), ...children);
const note = (text, extra = '') => el('p', { class: extra ? `set-note ${extra}` : 'set-note', text });

// A re-render (language change, Save) puts the focus back on the same control: the same
// place in the same part of the view, once that part is built again.
const focusable = 'button, input, select, textarea, [tabindex]';

function view_parts(view) {
  return [...view.children].filter((child) => !child.classList.contains('guard'));
}

function focus_place(view) {
  const active = document.activeElement;
  if (!active || !view.contains(active)) return null;
  const parts = view_parts(view);
  const part = parts.find((child) => child.contains(active));
  return part ? { part: parts.indexOf(part), control: [...part.querySelectorAll(focusable)].indexOf(active) } : null;
}

function restore_focus(view, place) {
  if (!place || (document.activeElement && document.activeElement !== document.body)) return;
  const control = view_parts(view)[place.part]?.querySelectorAll(focusable)[place.control];
  if (control && !control.disabled) control.focus();
}

// A render that is overtaken by a newer one (a language change while answers are still
// out) stops appending, so the view always ends up with one complete copy of each section.
export function render_settings() {
  if (!working_settings) return;
  const generation = ++render_generation;
  const current = () => generation === render_generation;
  const view = $('#settings');
  const place = focus_place(view);
  view.replaceChildren();
  save_buttons = null;
  status_line = null;

  view.append(limits_section(), shortcut_section(), autostart_section(), text_size_section(), language_section());

  const privacy_slot = el('div', { class: 'privacy-slot' });
  view.append(privacy_slot);
  privacy_section().then((privacy) => {
    if (!current()) return;
    privacy_slot.replaceWith(privacy);
    restore_focus(view, place);
  });

  const version = note('Pastorium', 'version');
  view.append(section(page_text('settings.about.title'), version));
  invoke('app_version')
    .then((answer) => {
      version.textContent = page_text('settings.about.version', { version: answer });
    })
    .catch((reason) => {
      version.textContent = page_text('settings.about.versionUnavailable', { error: String(reason) });
      version.classList.add('bad');
    })
    .finally(() => {
      if (!current()) return;
      if (state.update_module) {
        state.update_module.retext_update_block();
        view.append(state.update_module.update_block());
      }
      const cancel = el('button', { type: 'button', text: page_text('settings.cancel'), onclick: discard_settings });
      const save = el('button', { type: 'button', class: 'primary', text: page_text('settings.save'), onclick: () => save_settings() });
      const row = el('div', { class: 'set-actions' }, cancel, save);
      view.append(row);
      measure_actions(row);
      save_buttons = { save, cancel, row };
      refresh_save_buttons();
      restore_focus(view, place);
    });
  restore_focus(view, place);
}

function limits_section() {
  const head = el(
    'div',
    { class: 'set-row head' },
    el('span'),
    el('span', { text: page_text('settings.limits.maxItems') }),
    el('span', { text: page_text('settings.limits.maxMb') }),
    el('span', { text: page_text('settings.limits.keepFor') }),
    el('span', { text: page_text('settings.limits.keep'), title: page_text('settings.limits.keepTitle') }),
  );
  const rows = [];
  for (const category of CATEGORIES) {
    const row = working_settings.rows.find((r) => r.category === category);
    if (!row) continue;
    const persist = el('input', { type: 'checkbox', title: page_text('settings.limits.keepTitle') });
    persist.checked = row.persist;
    persist.addEventListener('change', () => {
      row.persist = persist.checked;
      refresh_save_buttons();
    });
    const cell = (key, control) =>
      el('label', { class: 'set-cell' }, el('span', { class: 'set-caption', text: page_text(key) }), control);
    rows.push(
      el(
        'div',
        { class: 'set-row', 'data-cat': category },
        el('span', { text: page_text(`tabs.${category}`) }),
        cell(
          'settings.limits.maxItems',
          limit_input(row.max_items, (v) => {
            row.max_items = v;
            refresh_save_buttons();
          }),
        ),
        cell(
          'settings.limits.maxMb',
          limit_input(row.max_mb, (v) => {
            row.max_mb = v;
            refresh_save_buttons();
          }),
        ),
        cell(
          'settings.limits.keepFor',
          keep_for_select(row.keep_secs, (v) => {
            row.keep_secs = v;
            refresh_save_buttons();
          }),
        ),
        cell('settings.limits.keep', persist),
      ),
    );
  }
  return section(page_text('settings.limits.title'), head, ...rows, note(page_text('settings.limits.note')));
}

function shortcut_section() {
  const button = el('button', { type: 'button', class: 'shortcut', dir: 'ltr', text: shortcut_label(working_settings.shortcut) });
  let capturing = false;
  const stop = () => {
    capturing = false;
    button.classList.remove('capturing');
    button.textContent = shortcut_label(working_settings.shortcut);
  };
  button.addEventListener('click', () => {
    button.focus();
    capturing = true;
    button.classList.add('capturing');
    button.textContent = page_text('settings.shortcut.pressKeys');
  });
  button.addEventListener('keydown', (event) => {
    if (!capturing) return;
    event.preventDefault();
    event.stopPropagation();
    if (event.code === 'Escape') {
      stop();
      return;
    }
    const spec = shortcut_from_key_event(event);
    if (spec) {
      working_settings.shortcut = spec;
      stop();
      refresh_save_buttons();
    }
  });
  button.addEventListener('blur', () => {
    if (capturing) stop();
  });
  const use_default = el('button', {
    type: 'button',
    class: 'linkish',
    text: page_text('settings.shortcut.useDefault'),
    onclick: () => {
      working_settings.shortcut = DEFAULT_SHORTCUT;
      button.textContent = shortcut_label(DEFAULT_SHORTCUT);
      refresh_save_buttons();
    },
  });
  shortcut_row = el('div', { class: 'set-row inline' }, button, use_default);
  return section(page_text('settings.shortcut.title'), shortcut_row, trigger_note(), note(page_text('settings.shortcut.note')));
}

function autostart_section() {
  const box = el('input', { type: 'checkbox' });
  box.checked = working_settings.autostart;
  box.addEventListener('change', () => {
    working_settings.autostart = box.checked;
    refresh_save_buttons();
  });
  const status_note = note(page_text('settings.autostart.note'), 'autostart-note');
  if (last_autostart_status) {
    box.disabled = last_autostart_status.locked === true;
    if (last_autostart_status.note !== null && last_autostart_status.note !== undefined) {
      status_note.textContent = error_text(last_autostart_status.note);
      status_note.classList.add('bad');
    }
  }
  return section(
    platform_text('settings.autostart.title'),
    el('label', { class: 'set-row inline' }, box, el('span', { text: page_text('settings.autostart.label') })),
    status_note,
  );
}

function text_size_section() {
  const smaller = el('button', { type: 'button', text: '−', title: page_text('settings.textSize.smaller') });
  const pct = el('span', { class: 'zoom-pct' });
  const larger = el('button', { type: 'button', text: '+', title: page_text('settings.textSize.larger') });
  const reset = el('button', { type: 'button', text: page_text('settings.textSize.reset') });
  const refresh = () => {
    const factor = read_zoom();
    pct.textContent = page_text('settings.textSize.percent', { n: Math.round(factor * 100) });
    smaller.disabled = factor <= 0.8;
    larger.disabled = factor >= 1.5;
    reset.disabled = factor === 1;
  };
  smaller.addEventListener('click', () => {
    apply_zoom(read_zoom() - 0.1);
    refresh();
  });
  larger.addEventListener('click', () => {
    apply_zoom(read_zoom() + 0.1);
    refresh();
  });
  reset.addEventListener('click', () => {
    apply_zoom(1);
    refresh();
  });
  refresh();
  return section(page_text('settings.textSize.title'), el('div', { class: 'set-row inline' }, smaller, pct, larger, reset));
}

function language_section() {
  const select = el('select', { id: 'language-select' });
  for (const [choice, label] of language_options()) {
    select.append(el('option', { value: choice, text: label, lang: choice === 'system' ? undefined : choice }));
  }
  select.value = state.language_choice;
  select.addEventListener('change', () => choose_language(select.value));
  return section(page_text('language.title'), el('div', { class: 'set-row inline' }, select), note(page_text('language.note')));
}

function render_never_list(list, names) {
  if (names.length === 0) {
    list.replaceChildren(el('li', { class: 'set-note', text: page_text('never.none') }));
    return;
  }
  list.replaceChildren(
    ...names.map((name) =>
      el(
        'li',
        {},
        el('span', { dir: 'auto', text: name }),
        el('button', {
          type: 'button',
          class: 'link-btn',
          text: page_text('never.remove'),
          onclick: () =>
            invoke('set_never_capture', { appName: name, never: false })
              .then((answer) => {
                render_never_list(list, answer);
                show_toast(page_text('never.removed', { app: name }), false);
              })
              .catch(show_error),
        }),
      ),
    ),
  );
}

async function privacy_section() {
  const [iban_on, never_names, deadline] = await Promise.all([
    invoke('get_guard_iban').catch(() => false),
    invoke('get_never_capture').catch(() => []),
    invoke('get_pause').catch(() => 0),
  ]);

  const iban = el('input', { type: 'checkbox' });
  iban.checked = iban_on === true;
  iban.addEventListener('change', () => {
    const on = iban.checked;
    invoke('set_guard_iban', { on })
      .then(() => show_toast(page_text(on ? 'guard.ibanOn' : 'guard.ibanOff'), false))
      .catch(() => {});
  });

  const never_list = el('ul', { class: 'never-list' });
  render_never_list(never_list, Array.isArray(never_names) ? never_names : []);

  const name_input = el('input', { type: 'text', placeholder: page_text('never.placeholder') });
  const add = el('button', { type: 'button', text: page_text('never.add') });
  const add_name = () => {
    const name = name_input.value.trim();
    if (name === '') {
      show_toast(page_text('error.never.noName'));
      return;
    }
    invoke('set_never_capture', { appName: name, never: true })
      .then((answer) => {
        render_never_list(never_list, answer);
        name_input.value = '';
        show_toast(page_text('guard.neverDone', { app: name }), false);
      })
      .catch(show_error);
  };
  add.addEventListener('click', add_name);
  name_input.addEventListener('keydown', (event) => {
    if (event.key !== 'Enter' || event.isComposing) return;
    event.preventDefault();
    add_name();
  });

  status_line = el('p', { class: 'set-note pause-status', text: pause_status_line(deadline) });
  const pause_buttons = [
    ['pause.15', 15],
    ['pause.60', 60],
    ['pause.forever', -1],
    ['pause.resume', 0],
  ].map(([key, minutes]) =>
    el('button', {
      type: 'button',
      text: page_text(key),
      onclick: () =>
        set_pause(minutes)
          .then(() => show_toast(page_text(minutes === 0 ? 'pause.resumed' : 'pause.paused'), false))
          .catch(() => {}),
    }),
  );

  return section(
    page_text('guard.title'),
    note(page_text('guard.what')),
    el('label', { class: 'set-row inline' }, iban, el('span', { text: page_text('guard.iban') })),
    el('h3', { text: page_text('never.title') }),
    never_list,
    el(
      'div',
      { class: 'set-row inline' },
      el('label', { class: 'set-cell never-name' }, el('span', { class: 'set-caption', text: page_text('never.placeholder') }), name_input),
      add,
    ),
    note(platform_text('never.note')),
    el('h3', { text: page_text('pause.title') }),
    el('div', { class: 'set-row inline pause-buttons' }, ...pause_buttons),
    status_line,
    note(page_text('pause.note')),
  );
}

export async function save_settings() {
  if (!saved_settings || !working_settings) return;
  const errors = [];
  for (let i = 0; i < working_settings.rows.length; i++) {
    const row = working_settings.rows[i];
    if (saved_settings.rows[i] && !row_differs(row, saved_settings.rows[i])) continue;
    // A box the program would refuse stays marked in the view and unsaved.
    if (!limits_valid(row)) continue;
    try {
      await invoke('set_settings', { settings: row });
      saved_settings.rows[i] = { ...row };
    } catch (reason) {
      errors.push(error_text(reason));
    }
  }
  if (working_settings.shortcut !== saved_settings.shortcut) {
    try {
      await invoke('set_summon_shortcut', { spec: working_settings.shortcut });
      saved_settings.shortcut = working_settings.shortcut;
      // The desktop may have bound other keys than those asked for.
      desktop_trigger = await read_desktop_trigger();
    } catch (reason) {
      errors.push(error_text(reason));
    }
  }
  if (working_settings.autostart !== saved_settings.autostart) {
    const asked = working_settings.autostart;
    try {
      const status = await invoke('set_autostart', { on: asked });
      last_autostart_status = status;
      const actual = status.state === LOGIN_ON;
      saved_settings.autostart = actual;
      working_settings.autostart = actual;
      if (actual !== asked) {
        errors.push(status.note ? error_text(status.note) : page_text('settings.autostart.refused'));
      }
    } catch (reason) {
      errors.push(error_text(reason));
    }
  }
  render_settings();
  if (errors.length) show_toast(errors[0]);
  else show_toast(page_text('toast.saved'), false);
}

export function discard_settings() {
  if (!saved_settings) return;
  working_settings = copy_record(saved_settings);
  render_settings();
}

export function unsaved_guard(proceed) {
  const view = $('#settings');
  view.querySelector('.guard')?.remove();
  const bar = el(
    'div',
    { class: 'guard', role: 'alert' },
    el('span', { text: page_text('guard.unsaved') }),
    el('button', {
      type: 'button',
      class: 'primary',
      text: page_text('settings.save'),
      onclick: async () => {
        await save_settings();
        if (!settings_dirty()) proceed();
      },
    }),
    el('button', {
      type: 'button',
      text: page_text('guard.discard'),
      onclick: () => {
        discard_settings();
        proceed();
      },
    }),
    el('button', { type: 'button', text: page_text('guard.keepEditing'), onclick: () => bar.remove() }),
  );
  view.prepend(bar);
  bar.scrollIntoView({ block: 'nearest' });
}
