import { page_text, platform_text } from './i18n.js';

export function format_age(created, now_ms = Date.now()) {
  const t = Math.max(0, Math.floor(now_ms / 1000) - created);
  if (t < 60) return page_text('age.now');
  if (t < 3600) return page_text('age.minutes', { n: Math.floor(t / 60) });
  if (t < 86400) return page_text('age.hours', { n: Math.floor(t / 3600) });
  return page_text('age.days', { n: Math.floor(t / 86400) });
}

export function format_size(bytes) {
  if (bytes < 1024) return page_text('bytes.b', { n: bytes });
  if (bytes < 1048576) return page_text('bytes.kb', { n: (bytes / 1024).toFixed(1) });
  return page_text('bytes.mb', { n: (bytes / 1048576).toFixed(1) });
}

// What a limit box holds, as the program takes it: null (empty: no limit), a whole number
// from 1 up, or NaN for anything else (a fraction, 0, a sign, an exponent, too many digits).
export function parse_limit(text) {
  const trimmed = String(text).trim();
  if (trimmed === '') return null;
  if (!/^[0-9]+$/.test(trimmed)) return NaN;
  const n = Number(trimmed);
  return n >= 1 && Number.isSafeInteger(n) ? n : NaN;
}

export function limits_valid(row) {
  return !Number.isNaN(row.max_items) && !Number.isNaN(row.max_mb);
}

const zoom_key = 'pastorium.zoom';

export function read_zoom(storage = globalThis.localStorage) {
  let stored;
  try {
    stored = storage.getItem(zoom_key) ?? '1';
  } catch {
    return 1;
  }
  const factor = Number(stored);
  return Number.isFinite(factor) && factor >= 0.8 && factor <= 1.5 ? factor : 1;
}

// Steps of 0.1 drift in binary (0.9 + 0.1 is 0.9999999999999999), so every factor is
// rounded to one decimal before it is shown or stored.
export function apply_zoom(factor, storage = globalThis.localStorage, root = globalThis.document?.documentElement) {
  const clamped = Math.min(1.5, Math.max(0.8, factor));
  const rounded = Math.floor(clamped * 10 + 0.5) / 10;
  if (root) root.style.setProperty('zoom', String(rounded));
  try {
    storage.setItem(zoom_key, String(rounded));
  } catch {
    // A store that cannot be written only loses the size at the next start.
  }
  return rounded;
}

const modifier_codes = new Set([
  'ControlLeft', 'ControlRight', 'AltLeft', 'AltRight', 'ShiftLeft', 'ShiftRight', 'MetaLeft', 'MetaRight',
]);

export function shortcut_from_key_event(event) {
  const modifiers = [];
  if (event.ctrlKey) modifiers.push('Control');
  if (event.altKey) modifiers.push('Alt');
  if (event.shiftKey) modifiers.push('Shift');
  if (event.metaKey) modifiers.push('Super');
  if (!event.code || modifier_codes.has(event.code) || modifiers.length === 0) return null;
  return [...modifiers, event.code].join('+');
}

export function shortcut_label(spec) {
  return String(spec)
    .split('+')
    .map((part) => {
      switch (part) {
        case 'Backquote': return '`';
        case 'Space': return page_text('key.space');
        case 'Shift': return page_text('key.shift');
        case 'Control': return platform_text('key.control');
        case 'Super': return platform_text('key.super');
        case 'Alt': return platform_text('key.alt');
        default: return part.replace(/^Key/, '').replace(/^Digit/, '');
      }
    })
    .join(' + ');
}

// The program sends the largest signed 64-bit value for "until resumed"; anything this far
// out is no real time.
const until_resumed_above = 4_000_000_000_000_000;

export function time_of_day(deadline) {
  return new Date(deadline * 1000).toLocaleTimeString([], { hour: '2-digit', minute: '2-digit' });
}

export function pause_status_line(deadline) {
  if (deadline === 0) return page_text('pause.running');
  if (deadline > until_resumed_above) return page_text('pause.untilResumed');
  return page_text('pause.until', { time: time_of_day(deadline) });
}

export function pause_bar_text(deadline) {
  return deadline > until_resumed_above
    ? page_text('pause.untilResumed')
    : page_text('pause.until', { time: time_of_day(deadline) });
}
