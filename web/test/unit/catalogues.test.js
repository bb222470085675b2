import { describe, expect, it } from 'vitest';
import { readFileSync } from 'node:fs';
import { catalogues } from '../../src/i18n.js';

const en = catalogues.en;
const plural_bases = ['status.count', 'status.skipped', 'status.skipped.times', 'status.refused', 'rule.items', 'search.found'];
const platform_bases = [
  'status.skipped.listNote', 'never.note', 'search.tip', 'item.dragHint', 'item.paste', 'item.pasteTitle',
  'settings.autostart.title', 'key.control', 'key.super', 'key.alt', 'store', 'help.what.a', 'help.paste.a',
  'help.close.a', 'error.autostart.blockedByUser',
];
const plural_forms = {
  en: ['one', 'other'],
  ar: ['zero', 'one', 'two', 'few', 'many', 'other'],
  es: ['one', 'many', 'other'],
  fr: ['one', 'many', 'other'],
};
const native_keys = [
  'tray.show', 'tray.pause', 'tray.quit', 'pause.resume', 'error.copy.clipboard', 'error.copy.macImage',
  'error.never.noName', 'error.drag.missing', 'error.drag.windowOnly', 'error.summon.invalid', 'error.summon.taken',
  'error.autostart.blockedByUser.mac', 'error.autostart.blockedByPolicy', 'error.autostart.macNotFound',
  'error.autostart.macTooOld', 'error.autostart.macUnknown', 'error.rate.notStore', 'error.rate.wouldNotOpen',
  'error.try.clipboard',
];

const placeholders = (text) => [...text.matchAll(/\{\w+\}/g)].map((m) => m[0]).sort();
const cldr_forms = ['zero', 'one', 'two', 'few', 'many', 'other'];
const plural_base = (key) =>
  plural_bases.find((base) => key.startsWith(`${base}.`) && cldr_forms.includes(key.slice(base.length + 1)));
const english_of = (key) => (plural_base(key) ? en[`${plural_base(key)}.other`] : en[key]);

describe('catalogues', () => {
  it('carry every language with the expected number of keys', () => {
    expect(Object.keys(catalogues).sort()).toEqual(['ar', 'en', 'es', 'fr']);
    expect(Object.keys(en)).toHaveLength(236);
    expect(Object.keys(catalogues.ar)).toHaveLength(260);
    expect(Object.keys(catalogues.es)).toHaveLength(242);
    expect(Object.keys(catalogues.fr)).toHaveLength(242);
  });

  for (const [lang, catalogue] of Object.entries(catalogues)) {
    describe(lang, () => {
      it('has every English key except plural forms, and exactly its own plural forms', () => {
        const expected = new Set(Object.keys(en).filter((key) => !plural_base(key)));
        for (const base of plural_bases) for (const form of plural_forms[lang]) expected.add(`${base}.${form}`);
        expect(new Set(Object.keys(catalogue))).toEqual(expected);
      });

      it('has no empty text and only strings', () => {
        for (const [key, text] of Object.entries(catalogue)) {
          expect(typeof text, key).toBe('string');
          expect(text.trim(), key).not.toBe('');
        }
      });

      it('keeps the English placeholders', () => {
        for (const [key, text] of Object.entries(catalogue)) {
          expect(placeholders(text), key).toEqual(placeholders(english_of(key)));
        }
      });

      it('has no bare plural or platform key', () => {
        for (const base of [...plural_bases, ...platform_bases]) expect(catalogue, base).not.toHaveProperty(base);
        for (const base of platform_bases) {
          expect(catalogue, base).toHaveProperty(`${base}.mac`);
          expect(catalogue, base).toHaveProperty(`${base}.windows`);
        }
      });

      it('writes the product name in Latin letters', () => {
        for (const key of ['tray.show', 'guard.title', 'update.none', 'help.what.q', 'settings.about.version']) {
          expect(catalogue[key], key).toContain('Pastorium');
        }
      });

      it('chooses only forms that the language has', () => {
        const rules = new Intl.PluralRules(lang);
        const seen = new Set();
        for (const n of [0, 1, 2, 3, 5, 11, 99, 100, 101, 1000000]) seen.add(rules.select(n));
        for (const form of seen) expect(plural_forms[lang]).toContain(form);
      });
    });
  }

  it('carries every key that the native side raises', () => {
    for (const lang of Object.keys(catalogues)) for (const key of native_keys) expect(catalogues[lang], `${lang} ${key}`).toHaveProperty(key);
  });

  it('stores English as the native side reads it: flat, two-space indented, newline at the end', () => {
    const text = readFileSync(new URL('../../src/i18n/en.json', import.meta.url), 'utf8');
    expect(text).toBe(`${JSON.stringify(JSON.parse(text), null, 2)}\n`);
  });
});
