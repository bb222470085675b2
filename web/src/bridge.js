// The only module that knows how the program is reached: the shell posts commands through
// its script message handler and calls window.__pastorium_event for every event.

const handlers = new Map();

globalThis.__pastorium_event = (name, payload) => {
  for (const handler of handlers.get(name) ?? []) {
    try {
      handler(payload);
    } catch (error) {
      console.error(error);
    }
  }
};

// JSON.stringify writes a lone surrogate, and only that, as an escape from \ud800 to \udfff;
// a backslash of the text itself comes out doubled.
const LONE_SURROGATE = /(?<!\\)(?:\\\\)*\\ud[89a-f]/;

// Resolves with the command's reply, or rejects with its error text. The arguments travel
// as JSON text: WebKit loses a message holding a deeply nested value (or its web process
// with it), and that call would never be answered. Only text travels, and only text that
// UTF-8 can carry: a lone surrogate is refused here as the program refuses it.
export async function invoke(cmd, args = {}) {
  if (typeof cmd !== 'string') throw 'the command name must be text';
  if (!cmd.isWellFormed()) throw 'the command name holds a lone surrogate, which is not Unicode text';
  let text;
  try {
    text = JSON.stringify(args);
  } catch (error) {
    throw String(error);
  }
  if (text !== undefined && LONE_SURROGATE.test(text)) throw 'the arguments hold a lone surrogate, which is not Unicode text';
  const answer = await globalThis.webkit.messageHandlers.pastorium.postMessage({ cmd, args: text });
  if (answer && Object.prototype.hasOwnProperty.call(answer, 'err')) throw answer.err;
  return answer ? answer.ok : null;
}

export function listen(name, handler) {
  if (!handlers.has(name)) handlers.set(name, new Set());
  handlers.get(name).add(handler);
  return () => handlers.get(name).delete(handler);
}
