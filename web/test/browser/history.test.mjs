import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { open_app, open_seeded_app, seed_items, solid_png, temp_data_dir, use_browser } from './support.mjs';

const shared = use_browser(before, after);
const now = Math.floor(Date.now() / 1000);

const row_texts = (page) => page.$$eval('#list .item .preview', (nodes) => nodes.map((n) => n.textContent));

const seeded_app = (rows, options) => open_seeded_app(shared, rows, options);

const basic_rows = [
  { text: 'alpha one', created: now - 300 },
  { text: 'beta two', created: now - 200 },
  { text: 'gamma alpha', created: now - 100, pinned: true },
  { category: 'link', text: 'https://example.org/alpha', created: now - 50 },
];

describe('history view', () => {
  it('lists the open tab pinned first, then newest first, and switches tabs', async () => {
    const app = await seeded_app(basic_rows);
    const { page } = app;
    try {
      await page.waitForSelector('#list .item');
      assert.deepEqual(await row_texts(page), ['gamma alpha', 'beta two', 'alpha one']);
      assert.equal(await page.textContent('#count'), '3 items · 28 B');
      assert.equal(await page.getAttribute('#list .item:first-child', 'class'), 'item pinned');
      assert.equal(await page.textContent('#list .item:nth-child(2) .meta'), '3m · 8 B');
      assert.equal(await page.textContent('#tab-rule .rule-text'), '200 items · no time limit · survives restart');

      await page.click('#tabs .tab[data-cat="link"]');
      await page.waitForFunction(() => document.querySelector('#list .preview')?.textContent.startsWith('https://'));
      assert.equal(await page.getAttribute('#tabs .tab[data-cat="link"]', 'class'), 'tab active');
      assert.equal(await page.textContent('#count'), '1 item · 25 B');

      // An empty tab in a history that has copies elsewhere offers no samples.
      await page.click('#tabs .tab[data-cat="image"]');
      await page.waitForSelector('#list .empty');
      assert.equal(await page.textContent('#list .empty'), 'Nothing here yet. Copy something and it shows up in this tab.');
      // The offer is decided before the empty list is drawn.
      assert.equal(await page.$('#list .try-it'), null);
      assert.equal(await page.textContent('#count'), '');
      assert.deepEqual(app.console_errors, []);
    } finally {
      await app.close();
    }
  });

  it('asks for the tab totals once per refresh, after the list', async () => {
    const app = await seeded_app(basic_rows);
    const { page } = app;
    try {
      await page.waitForSelector('#tab-rule .rule-line');
      await page.waitForFunction(() => document.querySelector('#count').textContent !== '');
      const refresh = () => app.calls.filter((call) => call.cmd === 'list_items' || call.cmd === 'counts');
      assert.deepEqual(refresh().map((call) => call.cmd), ['list_items', 'counts']);

      await page.click('#tabs .tab[data-cat="link"]');
      await page.waitForFunction(() => document.querySelector('#count').textContent === '1 item · 25 B');
      await page.waitForSelector('#tab-rule .rule-line');
      assert.deepEqual(refresh().map((call) => [call.cmd, call.args.category]), [
        ['list_items', 'text'], ['counts', 'text'], ['list_items', 'link'], ['counts', 'link'],
      ]);
    } finally {
      await app.close();
    }
  });

  it('offers Try it when all four tabs are empty', async () => {
    const app = await open_app(shared.browser, shared.server);
    try {
      await app.goto();
      await app.page.waitForSelector('#list .empty .try-it button.primary');
      await app.page.click('#list .try-it button');
      await app.page.waitForSelector('#toast:not([hidden])');
      assert.equal(await app.page.textContent('#toast'), 'Samples added. Look in each tab.');
      assert.equal(app.sent('try_samples').length, 1);
    } finally {
      await app.close();
    }
  });

  it('draws an empty history and its Try it in one step, and shows the page only with both', async () => {
    const app = await open_app(shared.browser, shared.server);
    const { page } = app;
    try {
      // What the list showed after every change of the page, from its first.
      await page.addInitScript(() => {
        window.__empty_lists = [];
        new MutationObserver(() => {
          const empty = document.querySelector('#list .empty');
          if (!empty) return;
          window.__empty_lists.push({
            shown: !document.documentElement.classList.contains('starting'),
            try_it: !!empty.querySelector('.try-it button'),
          });
        }).observe(document, { subtree: true, childList: true, attributes: true });
      });
      await app.goto();
      await page.waitForSelector('#list .empty .try-it');
      await page.waitForFunction(() => !document.documentElement.classList.contains('starting'));

      // A copy comes and is deleted: the empty list comes back with its offer.
      await app.harness.copy_from('Notes', ['public.utf8-plain-text'], { 'public.utf8-plain-text': 'one copy' });
      await page.waitForSelector('#list .item');
      await page.hover('#list .item');
      await page.click('#list .item button[data-action="delete"]');
      await page.waitForSelector('#list .empty .try-it');
      const seen = await page.evaluate(() => window.__empty_lists);
      assert.ok(seen.some(({ shown }) => shown));
      assert.deepEqual(seen.filter(({ try_it }) => !try_it), []);
    } finally {
      await app.close();
    }
  });

  it('searches the open tab after a 120 ms pause, then every tab', async () => {
    const app = await seeded_app(basic_rows);
    const { page } = app;
    try {
      await page.waitForSelector('#list .item');
      // Five keystrokes faster than the search delay make one search.
      await page.focus('#search');
      await page.evaluate(() => {
        const box = document.querySelector('#search');
        for (const value of ['a', 'al', 'alp', 'alph', 'alpha']) {
          box.value = value;
          box.dispatchEvent(new Event('input', { bubbles: true }));
        }
      });
      await page.waitForFunction(() => document.querySelector('#count').textContent === '2 matches');
      const searches = app.sent('search_items');
      assert.equal(searches.length, 1, 'one search per pause in typing');
      assert.deepEqual(searches[0].args, { category: 'text', query: 'alpha', limit: 100 });
      assert.equal(await page.$('#list .hit-tab'), null);

      await page.click('#search-all-label');
      await page.waitForFunction(() => document.querySelector('#count').textContent === '3 matches');
      assert.deepEqual(app.sent('search_items').at(-1).args, { category: null, query: 'alpha', limit: 100 });
      assert.deepEqual(await page.$$eval('#list .hit-tab', (n) => n.map((x) => x.textContent)).then((t) => t.sort()), ['Links', 'Text', 'Text']);
      assert.equal(await page.getAttribute('#search', 'placeholder'), 'Search all tabs');
      assert.equal(await page.evaluate(() => document.activeElement.id), 'search');

      await page.fill('#search', 'zzz');
      await page.waitForFunction(() => document.querySelector('#list .empty'));
      assert.equal(await page.textContent('#list .empty'), 'Nothing in any tab contains “zzz”.');
      await page.click('#search-all-label');
      await page.waitForFunction(() => document.querySelector('#list .empty')?.textContent.startsWith('Nothing in this tab'));
    } finally {
      await app.close();
    }
  });

  it('sends no search when two letters are typed and deleted within 120 ms', async () => {
    const app = await seeded_app(basic_rows);
    const { page } = app;
    try {
      await page.waitForSelector('#list .item');
      const listings = app.sent('list_items').length;
      // Four keystrokes within one task: well inside the 120 ms window.
      await page.evaluate(() => {
        const box = document.querySelector('#search');
        for (const value of ['a', 'ab', 'a', '']) {
          box.value = value;
          box.dispatchEvent(new Event('input', { bubbles: true }));
        }
      });
      await page.waitForTimeout(400);
      assert.equal(app.sent('search_items').length, 0);
      assert.equal(app.sent('list_items').length, listings + 1);
    } finally {
      await app.close();
    }
  });

  it('pins, deletes and clears with a second click', async () => {
    const app = await seeded_app(basic_rows);
    const { page } = app;
    try {
      await page.waitForSelector('#list .item');
      // Pin "alpha one" (the last row): it moves up among the pinned.
      const last = page.locator('#list .item').nth(2);
      await last.locator('.pin-btn').click();
      await page.waitForFunction(() => document.querySelectorAll('#list .item.pinned').length === 2);
      assert.deepEqual(await row_texts(page), ['gamma alpha', 'alpha one', 'beta two']);

      // Delete "beta two"; the row actions show under the pointer only.
      const beta = page.locator('#list .item', { hasText: 'beta two' });
      await page.mouse.move(1, 1);
      assert.equal(await beta.locator('.actions').isVisible(), false);
      await beta.hover();
      await beta.locator('.actions button[title="Delete this copy"]').click();
      await page.waitForFunction(() => document.querySelectorAll('#list .item').length === 2);

      // Unpin "alpha one" again so that clearing has something to remove.
      await page.locator('#list .item', { hasText: 'alpha one' }).locator('.pin-btn').click();
      await page.waitForFunction(() => document.querySelectorAll('#list .item.pinned').length === 1);

      await page.click('#clear-btn');
      assert.equal(await page.textContent('#clear-btn'), 'Click again to clear');
      assert.equal(await page.getAttribute('#clear-btn', 'class'), 'armed');
      assert.equal(app.sent('clear_category').length, 0);
      await page.click('#clear-btn');
      await page.waitForFunction(() => document.querySelectorAll('#list .item').length === 1);
      assert.deepEqual(await row_texts(page), ['gamma alpha']);
      assert.equal(await page.textContent('#toast'), 'Unpinned copies cleared from Text. Pinned copies stayed.');
      assert.equal(await page.textContent('#clear-btn'), 'Clear unpinned');

      // Arming for one tab and clicking in another only arms again.
      await page.click('#clear-btn');
      await page.click('#tabs .tab[data-cat="link"]');
      await page.click('#clear-btn');
      assert.equal(app.sent('clear_category').length, 1);
      assert.equal(await page.textContent('#clear-btn'), 'Click again to clear');
    } finally {
      await app.close();
    }
  });

  it('shows a rejected command in the toast, translated when it is a message key', async () => {
    const app = await seeded_app(basic_rows);
    const { page } = app;
    try {
      await page.waitForSelector('#list .item');
      app.fake.reject.copy_item = 'i18n:{"key":"error.copy.clipboard","vars":{}}';
      const row = page.locator('#list .item').first();
      await row.hover();
      await row.locator('.actions button', { hasText: 'Copy' }).click();
      await page.waitForSelector('#toast.bad:not([hidden])');
      assert.equal(await page.textContent('#toast'), 'Could not open the clipboard. Try again in a moment.');
    } finally {
      await app.close();
    }
  });

  it('keeps the rows drawn when a copy arrives: one new row on top, no picture asked for again', async () => {
    const rows = [0, 1, 2].map((i) => ({ category: 'image', data: solid_png(20 + i, 20), text: `Image ${i}`, created: now - 600 + i }));
    const app = await seeded_app(rows);
    const { page } = app;
    try {
      await page.click('#tabs .tab[data-cat="image"]');
      await page.waitForFunction(() => [...document.querySelectorAll('#list .preview img')].filter((img) => img.complete && img.naturalWidth > 0).length === 3);
      await page.focus('#list .item:nth-child(2) .pin-btn');
      await page.evaluate(() => document.querySelectorAll('#list .item').forEach((row, i) => { row.dataset.drawnBefore = String(i); }));
      const asked_before = app.sent('get_image').length;

      const png = solid_png(30, 10).toString('base64');
      await app.harness.request({ pasteboard: { types: ['public.png'], data: { 'public.png': png }, front: 'Paint' } });
      await app.harness.request({ settle: true });
      await page.waitForFunction(() => document.querySelectorAll('#list .item').length === 4);
      await page.waitForFunction(() => document.querySelector('#list .item:first-child img')?.naturalWidth > 0);

      assert.deepEqual(await page.$$eval('#list .item', (items) => items.map((row) => row.dataset.drawnBefore ?? 'new')), ['new', '0', '1', '2']);
      assert.equal(app.sent('get_image').length, asked_before + 1);
      // The keyboard stays on the control it was on.
      assert.equal(await page.evaluate(() => document.activeElement.closest('.item').dataset.drawnBefore), '1');
      // A row whose copy changed is drawn anew: pinned, it moves up with its star.
      await page.locator('#list .item').nth(3).locator('.pin-btn').click();
      await page.waitForFunction(() => document.querySelector('#list .item:first-child').classList.contains('pinned'));
      assert.equal(await page.$eval('#list .item:first-child', (row) => row.dataset.drawnBefore ?? 'new'), 'new');
      assert.equal(await page.textContent('#list .item:first-child .pin-btn'), '★');
      assert.deepEqual(app.console_errors, []);
    } finally {
      await app.close();
    }
  });

  it('renders a full page of 100 rows', async () => {
    const rows = Array.from({ length: 150 }, (_, i) => ({ text: `copy number ${i} ${'x'.repeat(i % 40)}`, created: now - i * 7 }));
    const data_dir = temp_data_dir();
    await seed_items(data_dir, rows);
    const app = await open_app(shared.browser, shared.server, { data_dir });
    const { page } = app;
    try {
      await app.goto();
      await page.waitForFunction(() => document.querySelectorAll('#list .item').length === 100);
      // The page measures building the rows of each list answer; take the full page just rendered.
      const ms = await page.evaluate(async () => {
        performance.clearMeasures('pastorium.render-list');
        const list = document.querySelector('#list');
        list.replaceChildren();
        document.querySelector('#tabs .tab[data-cat="text"]').click();
        while (list.querySelectorAll('.item').length !== 100) await new Promise((resolve) => setTimeout(resolve, 5));
        return performance.getEntriesByName('pastorium.render-list').at(-1).duration;
      });
      console.log(`render of 100 rows after the list answers: ${ms.toFixed(1)} ms`);
      assert.match(await page.textContent('#count'), /^150 items · [\d.]+ KB$/);
    } finally {
      await app.close();
    }
  });
});
