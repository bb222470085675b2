import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { invoke } from '../../src/bridge.js';

// The script message handler as WebKit offers it: what the page posted, answered by `answer`.
let posted;
let answer;
beforeEach(() => {
  posted = [];
  answer = () => ({ ok: null });
  globalThis.webkit = { messageHandlers: { pastorium: { postMessage: async (message) => (posted.push(message), answer(message)) } } };
});
afterEach(() => {
  delete globalThis.webkit;
});

function nested(depth) {
  let value = 0;
  for (let i = 0; i < depth; i++) value = [value];
  return value;
}

describe('invoke', () => {
  it('posts the arguments as JSON text and settles with the answer', async () => {
    answer = () => ({ ok: [3, 15] });
    await expect(invoke('counts', { category: 'text', note: 'a "quote" and \u{1F600}' })).resolves.toEqual([3, 15]);
    expect(posted).toEqual([{ cmd: 'counts', args: '{"category":"text","note":"a \\"quote\\" and \u{1F600}"}' }]);

    answer = () => ({ err: 'no such item' });
    await expect(invoke('get_text', { id: 7 })).rejects.toBe('no such item');
    await expect(invoke('app_version')).rejects.toBe('no such item');
    expect(posted.at(-1)).toEqual({ cmd: 'app_version', args: '{}' });
  });

  it('sends nesting the program refuses, so the program answers it', async () => {
    await invoke('counts', { category: nested(1_000) });
    expect(posted[0].args).toBe(`{"category":${'['.repeat(1_000)}0${']'.repeat(1_000)}}`);
  });

  // Values that cannot be written as JSON (too deep for the engine, cyclic, BigInt) never
  // reach WebKit, which would lose such a message: the call is refused with the reason.
  it.each([
    ['nested 100,000 deep', () => ({ category: nested(100_000) }), /^RangeError: /],
    ['cyclic', () => { const a = {}; a.self = a; return a; }, /^TypeError: /],
    ['holding a BigInt', () => ({ id: 7n }), /^TypeError: /],
  ])('refuses arguments %s without posting them', async (_, make, text) => {
    await expect(invoke('counts', make())).rejects.toMatch(text);
    expect(posted).toEqual([]);
  });
});
