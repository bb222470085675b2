// The help view.
import { invoke } from './bridge.js';
import { page_text, platform_text, text_state } from './i18n.js';
import { shortcut_label } from './format.js';
import { $, el, DEFAULT_SHORTCUT } from './state.js';
import { show_error, show_toast } from './messages.js';
import { try_it_control } from './history.js';
import { read_desktop_trigger } from './settings.js';

export function where_answer() {
  return [
    page_text('outbound.shared'),
    page_text('outbound.updater'),
    page_text(text_state.page_platform === 'windows' ? 'outbound.windows' : 'outbound.unmeasured'),
  ].join(' ');
}

// `trigger`: the desktop's words for the keys it bound instead of the shortcut's, or null.
function summon_answer(shortcut, trigger) {
  const summon = trigger ?? shortcut_label(shortcut);
  return platform_text('help.what.a', { summon: `\u2066${summon}\u2069` });
}

export function help_entries(shortcut, trigger = null) {
  const store = platform_text('store');
  return [
    ['help.what.q', summon_answer(shortcut, trigger)],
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
// The answer that names the summon keys in the view shown, and the shortcut it was built for.
let shown_summon = null;

// The desktop changed its words for the keys: the open view's answer follows in place.
export function follow_trigger_in_help(trigger) {
  if (shown_summon?.answer.isConnected) shown_summon.answer.textContent = summon_answer(shown_summon.shortcut, trigger);
}

export function render_help() {
  const generation = ++help_generation;
  Promise.all([invoke('get_summon_shortcut').catch(() => DEFAULT_SHORTCUT), read_desktop_trigger()])
    .then(([shortcut, trigger]) => {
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
      const entries = help_entries(shortcut, trigger).map(([question, answer]) =>
        el('div', { class: 'faq' }, el('h3', { text: question }), el('p', { text: answer })),
      );
      shown_summon = { answer: entries[0].querySelector('p'), shortcut };
      $('#help').replaceChildren(
        el('h2', { text: page_text('help.title') }),
        el('p', { class: 'help-lede', text: page_text('help.lede') }),
        ...entries,
        el('div', { class: 'faq' }, el('h3', { text: page_text('tryIt.button') }), try_it_control()),
        rate,
      );
    });
}

