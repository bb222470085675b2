import en from './i18n/en.json';
import shared from './shared_with_native.json';

// English comes with the page and stands in for any missing key; the others are fetched when
// first wanted, so a start parses only the words it shows.
const catalogue_fetchers = {
  ar: () => import('./i18n/ar.json'),
  es: () => import('./i18n/es.json'),
  fr: () => import('./i18n/fr.json'),
};
// The catalogues at hand, by language.
export const catalogues = { en };
const fetching = new Map();

// Each language named in itself, in menu order; the native side accepts the same codes.
export const language_table = shared.interface_languages;
export const supported_languages = language_table
  .map(([code]) => code)
  .filter((code) => code === 'en' || code in catalogue_fetchers);
const right_to_left = new Set(['ar']);

export const text_state = {
  current_language: 'en',
  catalogue: en,
  pseudo_on: false,
  page_platform: 'windows',
};

const placeholder = /\{(\w+)\}/g;

const pseudo_letters = {
  a: 'á', e: 'é', i: 'í', o: 'ö', u: 'ü', c: 'ç', n: 'ñ', y: 'ý',
  A: 'Å', E: 'É', I: 'Î', O: 'Ø', U: 'Û', C: 'Ç', N: 'Ñ', Y: 'Ý',
};

// Accents every letter and pads by 40 % so that clipped or untranslated texts stand out;
// placeholders stay whole so that they can still be filled.
export function pseudo_text(text) {
  let out = '';
  let last = 0;
  for (const match of text.matchAll(placeholder)) {
    out += accent(text.slice(last, match.index)) + match[0];
    last = match.index + match[0].length;
  }
  out += accent(text.slice(last));
  const tildes = Math.ceil((text.length * 2) / 5);
  const runs = [];
  for (let left = tildes; left > 0; left -= 5) runs.push('~'.repeat(Math.min(5, left)));
  return `⟦${out}${runs.join(' ')}⟧`;
}

function accent(text) {
  return text.replace(/[A-Za-z]/g, (letter) => pseudo_letters[letter] ?? letter);
}

export function fill_placeholders(text, vars) {
  if (!vars) return text;
  return text.replace(placeholder, (whole, name) =>
    Object.prototype.hasOwnProperty.call(vars, name) ? String(vars[name]) : whole,
  );
}

const has_text = (key) => typeof (text_state.catalogue[key] ?? en[key]) === 'string';

// On Linux a key's ".linux" text replaces the one written for another platform:
// "x.linux" for a platform-variant "x.mac" or "x.windows" (the native side names
// "error.autostart.blockedByUser.mac"), else "<key>.linux"; the native translate
// follows the same rule.
function linux_key(key) {
  for (const ending of ['.mac', '.windows']) {
    if (key.length > ending.length && key.endsWith(ending)) {
      const sibling = `${key.slice(0, -ending.length)}.linux`;
      if (has_text(sibling)) return sibling;
    }
  }
  return has_text(`${key}.linux`) ? `${key}.linux` : key;
}

export function page_text(key, vars) {
  if (text_state.page_platform === 'linux') key = linux_key(key);
  let text = text_state.catalogue[key] ?? en[key];
  if (typeof text !== 'string') {
    console.warn(`i18n: no string for ${key}`);
    return key;
  }
  if (text_state.pseudo_on) text = pseudo_text(text);
  return fill_placeholders(text, vars);
}

export function platform_text(key, vars) {
  return page_text(key + (text_state.page_platform === 'macos' ? '.mac' : '.windows'), vars);
}

export function plural_text(key, n, vars) {
  const form = new Intl.PluralRules(text_state.current_language).select(n);
  const chosen = Object.prototype.hasOwnProperty.call(text_state.catalogue, `${key}.${form}`)
    ? `${key}.${form}`
    : `${key}.other`;
  return page_text(chosen, { n, ...vars });
}

export function error_text(reason) {
  const text = String(reason);
  if (!text.startsWith('i18n:')) return text;
  let parsed;
  try {
    parsed = JSON.parse(text.slice(5));
  } catch {
    return text;
  }
  if (!parsed || typeof parsed !== 'object' || typeof parsed.key !== 'string') return text;
  const vars = parsed.vars && typeof parsed.vars === 'object' ? parsed.vars : {};
  return page_text(parsed.key, vars);
}

export function system_language(
  preferred = globalThis.navigator?.languages,
  single = globalThis.navigator?.language,
) {
  const tags = Array.isArray(preferred) && preferred.length ? preferred : single ? [single] : [];
  for (const tag of tags) {
    const code = String(tag).split('-')[0].toLowerCase();
    if (supported_languages.includes(code)) return code;
  }
  return 'en';
}

function language_code(choice) {
  return choice !== 'system' && supported_languages.includes(choice) ? choice : system_language();
}

// Resolves once the language's catalogue is at hand (English in its place should it not load).
export function load_catalogue(code) {
  if (code in catalogues || !(code in catalogue_fetchers)) return Promise.resolve();
  if (!fetching.has(code)) {
    fetching.set(
      code,
      catalogue_fetchers[code]()
        .then((module) => {
          catalogues[code] = module.default;
        })
        .catch((error) => console.error(error))
        .finally(() => fetching.delete(code)),
    );
  }
  return fetching.get(code);
}

export function load_all_catalogues() {
  return Promise.all(supported_languages.map(load_catalogue));
}

let language_asked = 0;

// The choice in force once its catalogue is at hand; of two asked in turn, the later wins
// whichever loads first. Resolves to whether this choice was the one put in force.
export async function use_language(choice, root = globalThis.document?.documentElement) {
  const asked = ++language_asked;
  await load_catalogue(language_code(choice));
  if (asked !== language_asked) return false;
  resolve_language(choice, root);
  return true;
}

// The choice in force now, with the catalogues at hand.
export function resolve_language(choice, root = globalThis.document?.documentElement) {
  ++language_asked;
  const code = language_code(choice);
  text_state.current_language = code;
  text_state.catalogue = catalogues[code] ?? en;
  if (root) {
    root.setAttribute('lang', code);
    root.setAttribute('dir', text_direction());
  }
}

// The direction of the language in force.
export function text_direction() {
  return right_to_left.has(text_state.current_language) ? 'rtl' : 'ltr';
}

export function language_name(code) {
  return language_table.find(([c]) => c === code)?.[1] ?? code;
}

export function language_options() {
  return [
    ['system', page_text('language.followSystem', { lang: language_name(system_language()) })],
    ...supported_languages.map((code) => [code, language_name(code)]),
  ];
}

// Texts already in place are left alone, so that applying the same words again lays nothing out anew.
export function apply_static_texts(root = document) {
  for (const el of root.querySelectorAll('[data-i18n]')) {
    const text = page_text(el.dataset.i18n);
    if (el.textContent !== text) el.textContent = text;
  }
  for (const el of root.querySelectorAll('[data-i18n-title]')) {
    const tip = page_text(el.dataset.i18nTitle);
    // A button whose popup is open keeps its tooltip aside until the popup closes.
    if (el.dataset.heldTitle !== undefined) el.dataset.heldTitle = tip;
    else if (el.title !== tip) el.title = tip;
  }
}
