// Screenshots of the page on the real program, for looking at the look: the list in light and
// dark, the settings view and the page in Arabic. Needs a build (scripts/build); the harness is
// build/pastorium-harness unless PASTORIUM_HARNESS names another.
import { mkdirSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

process.env.PASTORIUM_HARNESS ??= fileURLToPath(new URL('../../build/pastorium-harness', import.meta.url));
const { launch_browser, open_app, privacy_history, seed_items, start_server, temp_data_dir } = await import('../test/browser/support.mjs');

const out = fileURLToPath(new URL('../screenshots/out/', import.meta.url));
mkdirSync(out, { recursive: true });

const now = Math.floor(Date.now() / 1000);
// Oldest first: the core lists the later id first.
const rows = [
  { text: 'Invoice #2231 — due 30 days', created: now - 90000 },
  { text: 'مرحبا بالعالم', created: now - 9000 },
  { text: 'git rebase -i HEAD~3', created: now - 4000, pinned: true },
  { category: 'link', text: 'https://example.org/articles/clipboard-history', created: now - 600 },
  { text: 'The quick brown fox jumps over the lazy dog, and keeps running far beyond the edge of this window', created: now - 400 },
  { text: 'Meeting moved to Thursday 10:30, room 4B', created: now - 40 },
];

const server = await start_server();
const browser = await launch_browser();

async function shot(name, { colorScheme = 'light', locale = 'en-US', viewport, zoom, prepare = async () => {} } = {}) {
  const data_dir = temp_data_dir();
  await seed_items(data_dir, rows);
  const app = await open_app(browser, server, { data_dir, colorScheme, locale, viewport });
  try {
    // The status bar shows the privacy totals.
    await privacy_history(app.harness, { concealed: ['one', 'two', 'three'], cards: ['4242 4242 4242 4242'] });
    if (zoom) await app.page.addInitScript((factor) => localStorage.setItem('pastorium.zoom', factor), String(zoom));
    await app.goto();
    await app.page.waitForSelector('#list .item');
    await prepare(app.page, app);
    if (!(await app.page.evaluate(() => document.activeElement?.closest?.('#list')))) await app.page.mouse.move(200, 260);
    await app.page.waitForTimeout(150);
    await app.page.screenshot({ path: `${out}${name}.png` });
    console.log(`${out}${name}.png`);
  } finally {
    await app.close();
  }
}

try {
  await shot('list-light');
  await shot('list-dark', { colorScheme: 'dark' });
  await shot('settings', {
    prepare: async (page) => {
      await page.click('#settings-btn');
      await page.waitForSelector('#settings .set-actions');
    },
  });
  await shot('settings-dark', {
    colorScheme: 'dark',
    prepare: async (page) => {
      await page.click('#settings-btn');
      await page.waitForSelector('#settings .set-actions');
      await page.fill('#settings .set-row[data-cat="text"] input >> nth=0', '150');
      await page.click('#help-btn');
      await page.waitForSelector('#settings .guard');
    },
  });
  await shot('arabic', {
    locale: 'ar-EG',
    prepare: async (page, app) => {
      app.emit('pause', 9223372036854775807);
      await page.waitForSelector('#pause-bar:not([hidden])');
      await page.click('#lang-btn');
    },
  });
  await shot('help', {
    prepare: async (page) => {
      await page.click('#help-btn');
      await page.waitForSelector('#help .faq');
    },
  });
  const small = { width: 360, height: 480 };
  const open_settings = async (page) => {
    await page.click('#settings-btn');
    await page.waitForSelector('#settings .set-actions');
  };
  const open_skips = async (page) => {
    await page.click('#skips');
    await page.waitForSelector('#skip-list:not([hidden])');
  };
  await shot('skip-list', { prepare: open_skips });
  await shot('skip-list-arabic-dark', { locale: 'ar-EG', colorScheme: 'dark', prepare: open_skips });
  await shot('never-list', {
    prepare: async (page, app) => {
      for (const name of ['Keychain Access', 'Vault']) await app.harness.call('set_never_capture', { appName: name, never: true });
      await open_settings(page);
      await page.$eval('#settings .never-list', (n) => n.scrollIntoView({ block: 'center' }));
    },
  });
  await shot('list-keyboard', {
    prepare: async (page) => {
      await page.keyboard.press('Control+f');
      for (let i = 0; i < 3; i++) await page.keyboard.press('Tab');
    },
  });
  await shot('banner', {
    prepare: async (page, app) => {
      app.emit('summon-failed', 'i18n:{"key":"error.summon.taken","vars":{"error":"grabbed","shortcut":"Control+Backquote"}}');
      await page.waitForSelector('.banner');
    },
  });
  for (const zoom of [1, 1.5]) {
    const pct = Math.round(zoom * 100);
    await shot(`small-${pct}`, { viewport: small, zoom });
    await shot(`small-${pct}-arabic`, { viewport: small, zoom, locale: 'ar-EG' });
    await shot(`small-${pct}-settings`, { viewport: small, zoom, prepare: open_settings });
    await shot(`small-${pct}-settings-arabic`, { viewport: small, zoom, locale: 'ar-EG', prepare: open_settings });
    await shot(`wide-${pct}`, { zoom, colorScheme: 'dark' });
  }
} finally {
  await browser.close();
  server.close();
}
