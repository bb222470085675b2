import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { open_app, open_seeded_app, privacy_history, use_browser } from './support.mjs';

// The version the page shows is the package's, which a native test holds to the build's.
const { version } = JSON.parse(readFileSync(new URL('../../package.json', import.meta.url), 'utf8'));

const shared = use_browser(before, after);
const now = Math.floor(Date.now() / 1000);

const app_with = (rows, options) => open_seeded_app(shared, rows, options);

const three_texts = [
  { text: 'first', created: now - 30 },
  { text: 'second', created: now - 20 },
  { text: 'third', created: now - 10 },
];

const settings_rows = async (app) => (await app.harness.call('get_settings')).ok;

describe('rule line and editor', () => {
  it('shows the meter, saves with Enter and keeps the editor open on a refusal', async () => {
    const app = await app_with(three_texts);
    const { page } = app;
    try {
      await page.waitForSelector('#tab-rule .rule-meter');
      assert.equal(await page.getAttribute('#tab-rule .rule-meter', 'title'), '3 of 200 items used');
      assert.equal(await page.$eval('#tab-rule .rule-fill', (n) => n.style.width), '2%');
      assert.equal(await page.textContent('#tab-rule .rule-reason'), 'Text copies are small, so this tab keeps many of them.');

      await page.click('#tab-rule .rule-line');
      await page.waitForSelector('#tab-rule .rule-edit');
      assert.equal(await page.evaluate(() => document.activeElement.type), 'number');

      // A box holding what the program would refuse is marked and never saved.
      const box = '#tab-rule .rule-edit input[type="number"] >> nth=0';
      for (const refused of ['0', '99999999999999999999']) {
        await page.fill(box, refused);
        await page.keyboard.press('Enter');
        assert.equal(await page.getAttribute(box, 'aria-invalid'), '', `${refused} is marked`);
        assert.equal(await page.$eval('#tab-rule .rule-buttons .primary', (b) => b.disabled), true, `${refused} cannot be saved`);
      }
      // Typing lets only digits in.
      await page.fill(box, '');
      await page.focus(box);
      await page.keyboard.type('-1.5e2');
      assert.equal(await page.inputValue(box), '152');
      assert.equal(await page.getAttribute(box, 'aria-invalid'), null);
      assert.equal(app.sent('set_settings').length, 0);
      assert.equal(await page.isVisible('#toast'), false);
      assert.ok(await page.$('#tab-rule .rule-edit'));
      assert.equal(await page.$eval('#tab-rule .rule-buttons .primary', (b) => b.disabled), false);

      // Escape cancels the editor and neither hides the window nor clears anything.
      await page.keyboard.press('Escape');
      await page.waitForSelector('#tab-rule .rule-line');
      assert.equal(app.sent('hide_window').length, 0);

      await page.click('#tab-rule .rule-line');
      await page.fill('#tab-rule .rule-edit input[type="number"] >> nth=0', '2');
      await page.fill('#tab-rule .rule-edit input[type="number"] >> nth=1', '');
      await page.selectOption('#tab-rule .rule-edit select', '86400');
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => document.querySelector('#tab-rule .rule-text')?.textContent.startsWith('2 items'));
      assert.equal(await page.textContent('#tab-rule .rule-text'), '2 items · 1 day · survives restart');
      assert.equal(await page.textContent('#toast'), 'Saved. Only the Text tab changed.');
      await page.waitForFunction(() => document.querySelectorAll('#list .item').length === 2);
      assert.equal(await page.$eval('#tab-rule .rule-fill', (n) => n.style.width), '100%');
      const text_row = (await settings_rows(app)).find((r) => r.category === 'text');
      assert.deepEqual(text_row, { category: 'text', max_items: 2, max_mb: null, persist: true, keep_secs: 86400 });
    } finally {
      await app.close();
    }
  });

  it('drops the edits when another tab is opened', async () => {
    const app = await app_with(three_texts);
    const { page } = app;
    try {
      await page.click('#tab-rule .rule-line');
      await page.fill('#tab-rule .rule-edit input[type="number"] >> nth=0', '5');
      await page.click('#tabs .tab[data-cat="image"]');
      await page.waitForFunction(() => document.querySelector('#tab-rule .rule-text')?.textContent === '100 items · 256 MB · no time limit · survives restart');
      assert.equal(await page.$('#tab-rule .rule-edit'), null);
      assert.equal(app.sent('set_settings').length, 0);
    } finally {
      await app.close();
    }
  });
});

describe('settings view', () => {
  it('saves only what changed, in the order the core answered', async () => {
    const app = await app_with([]);
    const { page } = app;
    try {
      await page.click('#settings-btn');
      await page.waitForSelector('#settings .set-actions');
      assert.equal(await page.$eval('#settings .set-actions .primary', (b) => b.disabled), true);
      assert.equal(await page.textContent('#settings .set-note.version'), `Pastorium ${version}`);

      await page.selectOption('#settings .set-row[data-cat="link"] select', '604800');
      // A limit the program would refuse keeps Save away, and is never sent.
      await page.fill('#settings .set-row[data-cat="text"] input[type="number"] >> nth=0', '0');
      assert.equal(await page.$eval('#settings .set-actions .primary', (b) => b.disabled), true);
      assert.equal(await page.$eval('#settings .set-actions button:not(.primary)', (b) => b.disabled), false);
      await page.fill('#settings .set-row[data-cat="text"] input[type="number"] >> nth=0', '50');
      assert.equal(await page.$eval('#settings .set-actions .primary', (b) => b.disabled), false);
      await page.click('#settings .set-actions .primary');
      await page.waitForFunction(() => document.querySelector('#toast').textContent === 'Settings saved.');
      assert.deepEqual(app.sent('set_settings').map((c) => c.args.settings.category), ['link', 'text']);
      assert.equal(app.sent('set_summon_shortcut').length + app.sent('set_autostart').length, 0);
      const rows = await settings_rows(app);
      assert.equal(rows.find((r) => r.category === 'link').keep_secs, 604800);
      assert.equal(rows.find((r) => r.category === 'text').max_items, 50);
      await page.waitForFunction(() => document.querySelector('#settings .set-actions .primary')?.disabled === true);
    } finally {
      await app.close();
    }
  });

  it('guards unsaved changes: keep editing, then discard', async () => {
    const app = await app_with([]);
    const { page } = app;
    try {
      await page.click('#settings-btn');
      await page.waitForSelector('#settings .set-actions');
      // The text size acts at once and never makes the view dirty.
      await page.click('#settings button[title="Larger"]');
      await page.click('#settings .shortcut');
      await page.keyboard.down('Shift');
      await page.keyboard.press('ShiftLeft');
      await page.keyboard.up('Shift');
      assert.equal(await page.textContent('#settings .shortcut'), 'Press keys...');
      await page.keyboard.press('Alt+Space');
      assert.equal(await page.textContent('#settings .shortcut'), 'Alt + Space');

      await page.click('#help-btn');
      await page.waitForSelector('#settings .guard');
      assert.equal(await page.isVisible('#help'), false);
      await page.click('#settings .guard button:has-text("Keep editing")');
      assert.equal(await page.$('#settings .guard'), null);

      await page.keyboard.press('Escape');
      await page.waitForSelector('#settings .guard');
      await page.click('#settings .guard button:has-text("Discard")');
      await page.waitForSelector('#list:not([hidden])');
      assert.equal(app.sent('set_summon_shortcut').length, 0);
      assert.equal(app.fake.shortcut, 'Control+Backquote');
    } finally {
      await app.close();
    }
  });

  it("shows the desktop's own trigger beside the shortcut, and reads it again after a saved shortcut only", async () => {
    const app = await app_with([]);
    const { page } = app;
    const note = '#settings .set-note.desktop-trigger';
    const save_shortcut = async (keys) => {
      await page.click('#settings .shortcut');
      await page.keyboard.press(keys);
      await page.click('#settings .set-actions .primary');
    };
    try {
      app.fake.trigger = 'Meta+V';
      await page.click('#settings-btn');
      await page.waitForSelector(note);
      assert.equal(await page.textContent(note), 'Your desktop opens Pastorium with Meta+V.');

      // A refused shortcut leaves the desktop's binding, and its note, as they were.
      app.fake.reject.set_summon_shortcut = 'i18n:{"key":"error.summon.taken","vars":{"error":"no","shortcut":"Alt+KeyQ"}}';
      await save_shortcut('Alt+KeyQ');
      await page.waitForFunction(() => document.querySelector('#toast').textContent.includes('could not be set'));
      assert.equal(await page.textContent(note), 'Your desktop opens Pastorium with Meta+V.');
      assert.equal(app.sent('get_summon_trigger').length, 1);

      delete app.fake.reject.set_summon_shortcut;
      await page.click('#settings .set-actions .primary');
      await page.waitForFunction(() => document.querySelector('#toast').textContent === 'Settings saved.');
      assert.equal(app.fake.shortcut, 'Alt+KeyQ');
      assert.equal(await page.$(note), null);
      assert.equal(app.sent('get_summon_trigger').length, 2);
    } finally {
      await app.close();
    }
  });

  it("names the desktop's own trigger in the help view's summon answer, as the settings view does", async () => {
    const app = await app_with([]);
    const { page } = app;
    const answer = '#help .faq p';
    try {
      app.fake.shortcut = 'Control+Alt+KeyK';
      app.fake.trigger = 'Meta+V';
      await page.click('#help-btn');
      await page.waitForSelector(answer);
      assert.match(await page.textContent(answer), /Press \u2066Meta\+V\u2069 anywhere/);

      // Bound as asked: the saved shortcut's own label.
      app.fake.trigger = null;
      await page.keyboard.press('Escape');
      await page.waitForSelector('#list:not([hidden])');
      await page.click('#help-btn');
      await page.waitForFunction(() => document.querySelector('#help .faq p')?.textContent.includes('K\u2069'));
      assert.match(await page.textContent(answer), /Press \u2066Ctrl \+ Alt \+ K\u2069 anywhere/);
    } finally {
      await app.close();
    }
  });

  it("follows the desktop's changes of its trigger in the open help and settings views", async () => {
    const app = await app_with([]);
    const { page } = app;
    const answer = '#help .faq p';
    const note = '#settings .set-note.desktop-trigger';
    // The user changes the trigger in the desktop's own settings.
    const desktop_changes = (trigger) => {
      app.fake.trigger = trigger;
      app.emit('summon-trigger', trigger);
    };
    try {
      app.fake.trigger = 'Meta+V';
      await page.click('#help-btn');
      await page.waitForSelector(answer);
      desktop_changes('Ctrl+Alt+Space');
      await page.waitForFunction(() => document.querySelector('#help .faq p').textContent.includes('\u2066Ctrl+Alt+Space\u2069'));
      desktop_changes(null);
      await page.waitForFunction(() => document.querySelector('#help .faq p').textContent.includes('\u2066Ctrl + `\u2069'));

      await page.click('#settings-btn');
      await page.waitForSelector('#settings .shortcut');
      assert.equal(await page.$(note), null);
      const kept = await page.$('#settings .shortcut');
      desktop_changes('Meta+F12');
      await page.waitForSelector(note);
      assert.equal(await page.textContent(note), 'Your desktop opens Pastorium with Meta+F12.');
      // In its place, under the shortcut's row, in a view that was not rebuilt.
      assert.equal(await page.$eval(note, (n) => n.previousElementSibling.contains(document.querySelector('#settings .shortcut'))), true);
      assert.equal(await kept.evaluate((button) => button.isConnected), true);
      desktop_changes('Meta+F11');
      await page.waitForFunction(() => document.querySelector('#settings .desktop-trigger')?.textContent.endsWith('Meta+F11.'));
      assert.equal(await page.$$eval(note, (notes) => notes.length), 1);
      desktop_changes(null);
      await page.waitForFunction(() => !document.querySelector('#settings .desktop-trigger'));
      assert.deepEqual(app.console_errors, []);
    } finally {
      await app.close();
    }
  });

  it('shows a start-at-login state that cannot be read as off with the reason', async () => {
    const app = await app_with([]);
    const { page } = app;
    try {
      app.fake.reject.get_autostart = 'the autostart entry is not a regular file (/home/u/.config/autostart/p.desktop)';
      await page.click('#settings-btn');
      await page.waitForSelector('#settings .autostart-note.bad');
      assert.equal(await page.textContent('#settings .autostart-note'), app.fake.reject.get_autostart);
      const box = '#settings .set-section:has(.autostart-note) input[type="checkbox"]';
      assert.equal(await page.isChecked(box), false);
      assert.equal(await page.isDisabled(box), false);
    } finally {
      await app.close();
    }
  });

  it('adds and removes never-capture names and refuses a blank one', async () => {
    const app = await app_with([]);
    const { page } = app;
    try {
      await page.click('#settings-btn');
      await page.waitForSelector('#settings .never-list');
      await page.fill('#settings input[type="text"]', '   ');
      await page.click('#settings button:has-text("Add")');
      assert.equal(await page.textContent('#toast'), 'Type an app\'s name first, then press Add.');
      assert.equal(app.sent('set_never_capture').length, 0);
      await page.fill('#settings input[type="text"]', ' Vault ');
      await page.click('#settings button:has-text("Add")');
      await page.waitForFunction(() => document.querySelector('#settings .never-list li span')?.textContent === 'Vault');
      assert.equal(await page.inputValue('#settings input[type="text"]'), '');
      await page.click('#settings .never-list .link-btn');
      await page.waitForFunction(() => document.querySelector('#settings .never-list li').textContent.startsWith('No apps yet'));
    } finally {
      await app.close();
    }
  });
});

describe('update panel', () => {
  it('offers a newer version, keeps its status across a language change and reports a failed install', async () => {
    const app = await app_with([]);
    const { page } = app;
    try {
      await page.click('#settings-btn');
      await page.waitForSelector('#settings .update');
      assert.equal(await page.isVisible('#settings .update-status'), false);
      assert.equal(await page.isVisible('#settings .update-actions .primary'), false);

      await page.click('#settings .update-actions button:has-text("Check for updates")');
      await page.waitForFunction(() => document.querySelector('#settings .update-status').textContent === 'This is the latest version of Pastorium.');
      assert.equal(await page.isVisible('#settings .update-actions .primary'), false);

      app.fake.update = { version: '0.4.0', notes: 'faster' };
      await page.click('#settings .update-actions button:has-text("Check for updates")');
      await page.waitForFunction(() => document.querySelector('#settings .update-status').textContent.startsWith('Version 0.4.0 is ready.'));
      assert.equal(await page.isVisible('#settings .update-actions .primary'), true);

      await page.selectOption('#language-select', 'fr');
      await page.waitForFunction(() => document.querySelector('#settings .update-status')?.textContent.startsWith('La version 0.4.0 est prête.'));
      assert.equal(await page.isVisible('#settings .update-actions .primary'), true);

      app.fake.reject.update_install = 'signature mismatch';
      await page.click('#settings .update-actions .primary');
      await page.waitForFunction(() => document.querySelector('#settings .update-status').textContent.startsWith('La mise à jour n’a pas été installée.'));
      assert.equal(await page.$eval('#settings .update-actions .primary', (b) => b.disabled), false);
      assert.equal(await page.isVisible('#toast'), false);
    } finally {
      await app.close();
    }
  });

  it('adds the block to an open settings view in place: its controls stay, and a press before it came clicks after', async () => {
    const app = await open_app(shared.browser, shared.server);
    const { page } = app;
    // The update module waits until the test lets it through.
    let let_through;
    const held = new Promise((resolve) => (let_through = resolve));
    await page.route(/\/assets\/update-[^/]*\.js$/, async (route) => {
      await held;
      await route.continue();
    });
    try {
      await app.goto();
      await page.click('#settings-btn');
      await page.waitForSelector('#settings .set-actions');
      assert.equal(await page.$('#settings .update'), null);
      const kept = await page.evaluateHandle(() => ({
        controls: [...document.querySelectorAll('#settings button, #settings input, #settings select')],
        persist: document.querySelector('#settings .set-row[data-cat="text"] input[type="checkbox"]'),
      }));
      const persist = await kept.evaluateHandle((k) => k.persist);
      assert.equal(await persist.evaluate((box) => box.checked), true);

      // Pressed before the block comes, released after it came.
      const box = await persist.boundingBox();
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      await page.mouse.down();
      let_through();
      await page.waitForSelector('#settings .update');
      await page.mouse.up();

      assert.equal(await persist.evaluate((box) => box.checked), false);
      assert.equal(await page.$eval('#settings .set-actions .primary', (save) => save.disabled), false);
      assert.equal(await kept.evaluate((k) => k.controls.every((node) => node.isConnected)), true);
      // In its place: after the About section, before Save and Cancel, once.
      assert.deepEqual(
        await page.$eval('#settings .update', (block) => [
          !!block.previousElementSibling.querySelector('.version'),
          block.nextElementSibling.className,
          block.querySelector('button').textContent,
        ]),
        [true, 'set-actions dirty', 'Check for updates'],
      );
      assert.equal(await page.$$eval('#settings .update', (blocks) => blocks.length), 1);
    } finally {
      await app.close();
    }
  });
});

describe('language and text size', () => {
  it('switches to Arabic right to left, saves the choice and keeps it and the text size across a reload', async () => {
    const app = await app_with(three_texts);
    const { page } = app;
    try {
      await page.click('#lang-btn');
      assert.equal(await page.getAttribute('#lang-btn', 'aria-expanded'), 'true');
      const options = await page.$$eval('#lang-menu .lang-option', (n) => n.map((o) => [o.textContent, o.getAttribute('aria-checked')]));
      assert.deepEqual(options, [
        ['Follow system (English)', 'true'], ['English', 'false'], ['العربية', 'false'], ['Español', 'false'], ['Français', 'false'],
      ]);
      await page.click('#lang-menu .lang-option[lang="ar"]');
      // The words come with the language's catalogue, fetched once it is wanted.
      await page.waitForFunction(() => document.documentElement.dir === 'rtl');
      assert.equal(await page.getAttribute('html', 'lang'), 'ar');
      assert.equal(await page.textContent('#tabs .tab[data-cat="text"]'), 'نصوص');
      await page.waitForFunction(() => document.querySelector('#count').textContent.startsWith('3 عناصر'));
      assert.equal(await page.isVisible('#lang-menu'), false);
      assert.deepEqual(app.sent('set_tray_labels')[0].args.direction, 'ltr');
      // With the menu's texts go the window's own, should it stop loading the page, and their direction.
      const labels = app.sent('set_tray_labels').at(-1).args;
      assert.deepEqual([labels.show, labels.stopped, labels.reload, labels.direction],
        ['إظهار Pastorium', 'توقف عرض السجل. لا تزال نسخك تُحفظ.', 'إعادة تحميله', 'rtl']);
      assert.equal((await app.harness.call('get_ui_language')).ok, 'ar');

      await page.click('#settings-btn');
      await page.waitForSelector('#settings .zoom-pct');
      await page.click('#settings .zoom-pct + button');
      assert.equal(await page.textContent('#settings .zoom-pct'), '110٪');

      await page.reload();
      await page.waitForFunction(() => document.documentElement.dir === 'rtl');
      assert.equal(await page.evaluate(() => document.documentElement.style.zoom), '1.1');
      assert.equal(await page.evaluate(() => localStorage.getItem('pastorium.zoom')), '1.1');
    } finally {
      await app.close();
    }
  });

  it('follows the system language when nothing was chosen', async () => {
    const app = await app_with([], { locale: 'fr-CA' });
    try {
      await app.page.waitForFunction(() => document.querySelector('#list .empty'));
      assert.equal(await app.page.getAttribute('html', 'lang'), 'fr');
      assert.equal(await app.page.textContent('#tabs .tab[data-cat="file"]'), 'Fichiers');
    } finally {
      await app.close();
    }
  });
});

describe('status bar, skip list, pause bar and keyboard', () => {
  // Two copies a password manager marks as concealed, then a card number copied while no
  // application is in front.
  const two_skips_one_refusal = (harness) =>
    privacy_history(harness, { concealed: ['hunter2', 'correct horse'], cards: ['4242 4242 4242 4242'], cards_from: null });

  it('shows the privacy totals and lists the apps', async () => {
    const app = await app_with([]);
    const { page, harness } = app;
    try {
      await two_skips_one_refusal(harness);
      await page.reload();
      await page.waitForSelector('#skips:not([hidden])');
      assert.equal(await page.textContent('#skips'), '2 skipped for privacy · 1 not kept by the guard');
      await page.click('#skips');
      await page.waitForSelector('#skip-list:not([hidden])');
      assert.equal(await page.getAttribute('#skips', 'aria-expanded'), 'true');
      assert.deepEqual(await page.$$eval('#skip-list .skip-title', (n) => n.map((x) => x.textContent)), [
        'Skipped for privacy this session', 'Not kept by the guard this session',
      ]);
      assert.match(await page.textContent('#skip-list .skip-apps:not(.refused) li'), /Vault/);
      const refused = page.locator('#skip-list .skip-apps.refused li');
      assert.equal(await refused.getAttribute('class'), 'unnamed');
      assert.equal(await refused.locator('.skip-app').textContent(), 'An app Pastorium could not name');
      assert.equal(await refused.locator('.link-btn').count(), 1, 'no never-capture button for an unknown source');

      // A new refusal while the list is open updates the button and the list.
      await harness.copy_from('Notes', ['public.utf8-plain-text'], {
        'public.utf8-plain-text': 'ghp_' + 'a1B2c3D4e5'.repeat(4),
      });
      await page.waitForFunction(() => document.querySelectorAll('#skip-list .skip-apps.refused li').length === 2);
      assert.equal(await page.textContent('#skips'), '2 skipped for privacy · 2 not kept by the guard');

      await page.locator('#skip-list .skip-apps.refused li', { hasText: 'Notes' }).locator('.link-btn', { hasText: 'Never capture' }).click();
      await page.waitForFunction(() => document.querySelector('#toast').textContent === 'Nothing copied from Notes will be kept. Undo it in Settings.');
      assert.equal(await page.isVisible('#skip-list'), true);
      assert.deepEqual((await harness.call('get_never_capture')).ok, ['Notes']);
    } finally {
      await app.close();
    }
  });

  it('shows the pause bar for every pause and resumes from it', async () => {
    const app = await app_with([]);
    const { page } = app;
    try {
      assert.equal(await page.isVisible('#pause-bar'), false);
      app.emit('pause', 9223372036854775807);
      await page.waitForSelector('#pause-bar:not([hidden])');
      assert.equal(await page.textContent('#pause-bar span'), 'Paused until you resume.');
      await page.click('#pause-bar button');
      await page.waitForSelector('#pause-bar', { state: 'hidden' });
      assert.equal(await page.textContent('#toast'), 'Resumed. Your copies are kept again.');
      assert.deepEqual(app.sent('set_pause').at(-1).args, { minutes: 0 });

      await page.click('#settings-btn');
      await page.waitForSelector('#settings .pause-status');
      assert.equal(await page.textContent('#settings .pause-status'), 'Pastorium is keeping your copies.');
      await page.click('#settings button:has-text("15 minutes")');
      await page.waitForSelector('#pause-bar:not([hidden])');
      assert.match(await page.textContent('#pause-bar span'), /^Paused until \d\d[:.]\d\d/);
      assert.match(await page.textContent('#settings .pause-status'), /^Paused until /);
    } finally {
      await app.close();
    }
  });

  it('renders new copies once when the hidden page is shown, and keeps one timing entry', async () => {
    const app = await app_with(three_texts);
    const { page } = app;
    const turn = (hidden) =>
      page.evaluate((h) => {
        Object.defineProperty(document, 'hidden', { value: h, configurable: true });
        Object.defineProperty(document, 'visibilityState', { value: h ? 'hidden' : 'visible', configurable: true });
        document.dispatchEvent(new Event('visibilitychange'));
      }, hidden);
    try {
      await page.waitForSelector('#list .item');
      await turn(true);
      const listings = app.sent('list_items').length;
      for (const text of ['fourth', 'fifth', 'sixth']) {
        await app.harness.copy_from('Notes', ['public.utf8-plain-text'], { 'public.utf8-plain-text': text });
      }
      await page.waitForTimeout(200);
      assert.equal(app.sent('list_items').length, listings, 'nothing is listed while hidden');
      assert.equal(await page.textContent('#list .item .preview'), 'third');

      await turn(false);
      await page.waitForFunction(() => document.querySelector('#list .item .preview').textContent === 'sixth');
      await page.waitForTimeout(200);
      assert.equal(app.sent('list_items').length, listings + 1, 'one listing on showing');
      assert.equal(await page.textContent('#count'), '6 items · 32 B');

      // Shown, every copy renders at once, and the timeline keeps only the last measure.
      for (const text of ['seventh', 'eighth']) {
        await app.harness.copy_from('Notes', ['public.utf8-plain-text'], { 'public.utf8-plain-text': text });
        await page.waitForFunction((t) => document.querySelector('#list .item .preview').textContent === t, text);
      }
      assert.equal(app.sent('list_items').length, listings + 3);
      assert.deepEqual(
        await page.evaluate(() => [performance.getEntriesByType('measure').length, performance.getEntriesByType('mark').length]),
        [1, 0],
      );
    } finally {
      await app.close();
    }
  });

  it('follows new copies of the open tab and shows a failed shortcut as a banner', async () => {
    const app = await app_with(three_texts);
    const { page } = app;
    try {
      await page.waitForSelector('#list .item');
      const listings = app.sent('list_items').length;
      app.emit('new-item', 'link');
      await page.waitForTimeout(200);
      assert.equal(app.sent('list_items').length, listings);
      app.emit('new-item', 'text');
      await page.waitForTimeout(200);
      assert.equal(app.sent('list_items').length, listings + 1);

      app.emit('summon-failed', 'i18n:{"key":"error.summon.taken","vars":{"error":"in use","shortcut":"Control+Backquote"}}');
      await page.waitForSelector('body > .banner.bad');
      assert.equal(await page.textContent('.banner'), 'Control+Backquote could not be set (in use). Another app may be using it.');
      assert.equal(await page.evaluate(() => document.body.firstElementChild.className), 'banner bad');
    } finally {
      await app.close();
    }
  });

  it('walks Escape through menu, skip list, search, other view and the window', async () => {
    const app = await app_with(three_texts);
    const { page } = app;
    try {
      await two_skips_one_refusal(app.harness);
      await page.reload();
      await page.waitForSelector('#skips:not([hidden])');
      await page.click('#skips');
      await page.waitForSelector('#skip-list:not([hidden])');
      // The language button's click does not reach the outside-click handling, so both stay open.
      await page.click('#lang-btn');
      assert.equal(await page.isVisible('#lang-menu'), true);
      assert.equal(await page.isVisible('#skip-list'), true);

      await page.keyboard.press('Escape');
      assert.equal(await page.isVisible('#lang-menu'), false);
      assert.equal(await page.isVisible('#skip-list'), true);
      await page.keyboard.press('Escape');
      assert.equal(await page.isVisible('#skip-list'), false);

      await page.fill('#search', 'thi');
      await page.waitForFunction(() => document.querySelector('#count').textContent === '1 match');
      await page.keyboard.press('Escape');
      assert.equal(await page.inputValue('#search'), '');
      await page.waitForFunction(() => document.querySelector('#count').textContent.startsWith('3 items'));

      await page.click('#help-btn');
      await page.waitForSelector('#help .faq');
      assert.equal(
        await page.textContent('#help .faq p'),
        'The clipboard holds one thing: copy something new and the last one is gone. Pastorium keeps it. Press \u2066Ctrl + `\u2069 anywhere and the last few hundred things you copied are there, sorted into four tabs: text, images, links and files.',
      );
      await page.keyboard.press('Escape');
      await page.waitForSelector('#list:not([hidden])');
      assert.equal(app.sent('hide_window').length, 0);
      await page.keyboard.press('Escape');
      await page.waitForTimeout(100);
      assert.equal(app.sent('hide_window').length, 1);

      // Ctrl+F from the help view lands in the search box; Ctrl+, toggles the settings view.
      await page.click('#help-btn');
      await page.keyboard.press('Control+f');
      assert.equal(await page.isVisible('#list'), true);
      assert.equal(await page.evaluate(() => document.activeElement.id), 'search');
      await page.keyboard.press('Control+Comma');
      await page.waitForSelector('#settings:not([hidden])');
      await page.keyboard.press('Control+Comma');
      await page.waitForSelector('#list:not([hidden])');
      assert.deepEqual(app.console_errors, []);
    } finally {
      await app.close();
    }
  });
});
