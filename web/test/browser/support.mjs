// Shared machinery of the browser tests: the built page served under the real security
// policy, the program's test harness as a child process, and an in-test stand-in for the
// desktop commands (pause, shortcut, login, updates, rating) that the harness does not carry.
import { spawn, execFileSync } from 'node:child_process';
import { createServer } from 'node:http';
import { deflateSync } from 'node:zlib';
import { mkdtempSync, readFileSync, rmSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { extname, join, normalize, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

export const CSP = "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'";
const dist = resolve(fileURLToPath(new URL('../../dist/', import.meta.url)));

export const HARNESS_COMMANDS = new Set([
  'list_items', 'search_items', 'counts', 'get_text', 'set_pinned', 'delete_item', 'clear_category',
  'get_settings', 'set_settings', 'get_ui_language', 'set_ui_language', 'app_version', 'host_platform',
  'copy_item', 'paste_item', 'get_image', 'drag_out', 'try_samples', 'privacy_skips', 'privacy_skip_sources',
  'guard_refused', 'guard_keep_kind', 'get_guard_iban', 'set_guard_iban', 'get_never_capture', 'set_never_capture',
]);

export function harness_path() {
  const path = process.env.PASTORIUM_HARNESS;
  if (!path || !existsSync(path)) {
    throw new Error('Set PASTORIUM_HARNESS to the built pastorium-harness executable');
  }
  return path;
}

// ---- static server --------------------------------------------------------------------

const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
};

export function start_server() {
  if (!existsSync(join(dist, 'index.html'))) throw new Error('Build the page first: npm run build');
  const server = createServer((request, response) => {
    const path = decodeURIComponent(new URL(request.url, 'http://x').pathname);
    // The shell answers the window's icon request itself, with nothing.
    if (path === '/favicon.ico') {
      response.writeHead(204);
      response.end();
      return;
    }
    const file = normalize(join(dist, path === '/' ? 'index.html' : path));
    if (!file.startsWith(dist) || !existsSync(file)) {
      response.writeHead(404, { 'Content-Security-Policy': CSP });
      response.end('not found');
      return;
    }
    response.writeHead(200, {
      'Content-Type': types[extname(file)] ?? 'application/octet-stream',
      'Content-Security-Policy': CSP,
      'Cache-Control': 'no-store',
    });
    response.end(readFileSync(file));
  });
  return new Promise((done) => {
    server.listen(0, '127.0.0.1', () => done({ url: `http://127.0.0.1:${server.address().port}/`, close: () => server.close() }));
  });
}

// ---- harness --------------------------------------------------------------------------

export class Harness {
  constructor(data_dir) {
    this.data_dir = data_dir;
    this.next_id = 1;
    this.pending = new Map();
    this.on_event = () => {};
    // Capture at a quick pace; `settle` keeps its meaning at any pace.
    const pace = ['--poll-ms', '10', '--settle-ms', '10', '--sample-pause-ms', '10'];
    this.child = spawn(harness_path(), [data_dir, ...pace], { stdio: ['pipe', 'pipe', 'pipe'] });
    this.stderr = '';
    this.child.stderr.on('data', (chunk) => (this.stderr += chunk));
    this.exited = new Promise((done) => this.child.on('exit', done));
    createInterface({ input: this.child.stdout }).on('line', (line) => this.#line(line));
  }

  #line(line) {
    const message = JSON.parse(line);
    if ('event' in message) {
      this.on_event(message.event, message.payload);
      return;
    }
    const waiter = this.pending.get(message.id);
    if (!waiter) return;
    this.pending.delete(message.id);
    waiter('err' in message ? { err: message.err } : { ok: message.ok });
  }

  request(body) {
    const id = this.next_id++;
    return new Promise((done) => {
      this.pending.set(id, done);
      this.child.stdin.write(`${JSON.stringify({ id, ...body })}\n`);
    });
  }

  call(cmd, args = {}) {
    return this.request({ cmd, args });
  }

  // Another application copies: `front` comes to the front, then the pasteboard takes the
  // offered types; answers once capture has handled the change.
  async copy_from(front, types, strings = {}) {
    await this.request({ pasteboard: { types, strings, front } });
    return this.request({ settle: true });
  }

  // Brings an application to the front and lets the watch loop see it.
  async bring_to_front(front) {
    await this.request({ pasteboard: { front } });
    return this.request({ settle: true });
  }

  async close() {
    this.child.stdin.end();
    await this.exited;
  }
}

// The privacy guard at work on the real program: `concealed` copies that a password manager
// (`vault`) marks as concealed, then `cards` (card numbers the guard refuses) copied while
// `cards_from` is in front (null: no application).
export async function privacy_history(harness, { concealed = [], vault = 'Vault', cards = [], cards_from = 'Notes' } = {}) {
  await harness.request({ settle: true });
  if (concealed.length) await harness.bring_to_front(vault);
  for (const secret of concealed) {
    await harness.copy_from(vault, ['org.nspasteboard.ConcealedType', 'public.utf8-plain-text'], { 'public.utf8-plain-text': secret });
  }
  for (const card of cards) {
    await harness.copy_from(cards_from, ['public.utf8-plain-text'], { 'public.utf8-plain-text': card });
  }
}

// Copies are inserted straight into the database while no harness runs: one start and stop
// creates the schema first. Rows: {category, text, pinned, created, bytes}.
export async function seed_items(data_dir, rows) {
  await new Harness(data_dir).close();
  const quote = (text) => `'${String(text).replaceAll("'", "''")}'`;
  const values = rows.map((row, i) => {
    const data = (Buffer.isBuffer(row.data) ? row.data : Buffer.from(row.data ?? row.text, 'utf8')).toString('hex');
    const bytes = row.bytes ?? (Buffer.isBuffer(row.data) ? row.data.length : Buffer.byteLength(row.text, 'utf8'));
    return `(${quote(row.category ?? 'text')}, X'${data}', ${quote(row.preview ?? row.text)}, ${bytes}, ${i + 1}, ${row.pinned ? 1 : 0}, ${row.created})`;
  });
  const sql = `INSERT INTO items(category, data, preview, bytes, hash, pinned, created) VALUES ${values.join(',\n')};`;
  execFileSync('sqlite3', [join(data_dir, 'pastorium.db')], { input: sql });
}

// A PNG of one colour, width by height, as a picture copy's stored bytes.
export function solid_png(width, height, [r, g, b] = [200, 40, 40]) {
  const crc_table = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc32 = (bytes) => {
    let c = 0xffffffff;
    for (const byte of bytes) c = crc_table[(c ^ byte) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, body) => {
    const head = Buffer.alloc(4);
    head.writeUInt32BE(body.length);
    const typed = Buffer.concat([Buffer.from(type, 'latin1'), body]);
    const tail = Buffer.alloc(4);
    tail.writeUInt32BE(crc32(typed));
    return Buffer.concat([head, typed, tail]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8); // 8-bit RGB
  const line = Buffer.concat([Buffer.from([0]), Buffer.alloc(width * 3).map((_, i) => [r, g, b][i % 3])]);
  const pixels = deflateSync(Buffer.concat(Array.from({ length: height }, () => line)));
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', pixels),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

export function temp_data_dir() {
  return mkdtempSync(join(tmpdir(), 'pastorium-web-'));
}

// ---- the commands the harness does not carry ------------------------------------------

export function make_fake() {
  return {
    pause: 0,
    shortcut: 'Control+Backquote',
    trigger: null, // the desktop's words for keys it bound otherwise; a saved shortcut is bound as asked
    autostart: { state: 'off', note: null, locked: false },
    update: null, // what update_check answers
    reject: {}, // command name -> rejection text, for any command, the harness's included
    answer(cmd, args, emit) {
      switch (cmd) {
        case 'get_pause': return { ok: this.pause };
        case 'set_pause': {
          const now = Math.floor(Date.now() / 1000);
          this.pause = args.minutes === 0 ? 0 : args.minutes < 0 ? 9223372036854775807 : now + 60 * args.minutes;
          emit('pause', this.pause);
          return { ok: this.pause };
        }
        case 'get_summon_shortcut': return { ok: this.shortcut };
        case 'set_summon_shortcut': this.shortcut = args.spec; this.trigger = null; return { ok: null };
        case 'get_summon_trigger': return { ok: this.trigger };
        case 'get_autostart': return { ok: this.autostart };
        case 'set_autostart':
          this.autostart = { state: args.on ? 'on' : 'off', note: null, locked: false };
          return { ok: this.autostart };
        case 'set_tray_labels': case 'hide_window': case 'open_store_review': case 'update_install':
          return { ok: null };
        case 'update_check': return { ok: this.update ?? null };
        case 'rating_moment': return { ok: false };
        default: return { err: `Command ${cmd} not found` };
      }
    },
  };
}

// ---- browser and page -----------------------------------------------------------------

export async function launch_browser() {
  return chromium.launch({
    executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run'],
  });
}

// One page on one harness. `calls` records every command the page sent, in order.
export async function open_app(browser, server, { data_dir = temp_data_dir(), fake = make_fake(), locale = 'en-US', colorScheme = 'light', viewport = { width: 440, height: 680 } } = {}) {
  const harness = new Harness(data_dir);
  const context = await browser.newContext({ locale, colorScheme, viewport });
  const page = await context.newPage();
  const calls = [];
  const console_errors = [];
  page.on('console', (message) => {
    if (message.type() === 'error') console_errors.push(message.text());
  });
  page.on('pageerror', (error) => console_errors.push(String(error)));

  const emit = (name, payload) => {
    page.evaluate(([n, p]) => window.__pastorium_event?.(n, p), [name, payload]).catch(() => {});
  };
  harness.on_event = emit;

  await page.exposeFunction('__pastorium_test_call', async (posted) => {
    // The bridge sends the arguments as JSON text, as the program receives them.
    const { id: _id, ...call } = posted;
    const message = { ...call, args: call.args === undefined ? undefined : JSON.parse(call.args) };
    calls.push(message);
    if (message.cmd in fake.reject) return { err: fake.reject[message.cmd] };
    if (HARNESS_COMMANDS.has(message.cmd)) return harness.call(message.cmd, message.args);
    return fake.answer(message.cmd, message.args ?? {}, emit);
  });
  await page.addInitScript(() => {
    window.webkit = {
      messageHandlers: {
        pastorium: {
          // The program answers by running the page's resolver with the framed answer.
          postMessage: (message) => {
            window.__pastorium_test_call(message).then((answer) =>
              window.__pastorium_reply({ id: message.id, ...answer }));
          },
        },
      },
    };
  });

  const app = {
    page, context, harness, fake, calls, console_errors, data_dir, emit,
    sent: (cmd) => calls.filter((c) => c.cmd === cmd),
    async goto() {
      await page.goto(server.url);
      await page.waitForFunction(() => document.querySelector('#tab-rule .rule-line'));
    },
    async close() {
      await context.close();
      await harness.close();
      rmSync(data_dir, { recursive: true, force: true });
    },
  };
  return app;
}

// One server and one browser for a test file, opened before its tests and closed after them.
export function use_browser(before, after) {
  const shared = { browser: null, server: null };
  before(async () => {
    shared.server = await start_server();
    shared.browser = await launch_browser();
  });
  after(async () => {
    await shared.browser?.close();
    shared.server?.close();
  });
  return shared;
}

// The page opened on a fresh data folder holding the given copies.
export async function open_seeded_app(shared, rows, options = {}) {
  const data_dir = temp_data_dir();
  if (rows.length) await seed_items(data_dir, rows);
  const app = await open_app(shared.browser, shared.server, { data_dir, ...options });
  await app.goto();
  return app;
}
