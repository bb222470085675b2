// The only module that knows how the program is reached: the page posts each call with an id
// to the shell's script message handler; the program answers by calling
// window.__pastorium_reply({id, ok} or {id, err}) in the page, or, for a long answer, by handing
// its JSON text in order through window.__pastorium_reply_part({id, part}), the last part with
// end: true; and it calls window.__pastorium_event for every event.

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

// The calls waiting for their answers, by id. Ids are unique across documents, so an answer
// meant for a page that has gone, run in the page that replaced it, finds nothing here.
const waiting = new Map();
const document_mark = `${Date.now().toString(36)}.${Math.random().toString(36).slice(2)}`;
let last_call = 0;

globalThis.__pastorium_reply = ({ id, ...framed }) => {
  const settle = waiting.get(id);
  if (!settle) return;
  waiting.delete(id);
  settle(framed);
};

// The text of the long answers still coming, by id; only a call still waiting collects any.
const parts = new Map();

globalThis.__pastorium_reply_part = ({ id, part, end }) => {
  if (!waiting.has(id)) return;
  const text = (parts.get(id) ?? '') + part;
  if (!end) {
    parts.set(id, text);
    return;
  }
  parts.delete(id);
  globalThis.__pastorium_reply({ ...JSON.parse(text), id });
};

// Posts one call and settles with its framed answer, {ok: reply} or {err: text}; WebDriver
// scripts call it as window.__pastorium_call. `args` travels as it is given. A message WebKit
// cannot take is refused at once with its reason.
function post_call(cmd, args) {
  const id = `${document_mark}.${++last_call}`;
  return new Promise((resolve, reject) => {
    waiting.set(id, resolve);
    try {
      globalThis.webkit.messageHandlers.pastorium.postMessage({ cmd, args, id });
    } catch (error) {
      waiting.delete(id);
      reject(String(error));
    }
  });
}

globalThis.__pastorium_call = post_call;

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
  const answer = await post_call(cmd, text);
  if (Object.prototype.hasOwnProperty.call(answer, 'err')) throw answer.err;
  return answer.ok;
}

export function listen(name, handler) {
  if (!handlers.has(name)) handlers.set(name, new Set());
  handlers.get(name).add(handler);
  return () => handlers.get(name).delete(handler);
}
