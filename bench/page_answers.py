#!/usr/bin/python3
"""How fast, and how soundly, the page's calls are answered: the real program in a private X
session, driven by WebKit's WebDriver, each call timed in the page from the call to its settled
answer (performance.now()).

    bench/page_answers.sh speed [ROUNDS]
        list_items of 100 rows, get_image of a 1500x1500 picture and get_text of a 20 MiB text,
        back to back; median and p99 per command. With PASTORIUM_VERSUS=<another program file>
        that build is measured too, in alternating runs (ROUNDS of each, default 3).
        ANSWERS_ONLY=get_image,get_text measures only those commands.
    bench/page_answers.sh stall [SECONDS [ROUNDS]]
        the page calling list_items and counts back to back while a copy arrives every 0.5 s for
        SECONDS (default 30), in an empty history and in one of 100,000 copies (no count limit),
        in turns, ROUNDS of each (default 3); the median of the runs' worst and p99 answers, and
        their ratio, for every answer and for counts alone (whose answer is the same size in both).
        STALL_BASE=<copies> compares against a history of that many copies instead of an empty
        one, which sets the page of rows apart from the history's size. STALL_PACE_MS=<ms> waits
        that long after each pair of calls, so both histories make about as many calls: back to
        back, the history whose answers are quicker makes more, and the calls a copy holds up
        are a smaller share of them.
    bench/page_answers.sh soak [MINUTES]
        for MINUTES (default 10), in turns: 1,000 list_items answers back to back with 150 copies,
        copies arriving every 0.5 s with the window open, tabs switched and searches typed, the
        Images tab with 80 pictures, an answer sent after WebKit let its idle script context go,
        a reload with calls in flight. Fails on any lost copy, wrong answer or program end.

PASTORIUM_BUILD names the build folder (default build/).
"""
import os
import pathlib
import socket
import sqlite3
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import zlib

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests/e2e"))

import conftest  # noqa: E402
from conftest import VERSION, DriverSession, program_env, seed_items  # noqa: E402

CALL = """
const call = window.__pastorium_call
  ? (cmd, args) => window.__pastorium_call(cmd, JSON.stringify(args))
  : (cmd, args) => window.webkit.messageHandlers.pastorium.postMessage({cmd, args: JSON.stringify(args)});
"""


def png(side, seed):
    """A side x side PNG of a pattern that compresses little."""
    row = bytes((x * 7 + seed * 13 + (x >> 3) * 29) & 0xFF for x in range(side * 3))
    rows = b"".join(b"\0" + row[y % 97:] + row[:y % 97] for y in range(side))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    header = struct.pack(">IIBBBBB", side, side, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 6)) + chunk(b"IEND", b"")


def copy(data, target=None):
    command = ["xclip", "-selection", "clipboard", "-i"] + (["-t", target] if target else [])
    subprocess.run(command, input=data if isinstance(data, bytes) else data.encode(), check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def wait_for(condition, timeout, what):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise SystemExit(f"timed out waiting for {what}")
        time.sleep(0.05)


def rows(db, sql, *params):
    with sqlite3.connect(db) as connection:
        return connection.execute(sql, params).fetchall()


class Run:
    """One program run under WebDriver, in a fresh HOME."""

    def __init__(self, program, work, prepare=None, env=None):
        self.work = pathlib.Path(tempfile.mkdtemp(prefix="run-", dir=work))
        self.env = program_env(self.work)
        self.env.update(env or {})
        if prepare:
            prepare(self.env)
        conftest.PROGRAM = program
        self.session = DriverSession(self.env, self.work)
        self.session.wait_for_page(timeout=60)
        self.driver = self.session.driver
        self.driver.set_script_timeout(3600)

    @property
    def db(self):
        return self.session.db_path

    def timed(self, cmd, args, count):
        """count calls of cmd back to back; their times in ms, and the first answer that failed."""
        return self.driver.execute_async_script(CALL + """
          const [cmd, args, count, done] = arguments;
          (async () => {
            const times = []; let failed = null;
            for (let i = 0; i < count; i++) {
              const start = performance.now();
              const answer = await call(cmd, args);
              times.push(performance.now() - start);
              if (!answer || !('ok' in answer)) failed = failed || answer;
            }
            return {times, failed};
          })().then(done, (e) => done({times: [], failed: String(e)}));""", cmd, args, count)

    def quit(self):
        self.session.quit()


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(fraction * (len(ordered) - 1))))]


def summary(values):
    return f"median {statistics.median(values):8.2f} ms  p99 {percentile(values, 0.99):8.2f} ms  (n={len(values)})"


# ---- speed -----------------------------------------------------------------------------------

def speed(work, rounds):
    picture = png(1500, 1)
    big_text = ("twenty mebibytes of text, line after line. " * 30 + "\n") * (20 * 1024 * 1024 // 1321 + 1)
    big_text = big_text[:20 * 1024 * 1024]

    def prepare(env):
        seed_items(env, [{"text": f"row {i} " + "lorem ipsum dolor " * 3} for i in range(120)])

    programs = [("this build", conftest.PROGRAM)]
    if os.environ.get("PASTORIUM_VERSUS"):
        programs.append(("versus", pathlib.Path(os.environ["PASTORIUM_VERSUS"]).resolve()))
    plan = [("list_items 100 rows", "list_items", 300), ("get_image 1500x1500", "get_image", 40),
            ("get_text 20 MiB", "get_text", 15)]
    if os.environ.get("ANSWERS_ONLY"):
        plan = [step for step in plan if step[1] in os.environ["ANSWERS_ONLY"].split(",")]
    times = {(name, label): [] for name, _ in programs for label, _, _ in plan}
    for round_number in range(rounds):
        for name, program in programs:
            run = Run(program, work, prepare)
            try:
                copy(picture, "image/png")
                wait_for(lambda: rows(run.db, "SELECT count(*) FROM items WHERE category = 'image'")[0][0] == 1,
                         60, "the picture")
                copy(big_text)
                wait_for(lambda: rows(run.db, "SELECT count(*) FROM items WHERE bytes >= 20000000")[0][0] == 1,
                         120, "the 20 MiB text")
                picture_id = rows(run.db, "SELECT id FROM items WHERE category = 'image'")[0][0]
                text_id = rows(run.db, "SELECT id FROM items WHERE bytes >= 20000000")[0][0]
                arguments = {"list_items": {"category": "text", "limit": 100, "offset": 0},
                             "get_image": {"id": picture_id}, "get_text": {"id": text_id}}
                for label, cmd, count in plan:
                    run.timed(cmd, arguments[cmd], 3)  # warm-up
                    result = run.timed(cmd, arguments[cmd], count)
                    if result["failed"]:
                        raise SystemExit(f"{name}: {cmd} failed: {result['failed']}")
                    times[(name, label)] += result["times"]
            finally:
                run.quit()
        print(f"round {round_number + 1} of {rounds} done", file=sys.stderr)
    for label, _, _ in plan:
        print(label)
        for name, _ in programs:
            print(f"  {name:10}  {summary(times[(name, label)])}")
        if len(programs) == 2:
            a, b = times[(programs[0][0], label)], times[(programs[1][0], label)]
            print(f"  ratio       median {statistics.median(a) / statistics.median(b):.2f}x"
                  f"  p99 {percentile(a, 0.99) / percentile(b, 0.99):.2f}x")


# ---- stall -----------------------------------------------------------------------------------

def stall(work, seconds, rounds):
    def history(count):
        def prepare(env):
            db = seed_items(env, [])
            with sqlite3.connect(db) as connection:
                connection.execute("UPDATE settings SET max_items = NULL, max_mb = NULL WHERE category = 'text'")
                now = int(time.time())
                connection.executemany(
                    "INSERT INTO items(category, data, preview, bytes, hash, pinned, created) VALUES (?,?,?,?,?,0,?)",
                    ((("text", f"seeded copy {i} lorem ipsum".encode(), f"seeded copy {i} lorem ipsum", 27, -i - 1,
                       now - count + i)) for i in range(count)))
        return prepare

    def one_run(label, count):
        run = Run(conftest.PROGRAM, work, history(count))
        try:
            if os.environ.get("STALL_TAB"):
                run.driver.execute_script("document.querySelector(`[data-cat='${arguments[0]}']`).click();",
                                          os.environ["STALL_TAB"])
            run.driver.execute_script(CALL + """
              const pace = arguments[0];
              window.__stall = {times: [], counts: [], failed: null, going: true};
              (async () => {
                while (window.__stall.going) {
                  for (const [cmd, args] of [['list_items', {category: 'text', limit: 100, offset: 0}],
                                             ['counts', {category: 'text'}]]) {
                    const start = performance.now();
                    const answer = await call(cmd, args);
                    window.__stall.times.push(performance.now() - start);
                    if (cmd === 'counts') window.__stall.counts.push(performance.now() - start);
                    if (!answer || !('ok' in answer)) window.__stall.failed = window.__stall.failed || answer;
                  }
                  if (pace > 0) await new Promise((resolve) => setTimeout(resolve, pace));
                }
              })();""", float(os.environ.get("STALL_PACE_MS", "0")))
            start = time.monotonic()
            copies = 0
            while time.monotonic() - start < seconds:
                copy(f"arriving copy {copies} of {label}")
                copies += 1
                time.sleep(max(0.0, start + 0.5 * copies - time.monotonic()))
            wait_for(lambda: rows(run.db, "SELECT count(*) FROM items WHERE preview LIKE 'arriving copy %'")[0][0]
                     == copies, 60, "every copy stored")
            result = run.driver.execute_script("window.__stall.going = false; return window.__stall;")
            if result["failed"]:
                raise SystemExit(f"{label}: a call failed: {result['failed']}")
            times, counts = result["times"], result["counts"]
            print(f"  {label:15} {copies} copies  worst {max(times):7.1f} ms  p99 {percentile(times, 0.99):6.1f} ms"
                  f"  median {statistics.median(times):5.1f} ms  (n={len(times)});  counts alone: worst"
                  f" {max(counts):7.1f} ms  p99 {percentile(counts, 0.99):6.1f} ms", file=sys.stderr)
            return max(times), percentile(times, 0.99), max(counts), percentile(counts, 0.99)
        finally:
            run.quit()

    base = int(os.environ.get("STALL_BASE", "0"))
    base_label = f"{base:,} copies" if base else "empty"
    figures = {base_label: [], "100,000 copies": []}
    for _ in range(rounds):
        for label, count in ((base_label, base), ("100,000 copies", 100_000)):
            figures[label].append(one_run(label, count))

    def medians(label, which):
        return [statistics.median(run[i] for run in figures[label]) for i in which]

    for what, which in (("every answer", (0, 1)), ("counts alone", (2, 3))):
        for label in figures:
            worst, p99 = medians(label, which)
            print(f"{what:12}  {label:15} median of {rounds} runs: worst {worst:7.1f} ms  p99 {p99:6.1f} ms")
        (base_worst, base_p99), (full_worst, full_p99) = medians(base_label, which), medians("100,000 copies", which)
        print(f"{what:12}  ratio at 100,000: worst {full_worst / base_worst:.2f}x  p99 {full_p99 / base_p99:.2f}x")


# ---- soak ------------------------------------------------------------------------------------

def soak(work, minutes):
    proxy = socket.create_server(("127.0.0.1", 0))
    proxy.settimeout(30)
    address = "http://127.0.0.1:%d" % proxy.getsockname()[1]

    def prepare(env):
        db = seed_items(env, [{"text": f"copy {i:03} " + "lorem ipsum " * 4} for i in range(150)])
        with sqlite3.connect(db) as connection:
            connection.execute("UPDATE settings SET max_items = NULL WHERE category IN ('text', 'image')")

    run = Run(conftest.PROGRAM, work, prepare, env={"https_proxy": address, "HTTPS_PROXY": address})
    driver = run.driver
    deadline = time.monotonic() + 60 * minutes
    copied = 0
    turn = 0
    answers = 0

    def alive():
        if not run.session.alive():
            raise SystemExit(f"the program ended during turn {turn}")

    def show(cmd_script):
        driver.execute_script(cmd_script)

    try:
        while time.monotonic() < deadline:
            turn += 1
            # 1,000 list answers back to back.
            result = run.timed("list_items", {"category": "text", "limit": 100, "offset": 0}, 1000)
            if result["failed"] or len(result["times"]) != 1000:
                raise SystemExit(f"turn {turn}: list_items failed: {result['failed']}")
            answers += 1000
            # Copies every 0.5 s for 30 s with the window open, switching tabs and searching meanwhile.
            start = time.monotonic()
            batch = 0
            while time.monotonic() - start < 30:
                copy(f"soak copy {copied}")
                copied += 1
                batch += 1
                if batch % 6 == 0:
                    tab = ["image", "link", "file", "text"][(batch // 6) % 4]
                    show(f"document.querySelector(`[data-cat='{tab}']`)?.click();")
                if batch % 10 == 0:
                    show("const box = document.querySelector('#search');"
                         "box.value = 'soak copy 1'; box.dispatchEvent(new Event('input'));")
                if batch % 10 == 5:
                    show("const box = document.querySelector('#search');"
                         "box.value = ''; box.dispatchEvent(new Event('input'));")
                time.sleep(max(0.0, start + 0.5 * batch - time.monotonic()))
            show("const box = document.querySelector('#search');"
                 "box.value = ''; box.dispatchEvent(new Event('input'));"
                 "document.querySelector(`[data-cat='text']`)?.click();")
            wait_for(lambda: rows(run.db, "SELECT count(*) FROM items WHERE preview LIKE 'soak copy %'")[0][0]
                     == copied, 30, f"turn {turn}: every copy stored")
            alive()
            # Pictures: 80 in the Images tab, opened a few times.
            if turn == 1:
                for i in range(80):
                    before = rows(run.db, "SELECT count(*) FROM items WHERE category = 'image'")[0][0]
                    copy(png(64 + i, i), "image/png")
                    wait_for(lambda: rows(run.db, "SELECT count(*) FROM items WHERE category = 'image'")[0][0]
                             > before, 30, "a picture")
            for _ in range(3):
                show("document.querySelector(`[data-cat='image']`)?.click();")
                wait_for(lambda: driver.execute_script(
                    "return document.querySelectorAll('#list .item img[src^=\"data:\"]').length") >= 5, 60,
                    "the first pictures shown")
                # Scrolled through: every picture is asked for as it comes into view.
                for _ in range(20):
                    show("const list = document.querySelector('#list'); list.scrollTop += list.clientHeight;")
                    time.sleep(0.1)
                wait_for(lambda: driver.execute_script(
                    "const img = [...document.querySelectorAll('#list .item img')].at(-1);"
                    "return !!(img && img.src.startsWith('data:'));"), 60, "the last picture shown")
                show("document.querySelector(`[data-cat='text']`)?.click();")
            alive()
            # An answer after WebKit's idle script context went, then more calls.
            driver.execute_script(CALL + "window.__late = null;"
                                  "call('update_check', {}).then((a) => { window.__late = a; });")
            held, _ = proxy.accept()
            time.sleep(11)
            held.close()
            wait_for(lambda: driver.execute_script("return window.__late"), 60, "the late answer")
            result = run.timed("app_version", {}, 300)
            if result["failed"]:
                raise SystemExit(f"turn {turn}: app_version failed after the late answer: {result['failed']}")
            answers += 300
            # A reload with calls in flight.
            driver.execute_script(CALL + "for (let i = 0; i < 50; i++) call('list_items', "
                                  "{category: 'text', limit: 100, offset: 0});")
            driver.refresh()
            run.session.wait_for_page(timeout=60)
            version = run.session.invoke("app_version")
            if version != {"ok": VERSION}:
                raise SystemExit(f"turn {turn}: the new page got {version!r} for app_version")
            alive()
            print(f"turn {turn}: {copied} copies stored, {answers} answers timed, alive", file=sys.stderr)
    finally:
        run.quit()
    print(f"soak of {minutes} min: {turn} turns, {copied} copies all stored, {answers} answers, the program alive")


def main():
    args = sys.argv[1:]
    mode = args.pop(0) if args else "speed"
    number = float(args[0]) if args else None
    work = pathlib.Path(tempfile.mkdtemp(prefix="pastorium-page-answers-"))
    if mode == "speed":
        speed(work, int(number or 3))
    elif mode == "stall":
        stall(work, number or 30, int(args[1]) if len(args) > 1 else 3)
    elif mode == "soak":
        soak(work, number or 10)
    else:
        raise SystemExit(f"unknown mode {mode}: speed, stall or soak")


if __name__ == "__main__":
    main()
