#!/usr/bin/python3
"""Run by bench/clipboard_serving.sh inside its private X session: starts the
program under WebKit's WebDriver with a seeded history and puts a text back on
the clipboard with copy_item, then measures one of:

stalled [ROUNDS] [MEGABYTES]
    a text of MEGABYTES million bytes; ROUNDS times, one client asks 40
    conversions by INCR and never reads (then exits), 20 `xclip -o` are killed
    0.15 s after they start, and the program's RSS is read 40 s later. Prints
    RSS before, peak (VmHWM) and after.
multiple [ROUNDS] [PAIRS] [KILOBYTES]
    a text of KILOBYTES thousand bytes; ROUNDS times, one client asks MULTIPLE
    with PAIRS (UTF8_STRING, property) pairs and exits once answered, without
    reading. Prints the pairs answered, the page's worst answer meanwhile and
    the X server's and the program's resident memory, at peak and after.
big [MEGABYTES]
    an ASCII text and a text of "€", MEGABYTES million bytes each; each is put
    back and pasted whole by `xclip -o` as UTF8_STRING, STRING and TEXT, then
    a short text is put back. Prints per paste its time, the page's worst
    answer meanwhile and the program's and the X server's resident memory.
stream [SECONDS] [CONNECTIONS] [IN_FLIGHT]
    a short text; a client asks MULTIPLE of 64 pairs without pause for
    SECONDS on CONNECTIONS connections, each keeping IN_FLIGHT requests
    unanswered. Prints the requests answered and the page's worst answer.
readers [CLIENTS] [MEGABYTES]
    a text of MEGABYTES million bytes; CLIENTS clients at once each ask one
    MULTIPLE of its UTF8_STRING, STRING, TEXT and text/plain and read every
    reply whole. Prints when they are done and the page's worst answer.
versus [ROUNDS] [MEGABYTES]
    an ASCII text of MEGABYTES million bytes pasted whole by `xclip -o` as
    UTF8_STRING, served in turn by the program and by `xclip -i` (capture
    paused meanwhile), ROUNDS times each. Prints every paste's time and the
    medians' ratio.
flood [ROUNDS] [SECONDS]
    a short text; ROUNDS times, another client changes and deletes a property
    on the owner's window without pause for SECONDS, and one second into it
    the text is pasted with `xclip -o`. Prints the pairs the client sent a
    second, the paste's time and whether the flood still ran when it was
    answered, and the program's RSS before, at peak and 2 s after the flood.

The page is asked "get_pause" every 20 ms while the clients run."""
import hashlib
import os
import pathlib
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests/e2e"))

from conftest import BUILD, DriverSession, X, program_env, seed_items  # noqa: E402
from desktop_standins import PYTHON, STANDINS, PropertyFlood, StandIn  # noqa: E402

REQUESTOR = STANDINS / "selection_requestor.py"


def status_kib(pid, field):
    for line in pathlib.Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith(field + ":"):
            return int(line.split()[1])
    return 0


def reset_peak(pid):
    """Starts VmHWM again from the present RSS; false where the kernel does not let us."""
    try:
        pathlib.Path(f"/proc/{pid}/clear_refs").write_text("5")
        return True
    except OSError:
        return False


def mib(kib):
    return f"{kib / 1024:.1f} MiB"


def x_server_pid():
    display = os.environ["DISPLAY"]
    for entry in pathlib.Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            words = (entry / "cmdline").read_bytes().split(b"\0")
        except OSError:
            continue
        if words and words[0].endswith(b"Xvfb") and display.encode() in words:
            return int(entry.name)
    sys.exit(f"no Xvfb serving {display}")


class Watch:
    """The page asked every 20 ms and the processes' RSS sampled while some work runs."""

    def __init__(self, session, pids):
        self.session, self.pids = session, pids
        self.worst = 0.0
        self.calls = 0
        self.before = {pid: status_kib(pid, "VmRSS") for pid in pids}
        self.peak = dict(self.before)
        self.exact_peaks = all(reset_peak(pid) for pid in pids)

    def until(self, done):
        while not done():
            asked = time.monotonic()
            answer = self.session.invoke("get_pause")
            assert "ok" in answer, answer
            self.worst = max(self.worst, time.monotonic() - asked)
            self.calls += 1
            for pid in self.pids:
                self.peak[pid] = max(self.peak[pid], status_kib(pid, "VmRSS"))
            time.sleep(0.02)
        if self.exact_peaks:
            for pid in self.pids:
                self.peak[pid] = max(self.peak[pid], status_kib(pid, "VmHWM"))

    def page(self):
        return f"page's worst answer {self.worst * 1000:.0f} ms over {self.calls} calls"

    def memory(self, pid, name):
        now = status_kib(pid, "VmRSS")
        return (f"{name} RSS {mib(self.before[pid])} before, peak {(self.peak[pid] - self.before[pid]) / 1024:+.1f}, "
                f"after {(now - self.before[pid]) / 1024:+.1f} MiB")


def start(env, scratch, texts):
    """The program with the texts as rows 1.. and row 1 on the clipboard: (wm, session, program pid)."""
    db_path = seed_items(env, [{"text": f"row {i}", "category": "text"} for i in range(len(texts))])
    with sqlite3.connect(db_path) as db:
        for i, text in enumerate(texts):
            db.execute("UPDATE items SET data = ?, bytes = ? WHERE id = ?", (text, len(text), i + 1))
    wm = subprocess.Popen(["openbox", "--sm-disable"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    session = DriverSession(env, scratch)
    session.wait_for_page()
    pid = int(X.prop(X.windows()[0], "_NET_WM_PID").split("=")[1])
    put_back(session, 1)
    return wm, session, pid


def put_back(session, item_id):
    asked = time.monotonic()
    assert session.invoke("copy_item", {"id": item_id}) == {"ok": None}
    return time.monotonic() - asked


def paste():
    return subprocess.run(["xclip", "-selection", "clipboard", "-o"], capture_output=True, check=False,
                          timeout=120).stdout


def stalled(session, pid, text, rounds):
    time.sleep(3)
    before = status_kib(pid, "VmRSS")
    print(f"RSS before: {mib(before)} (peak so far {mib(status_kib(pid, 'VmHWM'))})")
    for round_number in range(1, rounds + 1):
        stalls = StandIn(REQUESTOR, "stall", 40)
        incr = stalls.ready[1]
        stalls.stop()
        readers = [subprocess.Popen(["xclip", "-selection", "clipboard", "-o"], stdout=subprocess.DEVNULL)
                   for _ in range(20)]
        time.sleep(0.15)
        for reader in readers:
            reader.kill()
            reader.wait()
        soon = status_kib(pid, "VmRSS")
        time.sleep(40)
        after = status_kib(pid, "VmRSS")
        print(f"round {round_number}: 40 unfinished conversions ({incr} by INCR) + 20 killed xclip -o; "
              f"RSS right after {mib(soon)}, 40 s later {mib(after)} ({(after - before) / 1024:+.1f} MiB), "
              f"peak {mib(status_kib(pid, 'VmHWM'))}")
    whole = hashlib.sha256(paste()).hexdigest() == hashlib.sha256(text).hexdigest()
    print(f"a complete paste afterwards: {'byte-identical' if whole else 'DIFFERENT'}")


def multiple(session, pid, text, rounds, pairs):
    xvfb = x_server_pid()
    time.sleep(2)
    for round_number in range(1, rounds + 1):
        watch = Watch(session, [pid, xvfb])
        asked = time.monotonic()
        flood = subprocess.Popen([PYTHON, str(REQUESTOR), "flood-unread", str(pairs), "UTF8_STRING"],
                                 stdout=subprocess.PIPE, text=True)
        watch.until(lambda: flood.poll() is not None)
        answered = flood.stdout.read().split()
        took = time.monotonic() - asked
        time.sleep(1)
        print(f"round {round_number}: MULTIPLE of {pairs} pairs, {answered[-1] if answered else '?'} answered, "
              f"client done in {took:.2f} s; {watch.page()}; {watch.memory(xvfb, 'Xvfb')}; "
              f"{watch.memory(pid, 'program')}")
    whole = hashlib.sha256(paste()).hexdigest() == hashlib.sha256(text).hexdigest()
    print(f"a complete paste afterwards: {'byte-identical' if whole else 'DIFFERENT'}")


def paste_whole(target):
    """Starts `xclip -o` for the target; answers (process, result) where result fills with (length, sha256)."""
    reader = subprocess.Popen(["xclip", "-selection", "clipboard", "-o", "-t", target], stdout=subprocess.PIPE)
    result = {}

    def drain():
        digest, length = hashlib.sha256(), 0
        while chunk := reader.stdout.read(1 << 20):
            digest.update(chunk)
            length += len(chunk)
        result["got"] = (length, digest.hexdigest())

    thread = threading.Thread(target=drain)
    thread.start()
    return reader, thread, result


def big(session, pid, texts):
    xvfb = x_server_pid()
    names = ["ASCII", '"€"']
    for item_id, (name, text) in enumerate(zip(names, texts), start=1):
        took = put_back(session, item_id)
        time.sleep(2)
        base = status_kib(pid, "VmRSS")
        print(f"{len(text) / 1e6:.0f} MB of {name} put back in {took:.1f} s; program RSS {mib(base)}")
        for target in ["UTF8_STRING", "STRING", "TEXT"]:
            watch = Watch(session, [pid, xvfb])
            asked = time.monotonic()
            reader, thread, result = paste_whole(target)
            watch.until(lambda: reader.poll() is not None)
            thread.join()
            length, _ = result["got"]
            print(f"  {target}: {length / 1e6:.1f} MB pasted in {time.monotonic() - asked:.1f} s; {watch.page()}; "
                  f"{watch.memory(pid, 'program')}; {watch.memory(xvfb, 'Xvfb')}")
        put_back(session, 3)
        time.sleep(2)
        print(f"  after a short text is put back: program RSS {mib(status_kib(pid, 'VmRSS'))} "
              f"({(status_kib(pid, 'VmRSS') - base) / 1024:+.1f} MiB from before the pastes)")


def stream(session, pid, seconds, connections, in_flight):
    assert paste()  # the text forms made before the stream
    watch = Watch(session, [pid])
    flood = subprocess.Popen([PYTHON, str(REQUESTOR), "stream", str(connections), str(in_flight), "UTF8_STRING",
                              "text/plain;charset=utf-8", "STRING", "TEXT", "text/plain", "TARGETS", "TIMESTAMP"],
                             stdout=subprocess.PIPE, text=True)
    assert flood.stdout.readline().startswith("ready")
    until = time.monotonic() + seconds
    watch.until(lambda: time.monotonic() > until)
    flood.terminate()
    summary = flood.stdout.read().strip().splitlines()[-1]
    print(f"{seconds} s of MULTIPLE requests on {connections} connections, {in_flight} in flight each: {summary}; "
          f"{watch.page()}")


def readers(session, pid, text, clients):
    assert paste()
    watch = Watch(session, [pid, x_server_pid()])
    asked = time.monotonic()
    floods = [subprocess.Popen([PYTHON, str(REQUESTOR), "multiple", "UTF8_STRING", "STRING", "TEXT", "text/plain"],
                               stdout=subprocess.PIPE, text=True) for _ in range(clients)]
    watch.until(lambda: all(flood.poll() is not None for flood in floods))
    whole = sum(1 for flood in floods if '"length": %d' % len(text) in flood.stdout.read())
    print(f"{clients} clients reading a {len(text) / 1e6:.0f} MB text by MULTIPLE: {whole} got it whole, done in "
          f"{time.monotonic() - asked:.1f} s; {watch.page()}")


def timed_paste(expected):
    asked = time.monotonic()
    pasted = subprocess.run(["xclip", "-selection", "clipboard", "-o", "-t", "UTF8_STRING"], capture_output=True,
                            check=True, timeout=300).stdout
    took = time.monotonic() - asked
    assert hashlib.sha256(pasted).digest() == expected, "a paste was not byte-identical"
    return took


def versus(session, text, rounds):
    assert "ok" in session.invoke("set_pause", {"minutes": -1})
    expected = hashlib.sha256(text).digest()
    with tempfile.NamedTemporaryFile() as source:
        source.write(text)
        source.flush()
        ours, theirs = [], []
        for round_number in range(1, rounds + 1):
            # Each goes first in every other round: the first paste pays for the X server's growth.
            for serving in (["ours", "theirs"] if round_number % 2 else ["theirs", "ours"]):
                if serving == "ours":
                    put_back(session, 1)
                    ours.append(timed_paste(expected))
                else:
                    # xclip serves from a child of its own until the next owner comes.
                    subprocess.run(["xclip", "-selection", "clipboard", "-i", "-t", "UTF8_STRING", source.name],
                                   check=True)
                    theirs.append(timed_paste(expected))
            print(f"round {round_number}: ours {ours[-1]:.3f} s, xclip -i {theirs[-1]:.3f} s, "
                  f"{ours[-1] / theirs[-1]:.2f}x")
    put_back(session, 1)
    ours.sort()
    theirs.sort()
    print(f"{len(text) / 1e6:.0f} MB: median ours {ours[rounds // 2]:.3f} s, xclip -i {theirs[rounds // 2]:.3f} s, "
          f"{ours[rounds // 2] / theirs[rounds // 2]:.2f}x")


def flood(pid, text, rounds, seconds):
    assert paste() == text
    for round_number in range(1, rounds + 1):
        time.sleep(2)
        before = status_kib(pid, "VmRSS")
        exact_peak = reset_peak(pid)
        flooder = PropertyFlood()
        started = time.monotonic()
        ended = {}
        stopper = threading.Timer(seconds, lambda: ended.update(sent=flooder.stop(), at=time.monotonic()))
        stopper.start()
        time.sleep(1)
        asked = time.monotonic()
        try:
            pasted = subprocess.run(["xclip", "-selection", "clipboard", "-o"], capture_output=True, check=False,
                                    timeout=120).stdout
            answered = time.monotonic()
        except subprocess.TimeoutExpired:
            pasted, answered = None, None
        stopper.join()
        if answered is None:
            answer = "paste not answered within 120 s"
        else:
            answer = (f"paste {'right' if pasted == text else 'WRONG'} in {answered - asked:.2f} s, "
                      f"{'while the flood ran' if answered < ended['at'] else 'after the flood'}")
        sent = ended["sent"]
        rate = f"{sent / seconds / 1000:.0f} thousand" if sent is not None else "? (the flood stuck)"
        peak = status_kib(pid, "VmHWM") if exact_peak else max(before, status_kib(pid, "VmRSS"))
        time.sleep(2)
        after = status_kib(pid, "VmRSS")
        print(f"round {round_number}: {rate} pairs a second for {seconds} s; {answer}; program RSS "
              f"{mib(before)} before, peak {(peak - before) / 1024:+.1f}, 2 s after the flood "
              f"{(after - before) / 1024:+.1f} MiB", flush=True)


def number(args, index, default):
    return int(args[index]) if len(args) > index else default


def main():
    args = sys.argv[1:]
    mode = args.pop(0) if args and not args[0].isdigit() else "stalled"
    scratch = pathlib.Path(tempfile.mkdtemp(prefix="pastorium-serving-"))
    env = program_env(scratch)
    if mode == "stalled":
        megabytes = number(args, 1, 20)
        texts = [(b"0123456789abcdef" * (megabytes * 1_000_000 // 16 + 1))[:megabytes * 1_000_000]]
    elif mode == "multiple":
        kilobytes = number(args, 2, 200)
        texts = [(b"0123456789abcdef" * (kilobytes * 1000 // 16 + 1))[:kilobytes * 1000]]
    elif mode == "stream":
        texts = [b"a short text served under a stream of requests"]
    elif mode == "flood":
        texts = [b"a short text served under a flood of events"]
    elif mode == "readers":
        size = number(args, 1, 20) * 1_000_000
        texts = [(b"0123456789abcdef" * (size // 16 + 1))[:size]]
    elif mode == "versus":
        size = number(args, 1, 20) * 1_000_000
        texts = [(b"0123456789abcdef" * (size // 16 + 1))[:size]]
    elif mode == "big":
        size = number(args, 0, 100) * 1_000_000
        texts = [(b"0123456789abcdef" * (size // 16 + 1))[:size], "€".encode() * (size // 3), b"short"]
    else:
        sys.exit(f"unknown mode {mode}: stalled, multiple, big, stream, readers, versus or flood")

    wm, session, pid = start(env, scratch, texts)
    try:
        print(f"program: {BUILD / 'pastorium'}; text of {len(texts[0])} bytes on the clipboard")
        if mode == "stalled":
            stalled(session, pid, texts[0], number(args, 0, 2))
        elif mode == "multiple":
            multiple(session, pid, texts[0], number(args, 0, 5), number(args, 1, 4000))
        elif mode == "stream":
            stream(session, pid, number(args, 0, 15), number(args, 1, 4), number(args, 2, 128))
        elif mode == "readers":
            readers(session, pid, texts[0], number(args, 0, 40))
        elif mode == "versus":
            versus(session, texts[0], number(args, 0, 5))
        elif mode == "flood":
            flood(pid, texts[0], number(args, 0, 3), number(args, 1, 10))
        else:
            big(session, pid, texts)
    finally:
        session.quit()
        wm.terminate()
        wm.wait(timeout=10)


if __name__ == "__main__":
    main()
