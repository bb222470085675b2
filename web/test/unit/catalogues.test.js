import { afterEach, describe, expect, it } from 'vitest';
import { readFileSync } from 'node:fs';
import { catalogues, load_all_catalogues, language_table, page_text, platform_text, supported_languages, text_state } from '../../src/i18n.js';

// Only English comes with the page; the tests read every language.
await load_all_catalogues();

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
  'error.try.clipboard', 'settings.shortcut.title', 'window.stopped', 'window.reload',
];

const placeholders = (text) => [...text.matchAll(/\{\w+\}/g)].map((m) => m[0]).sort();
const cldr_forms = ['zero', 'one', 'two', 'few', 'many', 'other'];
const plural_base = (key) =>
  plural_bases.find((base) => key.startsWith(`${base}.`) && cldr_forms.includes(key.slice(base.length + 1)));
const english_of = (key) => (plural_base(key) ? en[`${plural_base(key)}.other`] : en[key]);

describe('catalogues', () => {
  it('carry every language with the expected number of keys', () => {
    expect(Object.keys(catalogues).sort()).toEqual(['ar', 'en', 'es', 'fr']);
    // Every language the native side accepts has its catalogue, in the menu's order.
    expect(supported_languages).toEqual(language_table.map(([code]) => code));
    expect(Object.keys(en)).toHaveLength(265);
    expect(Object.keys(catalogues.ar)).toHaveLength(289);
    expect(Object.keys(catalogues.es)).toHaveLength(271);
    expect(Object.keys(catalogues.fr)).toHaveLength(271);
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
          expect(catalogue, base).toHaveProperty(`${base}.linux`);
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

// Words of another platform that a Linux page must not show. Key names and glyphs
// are matched with their capitals, so "option" or "windows" in running text pass.
const common_words = [
  /\bCmd\b/, /⌘/, /⌥/, /\bCommand\b/, /\bOption\b/, /\bControl\b/, /\bmacOS\b/, /\bMac\b/, /\bDock\b/, /\bFinder\b/,
  /\bApp Store\b/, /\bWindows\b/, /\bWin\b/, /\bMicrosoft\b/, /System Settings/, /System Preferences/, /Login Items/,
  /Task Manager/, /Startup apps/, /menu bar/i,
];
const other_platform_words = {
  en: common_words,
  ar: [...common_words, /شريط القوائم/, /إعدادات النظام/, /عناصر تسجيل الدخول/, /إدارة المهام/, /مجلد التطبيقات/],
  es: [...common_words, /\bComando\b/, /Opción/, /barra de menús/i, /Ajustes del Sistema/, /Ítems de inicio/, /Administrador de tareas/],
  fr: [...common_words, /\bCommande\b/, /Contrôle/, /barre des menus/i, /Réglages Système/, /Gestionnaire des tâches/],
};
// Picked by the help view only when the platform is "windows".
const windows_only = ['outbound.windows'];
const linux_base = (key) => key.slice(0, -'.linux'.length);

describe('the Linux texts', () => {
  const saved = { ...text_state };
  afterEach(() => Object.assign(text_state, saved));

  for (const [lang, catalogue] of Object.entries(catalogues)) {
    describe(lang, () => {
      it('give every macOS variant a Linux sibling', () => {
        for (const key of Object.keys(catalogue).filter((k) => k.endsWith('.mac'))) {
          expect(catalogue, key).toHaveProperty(`${key.slice(0, -'.mac'.length)}.linux`);
        }
      });

      it('keep the placeholders of the text they replace', () => {
        for (const key of Object.keys(catalogue).filter((k) => k.endsWith('.linux'))) {
          const base = linux_base(key);
          const replaced = catalogue[base] ?? catalogue[`${base}.mac`];
          expect(replaced, key).toBeTypeOf('string');
          expect(placeholders(catalogue[key]), key).toEqual(placeholders(replaced));
        }
      });

      it('are all a Linux page shows, and name nothing of another platform', () => {
        Object.assign(text_state, { page_platform: 'linux', current_language: lang, catalogue, pseudo_on: false });
        const shown = Object.keys(catalogue)
          .filter((key) => !key.endsWith('.linux') && !windows_only.includes(key))
          .map((key) => [key, page_text(key)]);
        for (const base of platform_bases) shown.push([base, platform_text(base)]);
        for (const [key, text] of shown) {
          for (const word of other_platform_words[lang]) expect(text, `${key}: ${word}`).not.toMatch(word);
        }
      });
    });
  }
});
