import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  catalogues, error_text, load_all_catalogues, page_text, platform_text, plural_text, pseudo_text, resolve_language,
  system_language, text_state, use_language,
} from '../../src/i18n.js';

// Only English comes with the page; the tests read every language.
await load_all_catalogues();

function set_catalogue(code) {
  text_state.current_language = code;
  text_state.catalogue = catalogues[code];
}

beforeEach(() => {
  set_catalogue('en');
  text_state.pseudo_on = false;
  text_state.page_platform = 'windows';
});

afterEach(() => vi.restoreAllMocks());

describe('page_text', () => {
  it('fills placeholders and leaves unknown ones as written', () => {
    expect(page_text('rule.meterItems', { n: 3, max: 200 })).toBe('3 of 200 items used');
    expect(page_text('rule.meterItems', { n: 3 })).toBe('3 of {max} items used');
    expect(page_text('rule.meterItems')).toBe('{n} of {max} items used');
  });

  it('does not treat inherited object members as variables', () => {
    expect(page_text('guard.kept', {})).toBe('{kind} copies will be kept until Pastorium quits.');
    expect(page_text('pause.until', Object.create({ time: '10:00' }))).toBe('Paused until {time}.');
  });

  it('falls back to English when the current catalogue lacks the key', () => {
    text_state.catalogue = { 'tabs.text': 'Texte' };
    expect(page_text('tabs.text')).toBe('Texte');
    expect(page_text('tabs.link')).toBe('Links');
  });

  it('answers a missing key by the key itself, unchanged by pseudo-localisation, and warns each time', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    text_state.pseudo_on = true;
    expect(page_text('no.such.key', { n: 1 })).toBe('no.such.key');
    expect(page_text('no.such.key')).toBe('no.such.key');
    expect(warn).toHaveBeenCalledTimes(2);
    expect(warn).toHaveBeenCalledWith('i18n: no string for no.such.key');
  });

  it('appends the platform ending', () => {
    expect(platform_text('key.control')).toBe('Ctrl');
    text_state.page_platform = 'macos';
    expect(platform_text('key.control')).toBe('Control');
  });
});

describe('pseudo_text', () => {
  it.each([
    ['Copy', '⟦Çöpý~~⟧'],
    ['', '⟦⟧'],
    ['{n} B', '⟦{n} B~~⟧'],
    ['xxxxxxxxxxxxxxx', '⟦xxxxxxxxxxxxxxx~~~~~ ~⟧'], // 15 × 0.4 is 6, not 7
    ['x'.repeat(25), `⟦${'x'.repeat(25)}~~~~~ ~~~~~⟧`],
    ['x'.repeat(30), `⟦${'x'.repeat(30)}~~~~~ ~~~~~ ~~⟧`],
  ])('%j', (input, expected) => {
    expect(pseudo_text(input)).toBe(expected);
  });

  it('fills placeholders after accenting, so values stay as given', () => {
    text_state.pseudo_on = true;
    expect(page_text('bytes.b', { n: 'nice' })).toBe('⟦nice B~~⟧');
    expect(page_text('item.copy')).toBe('⟦Çöpý~~⟧');
  });
});

describe('plural_text', () => {
  it.each([
    ['en', 0, '0 items · 1 B'],
    ['en', 1, '1 item · 1 B'],
    ['en', 2, '2 items · 1 B'],
    ['ar', 0, '0 عنصر · 1 B'],
    ['ar', 1, 'عنصر واحد (1) · 1 B'],
    ['ar', 2, 'عنصران (2) · 1 B'],
    ['ar', 3, '3 عناصر · 1 B'],
    ['ar', 11, '11 عنصرًا · 1 B'],
    ['ar', 100, '100 عنصر · 1 B'],
    ['fr', 0, '0 élément · 1 B'],
    ['fr', 1, '1 élément · 1 B'],
    ['fr', 2, '2 éléments · 1 B'],
    ['fr', 1000000, '1000000 d’éléments · 1 B'],
    ['es', 1, '1 elemento · 1 B'],
    ['es', 0, '0 elementos · 1 B'],
    ['es', 1000000, '1000000 de elementos · 1 B'],
  ])('%s %d', (lang, n, expected) => {
    set_catalogue(lang);
    expect(plural_text('status.count', n, { size: '1 B' })).toBe(expected);
  });

  it('uses the .other key when the catalogue lacks the chosen form', () => {
    text_state.current_language = 'ar';
    text_state.catalogue = { 'search.found.other': '{n} x' };
    expect(plural_text('search.found', 2)).toBe('2 x');
  });

  it('lets a given n replace the count', () => {
    expect(plural_text('search.found', 1, { n: 'one' })).toBe('one match');
  });
});

describe('error_text', () => {
  it('translates the i18n form with its variables', () => {
    const reason = 'i18n:{"key":"error.summon.taken","vars":{"error":"busy","shortcut":"Control+KeyK"}}';
    expect(error_text(reason)).toBe('Control+KeyK could not be set (busy). Another app may be using it.');
    set_catalogue('fr');
    expect(error_text(reason)).toBe('Control+KeyK n’a pas pu être défini (busy). Une autre app l’utilise peut-être.');
  });

  it.each([
    ['i18n:not json', 'i18n:not json'],
    ['i18n:', 'i18n:'],
    ['i18n:42', 'i18n:42'],
    ['no such item', 'no such item'],
    ['Command nope not found', 'Command nope not found'],
  ])('shows %j whole', (reason, expected) => {
    expect(error_text(reason)).toBe(expected);
  });

  it('shows an i18n key that no catalogue has as the key', () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(error_text('i18n:{"key":"error.future","vars":{}}')).toBe('error.future');
  });
});

describe('system_language', () => {
  it.each([
    [['fr-CA', 'en-US'], 'fr'],
    [['de-DE'], 'en'],
    [['AR'], 'ar'],
    [['de', 'es-419'], 'es'],
    [[], 'en'],
  ])('%j gives %s', (list, expected) => {
    expect(system_language(list, undefined)).toBe(expected);
  });

  it('reads the single preferred language when there is no list', () => {
    expect(system_language(undefined, 'ar-EG')).toBe('ar');
  });

  it('resolves a choice and sets the direction', () => {
    const attrs = {};
    const root = { setAttribute: (name, value) => (attrs[name] = value) };
    resolve_language('ar', root);
    expect(attrs).toEqual({ lang: 'ar', dir: 'rtl' });
    expect(page_text('tabs.text')).toBe('نصوص');
    resolve_language('fr', root);
    expect(attrs).toEqual({ lang: 'fr', dir: 'ltr' });
  });

  it('puts the later of two choices in force, and a choice made at once over one still pending', async () => {
    const attrs = {};
    const root = { setAttribute: (name, value) => (attrs[name] = value) };
    const first = use_language('ar', root);
    const second = use_language('fr', root);
    expect(await first).toBe(false);
    expect(await second).toBe(true);
    expect(attrs).toEqual({ lang: 'fr', dir: 'ltr' });
    expect(text_state.current_language).toBe('fr');

    const pending = use_language('ar', root);
    resolve_language('es', root);
    expect(await pending).toBe(false);
    expect(attrs.lang).toBe('es');
    expect(page_text('tabs.text')).toBe(catalogues.es['tabs.text']);
  });
});

describe('on Linux', () => {
  beforeEach(() => {
    text_state.page_platform = 'linux';
  });

  it.each([
    ['a platform-variant key takes its Linux sibling', () => platform_text('key.super'), 'Super'],
    ['a bare key that names the menu bar takes its Linux text', () => page_text('settings.autostart.note'),
      "Pastorium starts hidden, with its icon in the panel's system tray."],
    ['a key the native side names with ".mac" takes the Linux sibling', () => error_text('i18n:{"key":"error.autostart.blockedByUser.mac","vars":{}}'),
      catalogues.en['error.autostart.blockedByUser.linux']],
    ['a Linux text fills its placeholders', () => page_text('error.autostart.macUnknown', { code: -2 }),
      "The desktop's background portal returned an unknown start-at-login status (-2)."],
    ['a key without a Linux text stays as it is', () => page_text('tray.show'), 'Show Pastorium'],
  ])('%s', (_, text, expected) => {
    expect(text()).toBe(expected);
  });

  it('takes the Linux text of the current language', () => {
    set_catalogue('fr');
    expect(page_text('settings.shortcut.note')).toBe(catalogues.fr['settings.shortcut.note.linux']);
    expect(platform_text('key.control')).toBe('Ctrl');
  });

  it('leaves other platforms their own texts', () => {
    text_state.page_platform = 'macos';
    expect(page_text('settings.autostart.note')).toBe('Pastorium starts hidden, with its icon in the menu bar.');
    expect(platform_text('key.super')).toBe('Command');
    text_state.page_platform = 'windows';
    expect(platform_text('key.super')).toBe('Win');
  });
});
