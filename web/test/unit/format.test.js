import { beforeEach, describe, expect, it } from 'vitest';
import { catalogues, load_all_catalogues, text_state } from '../../src/i18n.js';
import {
  parse_limit, apply_zoom, format_age, format_size, pause_status_line, read_zoom, shortcut_from_key_event, shortcut_label,
} from '../../src/format.js';

// Only English comes with the page; the tests read every language.
await load_all_catalogues();

beforeEach(() => {
  text_state.current_language = 'en';
  text_state.catalogue = catalogues.en;
  text_state.pseudo_on = false;
  text_state.page_platform = 'windows';
});

describe('format_age', () => {
  const now = 1_700_000_000_500; // half a second past a whole second
  it.each([
    [0, 'now'],
    [59, 'now'],
    [60, '1m'],
    [3599, '59m'],
    [3600, '1h'],
    [86399, '23h'],
    [86400, '1d'],
    [10 * 86400 + 5, '10d'],
    [-30, 'now'],
  ])('%d s ago', (ago, expected) => {
    expect(format_age(1_700_000_000 - ago, now)).toBe(expected);
  });
});

describe('format_size', () => {
  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [1048575, '1024.0 KB'],
    [1048576, '1.0 MB'],
    [268435456, '256.0 MB'],
  ])('%d bytes', (bytes, expected) => {
    expect(format_size(bytes)).toBe(expected);
  });

  it('writes a full stop in every language', () => {
    text_state.current_language = 'fr';
    text_state.catalogue = catalogues.fr;
    expect(format_size(1536)).toBe('1.5 Ko');
  });
});

function fake_storage(initial) {
  const data = new Map(initial === undefined ? [] : [['pastorium.zoom', initial]]);
  return {
    data,
    getItem: (k) => (data.has(k) ? data.get(k) : null),
    setItem: (k, v) => data.set(k, v),
  };
}

describe('text size', () => {
  it.each([
    [undefined, 1],
    ['1.2', 1.2],
    ['0.8', 0.8],
    ['1.5', 1.5],
    ['2', 1],
    ['0.7', 1],
    ['abc', 1],
    ['', 1],
    ['Infinity', 1],
  ])('stored %j reads as %d', (stored, expected) => {
    expect(read_zoom(fake_storage(stored))).toBe(expected);
  });

  it('reads 1 when local storage throws', () => {
    expect(read_zoom({ getItem: () => { throw new Error('denied'); } })).toBe(1);
  });

  it.each([
    [0.9 + 0.1, '1'],
    [1.5 + 0.1, '1.5'],
    [0.8 - 0.1, '0.8'],
    [1.1 + 0.1, '1.2'],
    [1.25, '1.3'],
  ])('applies %d as %s', (factor, stored) => {
    const storage = fake_storage();
    const style = new Map();
    const root = { style: { setProperty: (k, v) => style.set(k, v) } };
    apply_zoom(factor, storage, root);
    expect(storage.data.get('pastorium.zoom')).toBe(stored);
    expect(style.get('zoom')).toBe(stored);
  });

  it('still applies the size when storing fails', () => {
    const style = new Map();
    const root = { style: { setProperty: (k, v) => style.set(k, v) } };
    apply_zoom(1.2, { setItem: () => { throw new Error('full'); } }, root);
    expect(style.get('zoom')).toBe('1.2');
  });
});

describe('shortcut_from_key_event', () => {
  const press = (code, mods = {}) => ({ code, ctrlKey: false, altKey: false, shiftKey: false, metaKey: false, ...mods });
  it.each([
    [press('Backquote', { ctrlKey: true }), 'Control+Backquote'],
    [press('KeyV', { metaKey: true, shiftKey: true }), 'Shift+Super+KeyV'],
    [press('Space', { altKey: true }), 'Alt+Space'],
    [press('Digit1', { ctrlKey: true, altKey: true, shiftKey: true, metaKey: true }), 'Control+Alt+Shift+Super+Digit1'],
    [press('KeyV'), null],
    [press('ShiftLeft', { shiftKey: true }), null],
    [press('MetaRight', { metaKey: true }), null],
    [press('', { ctrlKey: true }), null],
    [press(undefined, { ctrlKey: true }), null],
  ])('%j', (event, expected) => {
    expect(shortcut_from_key_event(event)).toBe(expected);
  });
});

describe('shortcut_label', () => {
  it('names keys for the platform', () => {
    expect(shortcut_label('Control+Backquote')).toBe('Ctrl + `');
    text_state.page_platform = 'macos';
    expect(shortcut_label('Control+Backquote')).toBe('Control + `');
    expect(shortcut_label('Alt+Space')).toBe('Option + Space');
    expect(shortcut_label('Shift+Super+KeyV')).toBe('Shift + Command + V');
    expect(shortcut_label('Control+Digit7')).toBe('Control + 7');
    expect(shortcut_label('Control+F5')).toBe('Control + F5');
  });

  it('follows the language', () => {
    text_state.current_language = 'fr';
    text_state.catalogue = catalogues.fr;
    expect(shortcut_label('Shift+Space')).toBe('Maj + Espace');
  });
});

describe('pause_status_line', () => {
  it('tells running, until resumed and a timed end apart', () => {
    expect(pause_status_line(0)).toBe('Pastorium is keeping your copies.');
    expect(pause_status_line(9223372036854775807)).toBe('Paused until you resume.');
    const deadline = Math.floor(new Date(2030, 0, 2, 9, 5).getTime() / 1000);
    const line = pause_status_line(deadline);
    expect(line).toMatch(/^Paused until .*\.$/);
    expect(line).toContain('05');
    expect(line).toContain('09');
  });
});

describe('parse_limit', () => {
  it.each([
    ['', null],
    ['  ', null],
    ['1', 1],
    ['200', 200],
    [' 42 ', 42],
    ['007', 7],
    ['9007199254740991', 9007199254740991],
    ['9007199254740992', NaN],
    ['0', NaN],
    ['00', NaN],
    ['-3', NaN],
    ['1.5', NaN],
    ['1.0', NaN],
    ['1e3', NaN],
    ['+4', NaN],
    ['٣', NaN],
  ])('%j', (text, expected) => {
    expect(parse_limit(text)).toBe(expected);
  });
});
