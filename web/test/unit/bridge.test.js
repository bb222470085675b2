import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { invoke } from '../../src/bridge.js';

// The script message handler as WebKit offers it, and the program answering each call by
// running the page's resolver with the framed answer that `answer` gives.
let posted;
let answer;
beforeEach(() => {
  posted = [];
  answer = () => ({ ok: null });
  globalThis.webkit = {
    messageHandlers: {
      pastorium: {
        postMessage: (message) => {
          posted.push(message);
          const framed = answer(message);
          setTimeout(() => globalThis.__pastorium_reply({ id: message.id, ...framed }));
        },
      },
    },
  };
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
    expect(posted).toEqual([{ cmd: 'counts', args: '{"category":"text","note":"a \\"quote\\" and \u{1F600}"}', id: expect.any(String) }]);

    answer = () => ({ err: 'no such item' });
    await expect(invoke('get_text', { id: 7 })).rejects.toBe('no such item');
    await expect(invoke('app_version')).rejects.toBe('no such item');
    expect(posted.at(-1)).toEqual({ cmd: 'app_version', args: '{}', id: expect.any(String) });
  });

  it('settles each call with its own answer, in whatever order the answers come, once', async () => {
    const held = [];
    globalThis.webkit.messageHandlers.pastorium.postMessage = (message) => held.push(message);
    const version = invoke('app_version');
    const counts = invoke('counts', { category: 'text' });
    const [first, second] = held;
    expect(first.id).not.toBe(second.id);
    globalThis.__pastorium_reply({ id: second.id, ok: [3, 15] });
    globalThis.__pastorium_reply({ id: first.id, ok: '1.2.3' });
    // A second answer for the same call, and one for a call of no page here, settle nothing.
    globalThis.__pastorium_reply({ id: first.id, ok: 'again' });
    globalThis.__pastorium_reply({ id: 'an earlier page.1', ok: 'stale' });
    await expect(version).resolves.toBe('1.2.3');
    await expect(counts).resolves.toEqual([3, 15]);
  });

  it('puts a long answer together from its parts, and collects parts only for a call that waits', async () => {
    const held = [];
    globalThis.webkit.messageHandlers.pastorium.postMessage = (message) => held.push(message);
    const listed = invoke('list_items', { category: 'text', limit: 100, offset: 0 });
    const failed = invoke('get_text', { id: 9 });
    const [list_call, text_call] = held;
    const rows = [{ id: 1, preview: 'a "quote", \\ and \u{1F600}' }, { id: 2, preview: '\u0639\u0631\u0628\u064a' }];
    const text = JSON.stringify({ ok: rows });
    // Cut anywhere, even inside an escape: the parts are only put together.
    const cuts = [0, 7, 8, 30, 31, text.length - 1, text.length];
    const pieces = cuts.slice(1).map((end, i) => text.slice(cuts[i], end));
    globalThis.__pastorium_reply_part({ id: text_call.id, part: '{"err":"no su' });
    for (const piece of pieces.slice(0, -1)) globalThis.__pastorium_reply_part({ id: list_call.id, part: piece });
    globalThis.__pastorium_reply_part({ id: 'an earlier page.4', part: '{"ok":"stale"}', end: true });
    globalThis.__pastorium_reply_part({ id: list_call.id, part: pieces.at(-1), end: true });
    globalThis.__pastorium_reply_part({ id: text_call.id, part: 'ch item"}', end: true });
    await expect(listed).resolves.toEqual(rows);
    await expect(failed).rejects.toBe('no such item');
  });

  it('hands WebDriver scripts the framed answer, and refuses what WebKit cannot take', async () => {
    answer = (message) => ({ err: `no ${message.cmd}` });
    await expect(globalThis.__pastorium_call('get_text', { id: 7 })).resolves.toEqual({ err: 'no get_text' });
    expect(posted.at(-1)).toEqual({ cmd: 'get_text', args: { id: 7 }, id: expect.any(String) });
    globalThis.webkit.messageHandlers.pastorium.postMessage = () => { throw new TypeError('cannot be cloned'); };
    await expect(globalThis.__pastorium_call('counts', {})).rejects.toBe('TypeError: cannot be cloned');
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

  // UTF-8 cannot carry a lone surrogate; the program would read the text cut at it.
  it.each([
    ['a name with a lone low surrogate', 'app_version\uDC00', {}, /command name holds a lone surrogate/],
    ['a name with a lone high surrogate', '\uD83Dcounts', {}, /command name holds a lone surrogate/],
    ['a name that is no text', { deep: [] }, {}, /^the command name must be text$/],
    ['an argument with a lone surrogate', 'set_never_capture', { appName: 'ab\uDC00cd', never: true }, /arguments hold a lone surrogate/],
    ['a key with a lone surrogate', 'counts', { ['category\uD800']: 'text' }, /arguments hold a lone surrogate/],
    ['a surrogate pair cut in two', 'counts', { category: '\u{1F600}'.slice(0, 1) }, /arguments hold a lone surrogate/],
  ])('refuses %s without posting it', async (_, cmd, args, text) => {
    await expect(invoke(cmd, args)).rejects.toMatch(text);
    expect(posted).toEqual([]);
  });

  it('sends whole surrogate pairs, and backslashes that only look like escapes', async () => {
    const args = { category: 'text', note: '\u{1F600} \\ud800 \\\\uDC00 \\u0041' };
    await invoke('counts', args);
    expect(JSON.parse(posted[0].args)).toEqual(args);
  });
});
