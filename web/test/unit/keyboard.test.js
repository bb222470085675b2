import { describe, expect, it } from 'vitest';
import { clipboard_key } from '../../src/keyboard.js';

const key = (combo, code) => {
  const parts = combo.split('+');
  const name = parts.pop();
  return {
    key: name,
    code: code ?? (name.length === 1 ? `Key${name.toUpperCase()}` : name),
    ctrlKey: parts.includes('Control'),
    shiftKey: parts.includes('Shift'),
    altKey: parts.includes('Alt'),
    metaKey: parts.includes('Meta'),
  };
};

describe('clipboard_key', () => {
  it.each([
    ['Control+c', undefined, 'copy'],
    ['Control+C', undefined, 'copy'], // Caps Lock on
    ['Control+Insert', undefined, 'copy'],
    ['Control+Insert', 'Numpad0', 'copy'], // the keypad's Insert, Num Lock off
    ['Control+x', undefined, 'cut'],
    ['Shift+Delete', undefined, 'cut'],
    ['Shift+Delete', 'NumpadDecimal', 'cut'],
    // A Cyrillic layout: the letters there, and the key where C and X are still copy and cut.
    ['Control+с', 'KeyC', 'copy'],
    ['Control+ч', 'KeyX', 'cut'],
    // Dvorak: the key where QWERTY has C gives J, which is not copy; C lies elsewhere.
    ['Control+j', 'KeyC', null],
    ['Control+c', 'KeyI', 'copy'],
    ['c', undefined, null],
    ['Delete', undefined, null],
    ['Insert', undefined, null],
    ['Shift+Insert', undefined, null], // paste
    ['Control+v', undefined, null],
    ['Control+Shift+c', undefined, null],
    ['Control+Alt+c', undefined, null],
    ['Control+Meta+c', undefined, null],
    ['Control+Shift+Delete', undefined, null],
  ])('%s (%s) is %s', (combo, code, expected) => {
    expect(clipboard_key(key(combo, code))).toBe(expected);
  });
});
