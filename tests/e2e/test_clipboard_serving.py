"""The program serving its own clipboard writes to other X clients: every
complete paste is byte-identical in every target, large ones arrive by INCR,
and a requestor that abandons or stalls a transfer is dropped without
harming the pastes after it."""
import functools
import json
import os
import pathlib
import random
import signal
import sqlite3
import subprocess

import gi
import pytest

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf, GLib  # noqa: E402

from conftest import seed_items, wait_until  # noqa: E402
from desktop_standins import PYTHON, STANDINS, Clipboard, PropertyFlood, StandIn, sha256  # noqa: E402

REQUESTOR = STANDINS / "selection_requestor.py"
TWENTY_MB = 20_000_000


@functools.cache
def noise_png(width, height, seed=7):
    """A PNG that does not compress: its size is about width * height * 3 bytes."""
    pixels = random.Random(seed).randbytes(width * height * 3)
    pixbuf = GdkPixbuf.Pixbuf.new_from_bytes(GLib.Bytes.new(pixels), GdkPixbuf.Colorspace.RGB, False, 8,
                                             width, height, width * 3)
    ok, data = pixbuf.save_to_bufferv("png", [], [])
    assert ok
    return bytes(data)


@functools.cache
def long_text(size):
    """UTF-8 text of exactly size bytes, with two- and three-byte characters in it."""
    unit = "ascii line, naïve café, 漢字 ✓\n".encode()
    text = (unit * (size // len(unit) + 1))[:size]
    while True:
        try:
            text.decode()
            return text
        except UnicodeDecodeError:
            text = text[:-1] + b"."


def seed_payloads(env, payloads):
    """The history holding (category, bytes) rows in order, ids from 1."""
    db_path = seed_items(env, [{"text": f"row {i}", "category": category} for i, (category, _) in enumerate(payloads)])
    with sqlite3.connect(db_path) as db:
        for i, (_, data) in enumerate(payloads):
            db.execute("UPDATE items SET data = ?, bytes = ? WHERE id = ?", (data, len(data), i + 1))
    return db_path


def put_back(webdriver_session, item_id=1):
    """Starts the program and puts the copy back on the clipboard; answers the session."""
    session = webdriver_session()
    session.wait_for_page()
    assert session.invoke("copy_item", {"id": item_id}) == {"ok": None}
    return session


def owner_pid():
    """The program's process, from its window."""
    found = subprocess.run(["xdotool", "search", "--name", "^Pastorium$", "getwindowpid"], capture_output=True,
                           text=True, check=False).stdout.split()
    return int(found[0]) if found else None


def paste(target, timeout=60):
    return subprocess.run(["xclip", "-selection", "clipboard", "-o", "-t", target], capture_output=True, check=False,
                          timeout=timeout).stdout


ACCENTED = "naïve café ✓ end".encode()


# (name, category, payload, target, expected bytes)
COMPLETE_PASTES = [
    ("empty text", "text", b"", "UTF8_STRING", b""),
    ("one byte", "text", b"x", "UTF8_STRING", b"x"),
    ("one megabyte", "text", long_text(1_000_000), "UTF8_STRING", long_text(1_000_000)),
    ("twenty megabytes", "text", long_text(TWENTY_MB), "UTF8_STRING", long_text(TWENTY_MB)),
    ("twenty megabytes as text/plain", "text", long_text(TWENTY_MB), "text/plain", long_text(TWENTY_MB)),
    ("utf-8 as text/plain;charset=utf-8", "text", ACCENTED, "text/plain;charset=utf-8", ACCENTED),
    ("STRING is Latin-1 with escapes", "text", ACCENTED, "STRING", "naïve café \\u2713 end".encode("latin-1")),
    ("STRING stops at a NUL", "text", b"before\x00after", "STRING", b"before"),
    ("TEXT of plain ASCII", "text", b"plain words", "TEXT", b"plain words"),
    ("a link as text", "link", b"https://example.org/a?b=1", "UTF8_STRING", b"https://example.org/a?b=1"),
    ("a large picture", "image", noise_png(600, 500), "image/png", noise_png(600, 500)),
    ("a file as a uri list", "file", b'["/tmp/report draft.txt","/tmp/other"]', "text/uri-list",
     b"file:///tmp/report%20draft.txt\r\n"),
    ("a file for the file manager", "file", b'["/tmp/report draft.txt"]', "x-special/gnome-copied-files",
     b"copy\nfile:///tmp/report%20draft.txt"),
]


@pytest.mark.parametrize("name,category,payload,target,expected", COMPLETE_PASTES,
                         ids=[case[0] for case in COMPLETE_PASTES])
def test_a_complete_paste_is_byte_identical(webdriver_session, desktop_env, name, category, payload, target,
                                            expected):
    seed_payloads(desktop_env, [(category, payload)])
    put_back(webdriver_session)
    pasted = paste(target)
    assert len(pasted) == len(expected)
    assert sha256(pasted) == sha256(expected)
    # A second paste of the same content is served the same.
    assert sha256(paste(target)) == sha256(expected)


def test_the_targets_offered_name_the_written_type_and_the_protocol_targets(webdriver_session, desktop_env):
    seed_payloads(desktop_env, [("text", b"some text"), ("file", b'["/tmp/a"]')])
    session = put_back(webdriver_session)
    protocol = {"TARGETS", "TIMESTAMP", "MULTIPLE"}

    def offered():
        names = paste("TARGETS").decode().split()
        assert protocol <= set(names)
        return [name for name in names if name not in protocol]

    assert offered() == ["UTF8_STRING", "text/plain;charset=utf-8", "STRING", "TEXT", "text/plain"]
    assert session.invoke("copy_item", {"id": 2}) == {"ok": None}
    assert offered() == ["text/uri-list", "x-special/gnome-copied-files"]
    # A target the content has not is refused, not answered empty.
    refused = subprocess.run(["xclip", "-selection", "clipboard", "-o", "-t", "image/png"], capture_output=True,
                             check=False, timeout=10)
    assert refused.returncode != 0 and refused.stdout == b""


def test_an_abandoned_transfer_leaves_the_next_paste_whole(webdriver_session, desktop_env):
    text = long_text(TWENTY_MB)
    seed_payloads(desktop_env, [("text", text)])
    put_back(webdriver_session)
    pid = owner_pid()
    for _ in range(3):
        done = subprocess.run([PYTHON, str(REQUESTOR), "abandon"], capture_output=True, text=True, timeout=30)
        assert done.stdout.split()[0] == "abandoned", done.stderr
        assert int(done.stdout.split()[1]) > 0
    # Killed pastes, as a user closing a slow application would.
    for _ in range(3):
        reader = subprocess.Popen(["xclip", "-selection", "clipboard", "-o"], stdout=subprocess.DEVNULL)
        try:
            reader.wait(timeout=0.15)
        except subprocess.TimeoutExpired:
            reader.kill()
            reader.wait()
    pasted = paste("UTF8_STRING")
    assert sha256(pasted) == sha256(text)
    assert owner_pid() == pid and os.path.exists(f"/proc/{pid}")


@pytest.mark.parametrize("pause,more", [(1, True), (8, False)], ids=["a short pause goes on", "a stall is dropped"])
def test_a_stalled_transfer_is_dropped_after_five_seconds_without_progress(webdriver_session, desktop_env, pause,
                                                                            more):
    text = long_text(4_000_000)
    seed_payloads(desktop_env, [("text", text)])
    put_back(webdriver_session)
    done = subprocess.run([PYTHON, str(REQUESTOR), "pause", str(pause)], capture_output=True, text=True, timeout=30)
    words = done.stdout.split()
    assert words[:2] == ["after-pause", "more" if more else "none"], done.stderr
    if more:
        assert int(words[2]) > 0
    assert sha256(paste("UTF8_STRING")) == sha256(text)


def test_forty_stalled_conversions_hold_up_no_other_paste(webdriver_session, desktop_env):
    text = long_text(TWENTY_MB)
    seed_payloads(desktop_env, [("text", text)])
    put_back(webdriver_session)
    stalled = StandIn(REQUESTOR, "stall", 40)
    try:
        assert stalled.ready[1:] == ["40", "40"]
        assert sha256(paste("UTF8_STRING")) == sha256(text)
    finally:
        stalled.stop()
    assert sha256(paste("UTF8_STRING")) == sha256(text)


def test_a_copy_by_another_client_ends_what_the_program_serves(webdriver_session, desktop_env):
    seed_payloads(desktop_env, [("text", b"ours")])
    session = put_back(webdriver_session)
    assert paste("UTF8_STRING") == b"ours"
    Clipboard.copy("theirs")
    wait_until(lambda: paste("UTF8_STRING") == b"theirs", what="the other owner's copy")
    # Taking it back serves ours again.
    assert session.invoke("copy_item", {"id": 1}) == {"ok": None}
    assert paste("UTF8_STRING") == b"ours"


def ask(*args, timeout=180):
    """Runs the requestor stand-in; answers its JSON line."""
    done = subprocess.run([PYTHON, str(REQUESTOR), *map(str, args)], capture_output=True, text=True, timeout=timeout)
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout)


def latin1_form(text):
    """STRING as the program writes it, for text with no control characters."""
    return "".join(c if ord(c) <= 0xFF else f"\\u{ord(c):04x}" if ord(c) < 0x10000 else f"\\U{ord(c):08x}"
                   for c in text).encode("latin-1")


def same(reply, expected_type, expected):
    assert reply is not None
    assert (reply["type"], reply["length"]) == (expected_type, len(expected))
    assert reply["sha256"] == sha256(expected)


def test_multiple_answers_each_target_and_marks_the_refused_ones(webdriver_session, desktop_env):
    seed_payloads(desktop_env, [("text", ACCENTED)])
    put_back(webdriver_session)
    replies = ask("multiple", "UTF8_STRING", "image/png", "STRING", "TARGETS")["replies"]
    assert replies[0]["type"] == "UTF8_STRING" and replies[0]["hex"] == ACCENTED.hex()
    assert replies[1] is None
    assert replies[2]["type"] == "STRING" and replies[2]["hex"] == "naïve café \\u2713 end".encode("latin-1").hex()
    assert replies[3]["type"] == "ATOM" and "UTF8_STRING" in replies[3]["atoms"]


def test_a_pair_whose_property_cannot_be_written_is_refused(webdriver_session, desktop_env):
    seed_payloads(desktop_env, [("text", ACCENTED)])
    put_back(webdriver_session)
    replies = ask("multiple", "UTF8_STRING:bad", "STRING", "TEXT:bad", "text/plain")["replies"]
    assert replies[0] is None and replies[2] is None
    assert replies[1]["hex"] == "naïve café \\u2713 end".encode("latin-1").hex()
    assert replies[3]["hex"] == ACCENTED.hex()
    assert paste("UTF8_STRING") == ACCENTED


def test_a_multiple_flood_answers_each_target_once_and_writes_one_piece_at_once(webdriver_session, desktop_env):
    text = long_text(200_000)
    seed_payloads(desktop_env, [("text", text)])
    put_back(webdriver_session)
    targets = ["UTF8_STRING", "STRING", "TEXT", "text/plain"]
    done = ask("flood", 1000, *targets)
    replies = done["replies"]
    assert [i for i, reply in enumerate(replies) if reply is not None] == [0, 1, 2, 3]
    same(replies[0], "UTF8_STRING", text)
    same(replies[1], "STRING", latin1_form(text.decode()))
    # Past Latin-1 the text's own UTF-8 is its TEXT.
    same(replies[2], "UTF8_STRING", text)
    same(replies[3], "text/plain", text)
    # What did not fit one piece came by INCR, to this window a piece at a time.
    assert done["at_once_bytes"] <= 256 * 1024
    assert done["most_pieces_at_once"] <= 1
    assert sha256(paste("UTF8_STRING")) == sha256(text)


def test_large_replies_inside_multiple_come_by_incr_a_piece_at_a_time(webdriver_session, desktop_env):
    text = long_text(4_000_000)
    seed_payloads(desktop_env, [("text", text)])
    put_back(webdriver_session)
    done = ask("multiple", "UTF8_STRING", "TIMESTAMP", "STRING", "text/plain;charset=utf-8")
    replies = done["replies"]
    same(replies[0], "UTF8_STRING", text)
    assert replies[1]["type"] == "INTEGER"
    same(replies[2], "STRING", latin1_form(text.decode()))
    same(replies[3], "text/plain;charset=utf-8", text)
    assert done["at_once_bytes"] <= 256 * 1024
    assert done["most_pieces_at_once"] == 1


def test_a_long_conversion_holds_up_no_other_request(webdriver_session, desktop_env):
    euros = "€" * 10_000_000
    text = euros.encode()
    seed_payloads(desktop_env, [("text", text)])
    put_back(webdriver_session)
    # Asked together: the replies that need no conversion come first.
    done = ask("convert", "STRING", "TARGETS", "TEXT", "STRING", "UTF8_STRING")
    assert sorted(done["order"][:2]) == [1, 4], done["order"]
    escaped = b"\\u20ac" * 10_000_000
    same(done["replies"][0], "STRING", escaped)
    same(done["replies"][3], "STRING", escaped)
    same(done["replies"][2], "UTF8_STRING", text)
    same(done["replies"][4], "UTF8_STRING", text)


def test_text_is_compound_text_within_latin1_and_utf8_past_it(webdriver_session, desktop_env):
    latin = "naïve café\r\nend".encode()
    beyond = "crème ✓ 漢字".encode()
    seed_payloads(desktop_env, [("text", latin), ("text", beyond)])
    session = put_back(webdriver_session)
    reply = ask("convert", "TEXT")["replies"][0]
    assert (reply["type"], bytes.fromhex(reply["hex"])) == ("COMPOUND_TEXT", "naïve café\nend".encode("latin-1"))
    assert session.invoke("copy_item", {"id": 2}) == {"ok": None}
    reply = ask("convert", "TEXT", "STRING")["replies"]
    assert (reply[0]["type"], bytes.fromhex(reply[0]["hex"])) == ("UTF8_STRING", beyond)
    assert bytes.fromhex(reply[1]["hex"]) == "crème \\u2713 \\u6f22\\u5b57".encode("latin-1")


def test_a_stream_of_multiple_requests_leaves_the_page_answering(webdriver_session, desktop_env):
    text = b"a short text served under a stream of requests"
    seed_payloads(desktop_env, [("text", text)])
    session = put_back(webdriver_session)
    # Its STRING and TEXT made before the stream, so no request waits for them.
    assert paste("STRING") == text
    targets = ["UTF8_STRING", "text/plain;charset=utf-8", "STRING", "TEXT", "text/plain", "TARGETS", "TIMESTAMP"]
    flood = StandIn(REQUESTOR, "stream", 4, 128, *targets)
    try:
        assert flood.ready[1] == sha256(text)
        flood.process.send_signal(signal.SIGUSR1)
        before = int(flood.read_line("answered")[1])
        # The page answers while four clients keep 128 requests each waiting at all times.
        for _ in range(20):
            assert "ok" in session.invoke("get_pause")
        assert flood.process.poll() is None, "the stream ended before the page answered"
        flood.process.send_signal(signal.SIGUSR1)
        during = int(flood.read_line("answered")[1])
        assert during > before, "the stream was not answered while the page was"
    finally:
        flood.stop()
    summary = json.loads(flood.process.stdout.read().strip().splitlines()[-1])
    assert summary["wrong"] == 0 and summary["refused"] == 0, summary
    assert paste("UTF8_STRING") == text


def test_a_new_client_given_a_dead_requestors_window_id_gets_only_its_own_answer(webdriver_session, desktop_env):
    text = b"the text a new client reads"
    seed_payloads(desktop_env, [("text", text)])
    put_back(webdriver_session)
    result = subprocess.run([PYTHON, REQUESTOR, "reuse", "3000"], capture_output=True, text=True, timeout=120,
                            check=True)
    got = json.loads(result.stdout.strip().splitlines()[-1])
    if not got["reused"]:
        pytest.skip("the server gave the new client other window ids")
    assert got == {"reused": True, "target": "UTF8_STRING", "property": "PASTORIUM_TEST_READ",
                   "sha256": sha256(text)}


def peak_kib(pid):
    """The process's peak resident memory so far (VmHWM), in KiB."""
    for line in pathlib.Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmHWM:"):
            return int(line.split()[1])
    raise AssertionError(f"no VmHWM for {pid}")


# Pairs the flood sends before it is stopped: enough that a queue holding every
# deletion would take about 100 MB.
FLOOD_PAIRS = 1_000_000


def test_a_paste_is_answered_while_another_client_floods_the_owner_with_events(webdriver_session, desktop_env):
    text = "served under a flood of events ✓".encode()
    seed_payloads(desktop_env, [("text", text)])
    put_back(webdriver_session)
    pid = owner_pid()
    peak_before = peak_kib(pid)
    flood = PropertyFlood(FLOOD_PAIRS)
    try:
        before = flood.sent()
        assert before is not None
        try:
            pasted = subprocess.run(["xclip", "-selection", "clipboard", "-o"], capture_output=True, check=False,
                                    timeout=60).stdout
        except subprocess.TimeoutExpired:
            pytest.fail("the paste was not answered while the flood ran")
        # The flood runs until it is stopped: the answer came while it ran.
        during = flood.sent()
        assert during is not None and during > before, "the flood stopped answering"
        assert pasted == text
        assert flood.line("passed", timeout=120), "the flood never passed its mark"
    finally:
        flood.stop()
    assert paste("UTF8_STRING") == text
    grown = peak_kib(pid) - peak_before
    assert grown < 32 * 1024, f"the program's peak memory rose {grown} KiB under the flood"
