import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { open_seeded_app, privacy_history, solid_png, use_browser } from './support.mjs';

const shared = use_browser(before, after);
const now = Math.floor(Date.now() / 1000);

// Computed look of each entry of a list: the row's own rules and where its parts sit.
function entry_layout(root, selector) {
  return [...root.querySelectorAll(selector)].map((li) => {
      const style = getComputedStyle(li);
      const box = li.getBoundingClientRect();
      const parts = [...li.children].map((child) => {
        const rect = child.getBoundingClientRect();
        return { class: child.className, color: getComputedStyle(child).color, top: rect.top, left: rect.left, right: rect.right };
      });
      return {
        display: style.display,
        justify: style.justifyContent,
        gap: style.columnGap,
        padding: style.padding,
        border: `${style.borderBottomWidth} ${style.borderBottomStyle}`,
        border_color: style.borderBottomColor,
        box: { left: box.left, right: box.right },
        parts,
      };
    });
}

const css_colours = (page) =>
  page.evaluate(() => {
    const probe = document.createElement('span');
    document.body.append(probe);
    const colour = (name) => {
      probe.style.color = `var(${name})`;
      return getComputedStyle(probe).color;
    };
    const out = { ink: colour('--ink'), muted: colour('--muted'), line: colour('--line') };
    probe.remove();
    return out;
  });

describe('the privacy lists', () => {
  it('lays the skip list out as rows: spread apart, separated, names in the text colour', async () => {
    const app = await open_seeded_app(shared, []);
    const { page, harness } = app;
    try {
      await privacy_history(harness, { concealed: ['hunter2'], cards: ['4242 4242 4242 4242'] });
      await page.reload();
      await page.waitForSelector('#skips:not([hidden])');
      await page.click('#skips');
      await page.waitForSelector('#skip-list:not([hidden]) .skip-apps.refused li');
      const colours = await css_colours(page);

      const [skip] = await page.$eval('#skip-list', entry_layout, '.skip-apps:not(.refused) li');
      assert.deepEqual(
        { display: skip.display, justify: skip.justify, gap: skip.gap, padding: skip.padding, border: skip.border, border_color: skip.border_color },
        { display: 'flex', justify: 'space-between', gap: '12px', padding: '3px 0px', border: '1px solid', border_color: colours.line },
      );
      const [name, times] = skip.parts;
      assert.equal(name.color, colours.ink, 'the application name is in the text colour');
      assert.equal(times.color, colours.muted);
      assert.equal(name.top, times.top, 'name and count share one line');
      assert.ok(times.left - name.right >= 12, 'the count stands apart from the name');
      assert.ok(Math.abs(times.right - skip.box.right) < 1, 'the count sits at the end of the row');

      // A refused entry: the name on a line of its own, then the kind and the buttons.
      const [refused] = await page.$eval('#skip-list', entry_layout, '.skip-apps.refused li');
      const [app_name, kind, n, keep, never] = refused.parts;
      assert.equal(app_name.color, colours.ink);
      assert.ok(kind.top > app_name.top, 'the kind starts below the name');
      assert.ok(Math.abs(kind.left - refused.box.left) < 1, 'the kind starts the second line');
      assert.equal(kind.color, colours.muted);
      assert.ok(n.top === kind.top && n.left >= kind.right, 'the count follows the kind on its line');
      for (const part of [keep, never]) assert.ok(part.top > kind.top || part.left >= kind.right, `${part.class} follows the kind`);
      assert.equal(refused.border_color, colours.line);
    } finally {
      await app.close();
    }
  });

  it('lays the never-capture list out as rows with Remove at the end', async () => {
    const app = await open_seeded_app(shared, []);
    const { page, harness } = app;
    try {
      await harness.call('set_never_capture', { appName: 'Keychain Access', never: true });
      await harness.call('set_never_capture', { appName: 'Vault', never: true });
      await page.click('#settings-btn');
      await page.waitForSelector('#settings .never-list li .link-btn');
      const colours = await css_colours(page);
      const entries = await page.$eval('#settings', entry_layout, '.never-list li');
      assert.equal(entries.length, 2);
      for (const entry of entries) {
        assert.equal(entry.display, 'flex');
        assert.equal(entry.justify, 'space-between');
        assert.equal(entry.padding, '3px 0px');
        assert.equal(entry.border, '1px solid');
        const [name, remove] = entry.parts;
        assert.equal(name.color, colours.ink);
        assert.ok(Math.abs(remove.right - entry.box.right) < 1, 'Remove sits at the end of the row');
        assert.ok(remove.left - name.right >= 12);
      }
    } finally {
      await app.close();
    }
  });
});

describe('the summon-failed banner', () => {
  for (const viewport of [{ width: 440, height: 680 }, { width: 360, height: 480 }]) {
    it(`takes its room from the list and leaves the status bar in the window at ${viewport.width} x ${viewport.height}`, async () => {
      const rows = Array.from({ length: 30 }, (_, i) => ({ text: `copy ${i}`, created: now - i }));
      const app = await open_seeded_app(shared, rows, { viewport });
      const { page } = app;
      try {
        await page.waitForSelector('#list .item');
        const list_before = await page.$eval('#list', (n) => n.getBoundingClientRect().height);
        app.emit('summon-failed', 'i18n:{"key":"error.summon.taken","vars":{"error":"grabbed","shortcut":"Control+Backquote"}}');
        await page.waitForSelector('body > .banner.bad');
        const layout = await page.evaluate(() => {
          const rect = (s) => document.querySelector(s).getBoundingClientRect();
          return {
            window: window.innerHeight,
            banner: rect('.banner'),
            app_top: rect('#app').top,
            status_bottom: rect('#statusbar').bottom,
            list_height: rect('#list').height,
            text: document.querySelector('.banner').textContent,
          };
        });
        assert.equal(layout.text, 'Control+Backquote could not be set (grabbed). Another app may be using it.');
        assert.equal(layout.banner.top, 0);
        assert.ok(layout.app_top >= layout.banner.bottom - 0.5, 'the interface starts below the banner');
        assert.ok(layout.status_bottom <= layout.window + 0.5, `status bar ends at ${layout.status_bottom} in a ${layout.window} window`);
        assert.ok(Math.abs(list_before - layout.list_height - layout.banner.height) < 1, 'the list gave up the banner\'s height');
        await page.click('#clear-btn');
        assert.equal(await page.textContent('#clear-btn'), 'Click again to clear');
      } finally {
        await app.close();
      }
    });
  }
});

describe('picture previews', () => {
  it('keep their shape inside the 160 by 56 box and are never blown up', async () => {
    const pictures = [
      [480, 115],
      [16, 16],
      [40, 600],
      [1000, 56],
    ];
    const rows = pictures.map(([w, h], i) => ({
      category: 'image',
      data: solid_png(w, h),
      text: `Image ${w}×${h}`,
      created: now - 10 + i,
    }));
    const app = await open_seeded_app(shared, rows);
    const { page } = app;
    try {
      await page.click('#tabs .tab[data-cat="image"]');
      await page.waitForFunction((n) => {
        const images = [...document.querySelectorAll('#list .preview img')];
        return images.length === n && images.every((img) => img.complete && img.naturalWidth > 0);
      }, pictures.length);
      const drawn = await page.$$eval('#list .item', (items) =>
        items.map((item) => {
          const img = item.querySelector('.preview img');
          const rect = img.getBoundingClientRect();
          return { alt: img.alt, w: rect.width, h: rect.height, nw: img.naturalWidth, nh: img.naturalHeight, row: item.getBoundingClientRect().height };
        }),
      );
      for (const picture of drawn) {
        const [w, h] = picture.alt.slice('Image '.length).split('×').map(Number);
        assert.ok(picture.w <= 160.5 && picture.h <= 56.5, `${picture.alt} fits the box: ${picture.w} x ${picture.h}`);
        assert.ok(picture.w <= picture.nw + 0.5 && picture.h <= picture.nh + 0.5, `${picture.alt} is not drawn larger than its preview`);
        // The drawn shape is the picture's own: compare the ratio to a pixel's worth of rounding.
        const tolerance = Math.max(1 / picture.h, 1 / picture.w) * (w / h) + 0.01;
        assert.ok(Math.abs(picture.w / picture.h - w / h) <= tolerance, `${picture.alt} drawn ${picture.w} x ${picture.h}`);
      }
      const icon = drawn.find((p) => p.alt === 'Image 16×16');
      assert.deepEqual([icon.w, icon.h], [16, 16]);
      // Every picture row keeps the same height, whatever the picture's shape.
      assert.equal(new Set(drawn.map((p) => p.row)).size, 1);
    } finally {
      await app.close();
    }
  });
});

describe('the document head', () => {
  it('holds the character set, viewport, title, script and style sheet, in that order and nothing else', async () => {
    const app = await open_seeded_app(shared, []);
    try {
      const head = await app.page.$$eval('head > *', (nodes) =>
        nodes.map((n) => [n.tagName.toLowerCase(), n.getAttribute('charset') ?? n.getAttribute('name') ?? n.getAttribute('type') ?? n.getAttribute('rel') ?? n.textContent]),
      );
      assert.deepEqual(head, [
        ['meta', 'UTF-8'],
        ['meta', 'viewport'],
        ['title', 'Pastorium'],
        ['script', 'module'],
        ['link', 'stylesheet'],
      ]);
      assert.deepEqual(app.console_errors, []);
    } finally {
      await app.close();
    }
  });
});
