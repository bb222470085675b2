import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { open_seeded_app, privacy_history, use_browser } from './support.mjs';

const shared = use_browser(before, after);
const now = Math.floor(Date.now() / 1000);

const rows = [
  { text: 'Invoice #2231 — due 30 days', created: now - 90000 },
  { text: 'git rebase -i HEAD~3', created: now - 4000, pinned: true },
  { category: 'link', text: 'https://example.org/articles/clipboard-history', created: now - 600 },
  { text: 'The quick brown fox jumps over the lazy dog, and keeps running far beyond the edge of this window', created: now - 40 },
];

// Runs in the page: every shown control and label that is not whole. A control is whole when
// its text fits its own box and no clipping ancestor or window edge cuts the box. The bars
// outside the scrolling views must also be whole from top to bottom.
function clipped_controls() {
  const problems = [];
  const name = (node) =>
    `${node.tagName.toLowerCase()}${node.id ? `#${node.id}` : ''}${node.className && typeof node.className === 'string' ? `.${node.className.trim().split(/\s+/).join('.')}` : ''} "${(node.value || node.placeholder || node.textContent || '').trim().slice(0, 30)}"`;
  const text_width = (node, text) => {
    const probe = document.createElement('span');
    probe.style.cssText = 'position:absolute;visibility:hidden;white-space:pre;';
    probe.style.font = getComputedStyle(node).font;
    probe.textContent = text;
    node.parentElement.append(probe);
    const width = probe.offsetWidth;
    probe.remove();
    return width;
  };
  const selector = 'button, input, select, label, #count, .rule-text, .rule-reason, .skip-app, .skip-n, .skip-kind, .meta, .hit-tab, h2, h3, #pause-bar span';
  for (const node of document.querySelectorAll(selector)) {
    if (!node.checkVisibility()) continue;
    const rect = node.getBoundingClientRect();
    if (rect.width <= 1 || rect.height <= 1) continue; // spoken captions, drawn nowhere
    let hidden_on_purpose = false;
    let in_scrolling_view = false;
    let in_tab_row = false;
    for (let up = node.parentElement; up && !in_tab_row; up = up.parentElement) {
      const style = getComputedStyle(up);
      const box = up.getBoundingClientRect();
      if (['list', 'settings', 'help', 'skip-list', 'lang-menu'].includes(up.id)) in_scrolling_view = true;
      if (style.overflowX === 'visible' && style.overflowY === 'visible') continue;
      if (box.width === 0 || box.height === 0) {
        hidden_on_purpose = true; // the row actions out of sight
        break;
      }
      if (up.id === 'tabs') {
        if (rect.left < box.left - 0.5 || rect.right > box.right + 0.5) problems.push(`${name(node)} cut by the tab row`);
        in_tab_row = true;
        continue;
      }
      if (up.id === 'app') continue; // it scrolls as a whole only when nothing else helps
      if (rect.left < box.left - 0.5 || rect.right > box.right + 0.5) problems.push(`${name(node)} cut by ${name(up)}`);
    }
    if (hidden_on_purpose) continue;
    if (!in_tab_row && (rect.left < -0.5 || rect.right > innerWidth + 0.5)) problems.push(`${name(node)} outside the window`);
    if (!in_scrolling_view && (rect.top < -0.5 || rect.bottom > innerHeight + 0.5)) {
      // The interface may scroll as a whole; then the bar must come whole into view.
      node.scrollIntoView({ block: 'nearest' });
      const seen = node.getBoundingClientRect();
      if (seen.top < -0.5 || seen.bottom > innerHeight + 0.5) problems.push(`${name(node)} out of the window`);
    }
    if (node.type === 'checkbox' || node.type === 'radio') continue;
    if (node.scrollWidth > node.clientWidth + 1) problems.push(`${name(node)} overflows its box`);
    const style = getComputedStyle(node);
    const padding = parseFloat(style.paddingLeft) + parseFloat(style.paddingRight);
    let shown = null;
    let allowance = 0; // room the control keeps for itself: the select's arrow
    if (node.tagName === 'SELECT') [shown, allowance] = [node.selectedOptions[0]?.textContent ?? '', 16];
    else if (node.tagName === 'INPUT' && node.value === '' && node.placeholder && getComputedStyle(node, '::placeholder').color !== 'rgba(0, 0, 0, 0)')
      [shown, allowance] = [node.placeholder, 0];
    if (shown !== null && text_width(node, shown) + padding + allowance > node.clientWidth + 0.5) problems.push(`${name(node)} cuts "${shown}"`);
  }
  return problems;
}

const sizes = [
  { viewport: { width: 360, height: 480 }, zoom: 1 },
  { viewport: { width: 360, height: 480 }, zoom: 1.2 },
  { viewport: { width: 360, height: 480 }, zoom: 1.5 },
  { viewport: { width: 440, height: 680 }, zoom: 1 },
  { viewport: { width: 440, height: 680 }, zoom: 1.5 },
  { viewport: { width: 440, height: 680 }, zoom: 0.8 },
];

describe('every text size', () => {
  for (const locale of ['en-US', 'ar-EG']) {
    it(`leaves every control whole in ${locale} at 360 x 480 and up`, async () => {
      const app = await open_seeded_app(shared, rows, { locale });
      const { page } = app;
      try {
        // Both privacy texts in the status bar, with counts above one.
        await privacy_history(app.harness, {
          concealed: ['one', 'two', 'three'],
          cards: ['4242 4242 4242 4242', '4000 0566 5566 5556', '5555 5555 5555 4444'],
        });
        const found = [];
        const look = async (where) => {
          for (const problem of await page.evaluate(clipped_controls)) found.push(`${where}: ${problem}`);
        };
        for (const { viewport, zoom } of sizes) {
          const at = `${viewport.width} x ${viewport.height} at ${zoom * 100}%`;
          await page.setViewportSize(viewport);
          await page.evaluate((factor) => localStorage.setItem('pastorium.zoom', factor), String(zoom));
          await page.reload();
          await page.waitForSelector('#list .item');
          await page.waitForSelector('#skips:not([hidden])');
          await page.waitForFunction(() => document.querySelector('#skips').textContent.includes('·'));
          app.emit('pause', now + 3600);
          await page.waitForSelector('#pause-bar:not([hidden])');
          // One row under the keyboard, so that its actions are shown too.
          await page.locator('#list .item .pin-btn').first().focus();
          await look(`${at}, list`);

          await page.click('#skips');
          await page.waitForSelector('#skip-list:not([hidden])');
          await look(`${at}, skip list`);
          await page.keyboard.press('Escape');

          await page.click('#lang-btn');
          await look(`${at}, language menu`);
          await page.keyboard.press('Escape');

          await page.click('#settings-btn');
          await page.waitForSelector('#settings .set-actions');
          await page.waitForSelector('#settings .never-list');
          await look(`${at}, settings`);

          await page.click('#help-btn');
          await page.waitForSelector('#help .faq');
          await look(`${at}, help`);
          app.emit('pause', 0);
        }
        assert.deepEqual(found, []);
      } finally {
        await app.close();
      }
    });
  }
});

// Runs in the page: what of the top bar is not whole in the window without scrolling: each of
// the four tabs and three panel buttons must lie inside the window and inside the tab row's
// visible box, and the tab row must not need to scroll. In the list view, the interface
// must not scroll as a page either.
function topbar_problems() {
  const problems = [];
  // The root fills the window; its box is in the same units as the others under any zoom.
  const page = document.documentElement.getBoundingClientRect();
  const tabs = document.querySelector('#tabs');
  const row = tabs.getBoundingClientRect();
  if (tabs.scrollWidth > tabs.clientWidth + 1) problems.push(`the tab row scrolls (${tabs.scrollWidth} in ${tabs.clientWidth})`);
  for (const node of document.querySelectorAll('#tabs .tab, #topbar > .panel-tab')) {
    const box = node.getBoundingClientRect();
    const name = node.dataset.cat ?? node.id;
    if (box.width < 1 || !node.checkVisibility()) problems.push(`${name} not shown`);
    if (box.left < -0.5 || box.right > page.right + 0.5 || box.top < -0.5 || box.bottom > page.bottom + 0.5)
      problems.push(`${name} outside the window`);
    if (node.closest('#tabs') && (box.left < row.left - 0.5 || box.right > row.right + 0.5)) problems.push(`${name} cut by the tab row`);
    if (node.scrollWidth > node.clientWidth + 1) problems.push(`${name} cuts its text`);
  }
  const app = document.querySelector('#app');
  if (!document.querySelector('#list').hidden && app.scrollHeight > app.clientHeight + 1)
    problems.push(`the list view scrolls as a page (${app.scrollHeight - app.clientHeight} beyond the window)`);
  return problems;
}

// The large-text cases as the page sees them: GDK_DPI_SCALE=1.5 makes WebKitGTK zoom the page
// by 1.5, so the default 440 x 680 window is 293 x 453 CSS pixels and the minimum one 240 x
// 320; the page's own text size zooms the root element instead.
const narrow_cases = [
  { label: 'the default window, 440 x 680', viewport: { width: 440, height: 680 }, zoom: 1 },
  { label: 'the minimum window, 360 x 480', viewport: { width: 360, height: 480 }, zoom: 1 },
  { label: '440 x 680 at the page\'s 150 % text', viewport: { width: 440, height: 680 }, zoom: 1.5 },
  { label: '440 x 680 at GDK_DPI_SCALE=1.5', viewport: { width: 293, height: 453 }, zoom: 1 },
  { label: '360 x 480 at the page\'s 150 % text', viewport: { width: 360, height: 480 }, zoom: 1.5 },
  { label: '360 x 480 at GDK_DPI_SCALE=1.5', viewport: { width: 240, height: 320 }, zoom: 1 },
];

describe('narrow windows and large text', () => {
  for (const locale of ['en-US', 'ar-EG', 'es-ES', 'fr-FR']) {
    it(`keeps all four tabs and the three buttons in view, and scrolls only the settings content, in ${locale}`, async () => {
      const app = await open_seeded_app(shared, rows, { locale });
      const { page } = app;
      try {
        const found = [];
        for (const { label, viewport, zoom } of narrow_cases) {
          await page.setViewportSize(viewport);
          await page.evaluate((factor) => localStorage.setItem('pastorium.zoom', factor), String(zoom));
          await page.reload();
          await page.waitForSelector('#list .item');
          for (const problem of await page.evaluate(topbar_problems)) found.push(`${label}, list: ${problem}`);
          // Choosing any tab leaves every tab in view.
          for (const tab of ['file', 'link', 'image', 'text']) {
            await page.click(`#tabs .tab[data-cat="${tab}"]`);
            for (const problem of await page.evaluate(topbar_problems)) found.push(`${label}, the ${tab} tab: ${problem}`);
          }

          await page.click('#settings-btn');
          await page.waitForSelector('#settings .set-actions');
          await page.waitForSelector('#settings .never-list');
          await page.waitForSelector('#settings .update');
          // The user scrolls down with the wheel well past the end of the settings.
          const middle = await page.$eval('#settings', (n) => {
            const box = n.getBoundingClientRect();
            return { x: box.left + box.width / 2, y: box.top + box.height / 2 };
          });
          await page.mouse.move(middle.x, middle.y);
          for (let i = 0; i < 30; i++) await page.mouse.wheel(0, 400);
          await page.waitForTimeout(100);
          const seen = await page.evaluate(() => {
            const app_box = document.querySelector('#app');
            const settings = document.querySelector('#settings');
            const page = document.documentElement.getBoundingClientRect();
            const actions = [...document.querySelectorAll('#settings .set-actions button')].map((b) => b.getBoundingClientRect());
            return {
              app_scroll: app_box.scrollTop,
              app_overflow: app_box.scrollHeight - app_box.clientHeight,
              settings_scrolled: settings.scrollTop,
              settings_bottom: settings.getBoundingClientRect().bottom,
              actions_in_window: actions.length === 2 && actions.every((b) => b.top >= -0.5 && b.bottom <= page.bottom + 0.5),
              window: page.bottom,
            };
          });
          if (seen.app_scroll !== 0 || seen.app_overflow > 0) found.push(`${label}, settings: the whole window scrolls (${seen.app_overflow} px beyond it)`);
          if (seen.settings_scrolled === 0) found.push(`${label}, settings: the settings content did not scroll`);
          if (Math.abs(seen.settings_bottom - seen.window) > 1) found.push(`${label}, settings: the view ends at ${seen.settings_bottom} in a ${seen.window} window`);
          if (!seen.actions_in_window) found.push(`${label}, settings: Save and Cancel are not in the window`);
          for (const problem of await page.evaluate(topbar_problems)) found.push(`${label}, settings: ${problem}`);
        }
        assert.deepEqual(found, []);
      } finally {
        await app.close();
      }
    });
  }
});
