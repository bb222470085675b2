// The inputs that the rule editor and the settings view share.
import { page_text } from './i18n.js';
import { parse_limit } from './format.js';
import { el } from './state.js';

export const keep_for_choices = [
  [3600, 'keepFor.hour'],
  [86400, 'keepFor.day'],
  [604800, 'keepFor.week'],
  [2592000, 'keepFor.month'],
  [null, 'keepFor.always'],
];

export function keep_for_select(value, on_change) {
  const select = el('select', { title: page_text('keepFor.tip') });
  for (const [secs, key] of keep_for_choices) {
    const option = el('option', { value: secs === null ? '' : String(secs), text: page_text(key) });
    select.append(option);
  }
  select.value = value === null || value === undefined ? '' : String(value);
  select.addEventListener('change', () => on_change(select.value === '' ? null : Number(select.value)));
  return select;
}

// A box that takes only what the program takes: digits are all that can be typed or pasted,
// and a box left holding something else (0, or a number too large) is marked invalid and
// hands NaN to the setter, which keeps Save away from it.
export function limit_input(value, set) {
  const input = el('input', {
    type: 'number',
    min: '1',
    step: '1',
    inputmode: 'numeric',
    placeholder: page_text('settings.limits.unlimited'),
  });
  input.value = value === null || value === undefined ? '' : String(value);
  input.addEventListener('beforeinput', (event) => {
    const text = event.data ?? event.dataTransfer?.getData('text/plain') ?? null;
    if (text !== null && /[^0-9]/.test(text.trim())) event.preventDefault();
  });
  input.addEventListener('input', () => {
    const limit = input.validity.badInput ? NaN : parse_limit(input.value);
    const invalid = Number.isNaN(limit);
    input.toggleAttribute('aria-invalid', invalid);
    input.title = invalid ? page_text('settings.limits.note') : '';
    set(limit);
  });
  return input;
}
