// The open tab's rule line and its editor.
import { invoke } from './bridge.js';
import { error_text, page_text, plural_text } from './i18n.js';
import { format_size, limits_valid } from './format.js';
import { $, el, state } from './state.js';
import { show_toast } from './messages.js';
import { keep_for_choices, keep_for_select, limit_input } from './inputs.js';
import { refresh_view } from './views.js';

export function rule_summary(row) {
  const parts = [row.max_items === null ? page_text('rule.noItemLimit') : plural_text('rule.items', row.max_items)];
  if (row.max_mb !== null) parts.push(page_text('rule.mb', { n: row.max_mb }));
  const choice = row.keep_secs === null ? undefined : keep_for_choices.find(([secs]) => secs === row.keep_secs);
  parts.push(choice ? page_text(choice[1]) : page_text('rule.noTimeLimit'));
  parts.push(page_text(row.persist ? 'rule.survives' : 'rule.clearedAtRestart'));
  return parts.join(' · ');
}

// The fuller of the two limits, the item limit on a tie; none without limits.
export function rule_meter(row, count, bytes) {
  const candidates = [];
  if (row.max_items !== null) {
    candidates.push({ ratio: count / row.max_items, text: page_text('rule.meterItems', { n: count, max: row.max_items }) });
  }
  if (row.max_mb !== null) {
    candidates.push({
      ratio: bytes / (row.max_mb * 1024 * 1024),
      text: page_text('rule.meterMb', { size: format_size(bytes), max: row.max_mb }),
    });
  }
  if (candidates.length === 0) return null;
  const chosen = candidates.length === 2 && candidates[1].ratio > candidates[0].ratio ? candidates[1] : candidates[0];
  return { percent: Math.min(100, Math.round(chosen.ratio * 100)), text: chosen.text };
}

// `totals`, when given, is the open tab's `counts` answer (a promise) that the list asked for
// too, so that a refresh asks for it once.
// Resolves once the line is drawn (or cannot be); `rules` and `totals` are the answers when
// they were asked for already.
export function render_rule_line(totals, rules) {
  if (state.rule_editor_open) return Promise.resolve();
  const tab = state.current_tab;
  return Promise.all([rules ?? invoke('get_settings'), totals ?? invoke('counts', { category: tab })])
    .then(([rows, [count, bytes]]) => {
      if (state.current_tab !== tab || state.rule_editor_open) return;
      const row = rows.find((r) => r.category === tab);
      if (!row) return;
      const line = el(
        'button',
        { type: 'button', class: 'rule-line', title: page_text('rule.tip') },
        el('span', { class: 'rule-text', text: rule_summary(row) }),
      );
      const meter = rule_meter(row, count, bytes);
      if (meter) {
        const fill = el('span', { class: 'rule-fill' });
        fill.style.width = `${meter.percent}%`;
        line.append(el('span', { class: 'rule-meter', role: 'img', title: meter.text, 'aria-label': meter.text }, fill));
      }
      line.append(el('span', { class: 'rule-change', text: page_text('rule.change') }));
      line.addEventListener('click', () => open_rule_editor(row));
      const holder = $('#tab-rule');
      // Closing the editor, or a re-render under the keyboard, leaves the focus on the line.
      const had_focus = holder.contains(document.activeElement);
      holder.replaceChildren(line, el('div', { class: 'rule-reason', text: page_text(`rule.reason.${tab}`) }));
      if (had_focus) line.focus();
    })
    .catch(() => {});
}

export function open_rule_editor(row) {
  state.rule_editor_open = true;
  const edited = { ...row };
  const tab_name = page_text(`tabs.${row.category}`);

  const field = (caption, input) => el('label', { class: 'rule-field' }, el('span', { text: caption }), input);
  const max_items = limit_input(edited.max_items, (v) => {
    edited.max_items = v;
    refresh_save();
  });
  const max_mb = limit_input(edited.max_mb, (v) => {
    edited.max_mb = v;
    refresh_save();
  });
  const keep = keep_for_select(edited.keep_secs, (v) => (edited.keep_secs = v));
  const persist = el('input', { type: 'checkbox' });
  persist.checked = edited.persist;
  persist.addEventListener('change', () => (edited.persist = persist.checked));

  const save = el('button', {
    type: 'button',
    class: 'primary',
    text: page_text('settings.save'),
    title: page_text('rule.saveTip', { tab: tab_name }),
  });
  const cancel = el('button', { type: 'button', text: page_text('settings.cancel') });
  let saving = false;
  function refresh_save() {
    save.disabled = saving || !limits_valid(edited);
  }

  const close = () => {
    state.rule_editor_open = false;
    render_rule_line();
  };
  const do_save = () => {
    if (save.disabled) return;
    saving = true;
    refresh_save();
    invoke('set_settings', { settings: edited })
      .then(() => {
        show_toast(page_text('rule.saved', { tab: tab_name }), false);
        close();
        refresh_view();
      })
      .catch((reason) => {
        saving = false;
        refresh_save();
        show_toast(error_text(reason));
      });
  };
  save.addEventListener('click', do_save);
  cancel.addEventListener('click', close);

  const editor = el(
    'div',
    { class: 'rule-edit' },
    field(page_text('settings.limits.maxItems'), max_items),
    field(page_text('settings.limits.maxMb'), max_mb),
    field(page_text('settings.limits.keepFor'), keep),
    el('label', { class: 'rule-field inline' }, persist, el('span', { text: page_text('rule.restartLabel') })),
    el('div', { class: 'rule-buttons' }, save, cancel),
  );
  editor.addEventListener('keydown', (event) => {
    if (event.key === 'Escape') {
      event.stopPropagation();
      close();
    } else if (event.key === 'Enter' && event.target instanceof HTMLInputElement && event.target.type === 'number') {
      event.preventDefault();
      do_save();
    }
  });
  $('#tab-rule').replaceChildren(editor);
  max_items.focus();
}
