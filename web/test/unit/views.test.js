import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { show_when_whole, when_seen } from '../../src/views.js';

// A document stand-in whose visibility the test turns.
class Page extends EventTarget {
  hidden = false;

  turn(hidden) {
    this.hidden = hidden;
    this.dispatchEvent(new Event('visibilitychange'));
  }
}

// Runs the steps and answers how many renders each step made: "ask" asks for the render,
// "hide" and "show" turn the page, "blip" is a visibility event that leaves it as it was.
function renders_per_step(steps) {
  const page = new Page();
  let renders = 0;
  const ask = when_seen(() => renders++, page);
  return steps.map((step) => {
    const before = renders;
    if (step === 'ask') ask();
    else if (step === 'hide') page.turn(true);
    else if (step === 'show') page.turn(false);
    else if (step === 'blip') page.turn(page.hidden);
    return renders - before;
  });
}

describe('when_seen', () => {
  it.each([
    ['renders at once while shown', ['ask', 'ask'], [1, 1]],
    ['renders nothing while hidden, then once on showing', ['hide', 'ask', 'ask', 'ask', 'show'], [0, 0, 0, 0, 1]],
    ['does not render again on a later showing', ['hide', 'ask', 'show', 'hide', 'show'], [0, 0, 1, 0, 0]],
    ['renders nothing on showing when nothing was asked', ['hide', 'show', 'ask'], [0, 0, 1]],
    ['renders nothing for a visibility event while still hidden', ['hide', 'ask', 'blip', 'show'], [0, 0, 0, 1]],
    ['leaves nothing stale after a render while shown', ['ask', 'hide', 'show'], [1, 0, 0]],
    ['asks again after a stale render on the next hiding', ['hide', 'ask', 'show', 'hide', 'ask', 'show'], [0, 0, 1, 0, 0, 1]],
  ])('%s', (_, steps, expected) => {
    expect(renders_per_step(steps)).toEqual(expected);
  });
});

describe('show_when_whole', () => {
  // A root stand-in holding its classes, as the page's <html class="starting">.
  const root = () => ({ classList: new Set(['starting']) });
  const starting = (page) => page.classList.has('starting');
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it.each([
    ['once the list is filled', (settle) => settle.resolve()],
    ['once filling it failed', (settle) => settle.reject(new Error('no answer'))],
  ])('shows the page %s, not before', async (_, finish) => {
    const page = root();
    page.classList.remove = page.classList.delete;
    let settle;
    const filled = new Promise((resolve, reject) => (settle = { resolve, reject }));
    filled.catch(() => {});
    let shown = false;
    show_when_whole(filled, page).then(() => (shown = true));
    await vi.advanceTimersByTimeAsync(4_999);
    expect(starting(page)).toBe(true);
    expect(shown).toBe(false);
    finish(settle);
    await vi.advanceTimersByTimeAsync(0);
    expect(starting(page)).toBe(false);
    expect(shown).toBe(true);
  });

  it('shows the page after the limit when the list never comes, and only once', async () => {
    const page = root();
    let removed = 0;
    page.classList.remove = (name) => (removed++, page.classList.delete(name));
    let shown = false;
    show_when_whole(new Promise(() => {}), page, 5_000).then(() => (shown = true));
    await vi.advanceTimersByTimeAsync(4_999);
    expect(starting(page)).toBe(true);
    expect(shown).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(starting(page)).toBe(false);
    expect(shown).toBe(true);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(removed).toBe(1);
  });
});
