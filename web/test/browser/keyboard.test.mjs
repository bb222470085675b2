import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { open_seeded_app, privacy_history, use_browser } from './support.mjs';

const shared = use_browser(before, after);
const now = Math.floor(Date.now() / 1000);

const three_texts = [
  { text: 'first', created: now - 30 },
  { text: 'second', created: now - 20 },
  { text: 'third', created: now - 10 },
];

// What has the focus, told in the page's own terms: a row control as "<preview> <action>".
const focused = (page) =>
  page.evaluate(() => {
    const active = document.activeElement;
    const row = active?.closest?.('#list .item');
    if (row) return `${row.querySelector('.preview').textContent} ${active.dataset.action}`;
    if (active?.classList.contains('lang-option')) return `option ${active.textContent}`;
    return active?.id || active?.className || active?.tagName;
  });

// The focused control is drawn: it has a size and nothing clips it away.
const focused_is_visible = (page) =>
  page.evaluate(() => {
    const rect = document.activeElement.getBoundingClientRect();
    return rect.width > 4 && rect.height > 4 && getComputedStyle(document.activeElement).visibility === 'visible';
  });

const list_texts = async (app, category = 'text') =>
  (await app.harness.call('list_items', { category, limit: 100, offset: 0 })).ok.map((item) => item.preview);

describe('keyboard only', () => {
  it('reaches every row action with Tab and pastes, copies and deletes a copy', async () => {
    const app = await open_seeded_app(shared, three_texts);
    const { page } = app;
    try {
      await page.waitForSelector('#list .item');
      await page.mouse.move(1, 1);
      await page.keyboard.press('Control+f');
      const order = [];
      for (let i = 0; i < 7; i++) {
        await page.keyboard.press('Tab');
        order.push(await focused(page));
        if (order.at(-1).startsWith('third ')) assert.ok(await focused_is_visible(page), `${order.at(-1)} is drawn while focused`);
      }
      assert.deepEqual(order, [
        'search-all', 'third paste', 'third copy', 'third delete', 'third pin', 'second paste', 'second copy',
      ]);
      // The row holding the focus shows its actions; the others keep them out of sight.
      assert.equal(await page.locator('#list .item', { hasText: 'second' }).locator('.actions button').first().isVisible(), true);
      const hidden_width = await page.locator('#list .item', { hasText: 'third' }).locator('.actions').evaluate((n) => n.getBoundingClientRect().width);
      assert.ok(hidden_width <= 1, 'a row without the pointer or the focus keeps its actions hidden');

      await page.keyboard.press('Enter');
      await page.waitForSelector('#toast:not([hidden])');
      assert.equal(await page.textContent('#toast'), 'Copied to the clipboard.');
      assert.deepEqual((await app.harness.request({ read_pasteboard: true })).ok.strings['public.utf8-plain-text'], 'second');

      await page.keyboard.press('Shift+Tab');
      assert.equal(await focused(page), 'second paste');
      await page.keyboard.press('Enter');
      for (let i = 0; i < 50 && app.sent('paste_item').length === 0; i++) await page.waitForTimeout(20);
      assert.deepEqual(app.sent('paste_item').map((c) => c.args), [{ id: 2 }]);

      // Delete: the focus stays on Delete, now of the row that took the deleted one's place.
      await page.keyboard.press('Tab');
      await page.keyboard.press('Tab');
      assert.equal(await focused(page), 'second delete');
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => document.querySelectorAll('#list .item').length === 2);
      assert.deepEqual(await list_texts(app), ['third', 'first']);
      assert.equal(await focused(page), 'first delete');
      assert.ok(await focused_is_visible(page));
      assert.deepEqual(app.console_errors, []);
    } finally {
      await app.close();
    }
  });

  it('keeps the focus on the pin button while the pinned copy moves', async () => {
    const app = await open_seeded_app(shared, three_texts);
    const { page } = app;
    try {
      await page.waitForSelector('#list .item');
      await page.locator('#list .item', { hasText: 'first' }).locator('.pin-btn').focus();
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => document.querySelector('#list .item')?.classList.contains('pinned'));
      assert.equal(await page.textContent('#list .item .preview'), 'first');
      assert.equal(await focused(page), 'first pin');
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => !document.querySelector('#list .item.pinned'));
      assert.equal(await focused(page), 'first pin');
      assert.deepEqual(await page.$$eval('#list .preview', (n) => n.map((p) => p.textContent)), ['third', 'second', 'first']);
    } finally {
      await app.close();
    }
  });

  it('returns the focus to the rule line when the editor closes', async () => {
    const app = await open_seeded_app(shared, three_texts);
    const { page } = app;
    try {
      await page.focus('#tab-rule .rule-line');
      await page.keyboard.press('Enter');
      await page.waitForSelector('#tab-rule .rule-edit');
      await page.keyboard.press('Escape');
      await page.waitForSelector('#tab-rule .rule-line');
      assert.equal(await focused(page), 'rule-line');

      await page.keyboard.press('Enter');
      await page.waitForSelector('#tab-rule .rule-edit');
      await page.keyboard.press('Control+a');
      await page.keyboard.type('50');
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => document.querySelector('#tab-rule .rule-text')?.textContent.startsWith('50 items'));
      assert.equal(await focused(page), 'rule-line');
      assert.equal(app.sent('hide_window').length, 0);
    } finally {
      await app.close();
    }
  });

  it('moves through the language menu with the menu keys', async () => {
    const app = await open_seeded_app(shared, three_texts);
    const { page } = app;
    try {
      await page.focus('#lang-btn');
      await page.keyboard.press('Enter');
      await page.waitForSelector('#lang-menu:not([hidden])');
      const steps = [];
      for (const key of ['ArrowDown', 'ArrowDown', 'ArrowUp', 'End', 'ArrowDown', 'Home', 'ArrowUp']) {
        await page.keyboard.press(key);
        steps.push(await focused(page));
      }
      assert.deepEqual(steps, [
        'option English', 'option العربية', 'option English', 'option Français', 'option Follow system (English)',
        'option Follow system (English)', 'option Français',
      ]);

      await page.keyboard.press('Escape');
      assert.equal(await page.isVisible('#lang-menu'), false);
      assert.equal(await focused(page), 'lang-btn');
      assert.equal(await page.getAttribute('#lang-btn', 'aria-expanded'), 'false');
      assert.equal(app.sent('hide_window').length, 0);

      // Tab leaves the menu closed behind it instead of walking through the options.
      await page.keyboard.press('Enter');
      await page.waitForSelector('#lang-menu:not([hidden])');
      await page.keyboard.press('Tab');
      assert.equal(await page.isVisible('#lang-menu'), false);
      assert.equal(await page.evaluate(() => document.querySelector('#lang-menu').contains(document.activeElement)), false);
      assert.notEqual(await focused(page), 'BODY');

      await page.focus('#lang-btn');
      await page.keyboard.press('Enter');
      await page.keyboard.press('ArrowDown');
      await page.keyboard.press('ArrowDown');
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => document.documentElement.lang === 'ar');
      assert.equal(await focused(page), 'lang-btn');
    } finally {
      await app.close();
    }
  });

  it('opens the skip list into the focus and closes it back to its button', async () => {
    const app = await open_seeded_app(shared, []);
    const { page, harness } = app;
    try {
      await privacy_history(harness, { cards: ['4242 4242 4242 4242'] });
      await page.waitForSelector('#skips:not([hidden])');
      await page.focus('#skips');
      await page.keyboard.press('Enter');
      await page.waitForSelector('#skip-list:not([hidden])');
      await page.keyboard.press('Tab');
      assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Keep ones like this');
      await page.keyboard.press('Escape');
      assert.equal(await page.isVisible('#skip-list'), false);
      assert.equal(await focused(page), 'skips');
    } finally {
      await app.close();
    }
  });

  it('keeps the focus on the language select while the settings view changes language', async () => {
    const app = await open_seeded_app(shared, []);
    const { page } = app;
    try {
      await page.click('#settings-btn');
      await page.waitForSelector('#settings .set-actions');
      await page.focus('#language-select');
      await page.selectOption('#language-select', 'fr');
      await page.waitForFunction(() => document.querySelector('#settings h2')?.textContent === 'Ce que garde chaque onglet');
      await page.waitForSelector('#settings .set-actions');
      assert.equal(await focused(page), 'language-select');
      assert.equal(await page.inputValue('#language-select'), 'fr');
    } finally {
      await app.close();
    }
  });

  it('adds a never-capture name with Enter', async () => {
    const app = await open_seeded_app(shared, []);
    const { page } = app;
    try {
      await page.click('#settings-btn');
      await page.waitForSelector('#settings .never-list');
      await page.focus('#settings input[type="text"]');
      await page.keyboard.type('Vault');
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => document.querySelector('#settings .never-list li span')?.textContent === 'Vault');
      assert.deepEqual((await app.harness.call('get_never_capture')).ok, ['Vault']);
      assert.equal(await page.inputValue('#settings input[type="text"]'), '');
      assert.equal(await page.textContent('#toast'), 'Nothing copied from Vault will be kept. Undo it in Settings.');
      // Enter in an empty box says what is missing, as Add does.
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => document.querySelector('#toast').textContent === "Type an app's name first, then press Add.");
      assert.equal(app.sent('set_never_capture').length, 1);
    } finally {
      await app.close();
    }
  });
});
