"""The real program on the X clipboard: copies made by other clients land in
their tabs, private and secret copies are kept out, copies go back to the
clipboard and to the previous application, and pictures drag out as files."""
import os
import pathlib
import subprocess
import time

import gi
import pytest

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf  # noqa: E402

from conftest import query, run, tracer_of, wait_until  # noqa: E402
from desktop_standins import STANDINS, Clipboard, StandIn, drop_window, other_app, read_drops, sha256  # noqa: E402,F401


def png_bytes(width=40, height=30, rgba=0xC08FB0FF):
    pixbuf = GdkPixbuf.Pixbuf.new(GdkPixbuf.Colorspace.RGB, True, 8, width, height)
    pixbuf.fill(rgba)
    ok, data = pixbuf.save_to_bufferv("png", [], [])
    assert ok
    return bytes(data)


def start(webdriver_session):
    session = webdriver_session()
    session.wait_for_page()
    # The watch loop's first look: a copy made before it is never captured.
    time.sleep(0.6)
    return session


def rows(session, category):
    answer = session.invoke("list_items", {"category": category, "limit": 100, "offset": 0})
    return answer.get("ok") or []


def wait_for_row(session, category, count=1):
    return wait_until(lambda: (lambda found: found if len(found) >= count else None)(rows(session, category)),
                      what=f"{count} {category} copies")


def started(launch):
    """The program without a driver, its standard error kept; ready once the watch has looked."""
    program = launch()
    program.wait_for_window()
    wait_until(lambda: program.db_path.exists(), what="the history")
    time.sleep(0.6)
    return program


def stored(program, category):
    return [row[0] for row in query(program.db_path, "SELECT data FROM items WHERE category = ? ORDER BY id", category)]


def test_copies_land_in_their_tabs_with_their_previews(webdriver_session, tmp_path):
    session = start(webdriver_session)
    Clipboard.copy("a plain note from another program")
    assert wait_for_row(session, "text")[0]["preview"] == "a plain note from another program"

    Clipboard.copy("https://example.org/docs?page=2")
    assert wait_for_row(session, "link")[0]["preview"] == "https://example.org/docs?page=2"

    picture = png_bytes(40, 30)
    Clipboard.copy(picture, target="image/png")
    assert wait_for_row(session, "image")[0]["preview"] == "Image 40 x 30"
    assert query(session.db_path, "SELECT data FROM items WHERE category = 'image'")[0][0] == picture

    document = tmp_path / "report draft.txt"
    document.write_text("draft")
    Clipboard.copy(document.as_uri() + "\r\n", target="text/uri-list")
    assert wait_for_row(session, "file")[0]["preview"] == "report draft.txt"
    stored = query(session.db_path, "SELECT data FROM items WHERE category = 'file'")[0][0]
    assert stored.decode() == f'["{document}"]'


def test_a_twenty_megabyte_text_arrives_whole(webdriver_session):
    session = start(webdriver_session)
    text = (b"0123456789abcdef" * (20 * 1024 * 1024 // 16))[:20_000_000]
    Clipboard.copy(text)
    wait_until(lambda: query(session.db_path, "SELECT COUNT(*) FROM items WHERE category = 'text'")[0][0] == 1,
               timeout=60, what="the large copy")
    stored = query(session.db_path, "SELECT data FROM items WHERE category = 'text'")[0][0]
    assert len(stored) == len(text)
    assert sha256(stored) == sha256(text)


def test_a_password_managers_copy_is_skipped_and_credited_to_its_application(webdriver_session, other_app):
    session = start(webdriver_session)
    other_app("Ledgerpad")
    time.sleep(0.6)  # the application in front at the tick before the change is the source
    Clipboard.copy("hunter2-secret", target="x-kde-passwordManagerHint")
    wait_until(lambda: session.invoke("privacy_skips").get("ok") == 1, what="the skip")
    assert session.invoke("privacy_skip_sources")["ok"] == [["Ledgerpad", 1]]
    assert query(session.db_path, "SELECT COUNT(*) FROM items")[0][0] == 0


def test_a_card_number_is_refused_and_found_nowhere_in_the_data_folder(webdriver_session, other_app):
    session = start(webdriver_session)
    other_app("Ledgerpad")
    card = "4111 1111 1111 1111"
    Clipboard.copy(card)
    wait_until(lambda: session.invoke("guard_refused").get("ok"), what="the refusal")
    assert session.invoke("guard_refused")["ok"] == [["Ledgerpad", "card", 1]]
    for variant in (card, card.replace(" ", "")):
        for path in pathlib.Path(session.data_dir).rglob("*"):
            if path.is_file():
                assert variant.encode() not in path.read_bytes(), path


def test_an_owner_that_never_answers_holds_up_neither_capture_nor_the_page(webdriver_session):
    session = start(webdriver_session)
    silent = StandIn(STANDINS / "silent_owner.py")
    try:
        # The read of the hung owner's copy is under way; the page is still answered meanwhile.
        time.sleep(1.0)
        assert session.invoke("list_items", {"category": "text", "limit": 10, "offset": 0}) == {"ok": []}
        # A later copy by a client that answers lands once the hung read has given up.
        Clipboard.copy("after the hung owner")
        listed = wait_until(lambda: rows(session, "text"), timeout=30, what="the copy after the hung owner")
        assert [row["preview"] for row in listed] == ["after the hung owner"]
        time.sleep(1.0)
        assert query(session.db_path, "SELECT COUNT(*) FROM items")[0][0] == 1
    finally:
        silent.stop()


def test_a_file_on_another_host_is_not_taken_for_a_local_file(launch, tmp_path):
    program = started(launch)
    Clipboard.copy("file://otherhost/etc/passwd\r\n", target="text/uri-list")
    time.sleep(1.5)
    assert query(program.db_path, "SELECT COUNT(*) FROM items")[0][0] == 0
    local = tmp_path / "notes.txt"
    local.write_text("notes")
    Clipboard.copy(f"file://localhost{local}\r\n", target="text/uri-list")
    wait_until(lambda: stored(program, "file"), what="the local file")
    assert stored(program, "file") == [f'["{local}"]'.encode()]


def test_a_broken_byte_in_utf8_text_becomes_one_replacement_character(launch):
    program = started(launch)
    Clipboard.copy("na\u00efve caf\u00e9 ".encode() + b"\xff end", target="UTF8_STRING")
    wait_until(lambda: stored(program, "text"), what="the text")
    assert stored(program, "text") == ["na\u00efve caf\u00e9 \ufffd end".encode()]
    Clipboard.copy(b"caf\xe9 cr\xe8me", target="STRING")
    wait_until(lambda: len(stored(program, "text")) == 2, what="the Latin-1 text")
    assert stored(program, "text")[1] == "caf\u00e9 cr\u00e8me".encode()


def test_a_copy_whose_read_gave_up_is_told_on_standard_error(launch):
    program = started(launch)
    silent = StandIn(STANDINS / "silent_owner.py")
    try:
        line = wait_until(lambda: next((line for line in program.stderr().splitlines() if line.startswith("capture: ")),
                                       None), timeout=20, what="the dropped copy's line")
        assert line == "capture: the clipboard's owner made no progress on TARGETS for 5 s"
        Clipboard.copy("after the silent owner")
        wait_until(lambda: stored(program, "text"), timeout=20, what="the next copy")
        assert [line for line in program.stderr().splitlines() if line.startswith("capture: ")] == [line]
    finally:
        silent.stop()


def test_honest_copies_are_all_taken_while_the_program_runs_slowly(launch):
    program = started(launch)
    # strace stops the program at each system call, slowing it as a badly loaded machine
    # does; xclip writes each INCR chunk only once the last was taken.
    tracer = subprocess.Popen(["strace", "-f", "-qq", "-o", "/dev/null", "-p", str(program.process.pid)],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_until(lambda: tracer_of(program.process.pid) == tracer.pid, timeout=20, what="the tracer")
        copies = [f"copy {i} ".encode() + bytes([ord("a") + i]) * (2 * 1024 * 1024) for i in range(6)]
        for count, text in enumerate(copies, 1):
            Clipboard.copy(text)
            wait_until(lambda: len(stored(program, "text")) == count or dropped_lines(program), timeout=120,
                       what=f"copy {count} stored or dropped")
            assert dropped_lines(program) == []
        assert stored(program, "text") == copies
    finally:
        tracer.terminate()
        tracer.wait(timeout=20)


def dropped_lines(program):
    return [line for line in program.stderr().splitlines() if line.startswith("capture: ")]


@pytest.mark.parametrize("pace", [(), ("--unasked",)], ids=["waits-for-each-deletion", "writes-unasked"])
def test_an_owner_that_trickles_its_copy_holds_capture_up_only_until_the_next_copy(launch, pace):
    program = started(launch)
    # One byte a second for good, by INCR, going on after it lost the selection; or the
    # same without waiting for each byte to be taken, the first right after the header.
    trickle = StandIn(STANDINS / "hostile_owner.py", *pace, "trickled text that never ends")
    try:
        trickle.read_line("sent")
        Clipboard.copy("copied meanwhile")
        wait_until(lambda: stored(program, "text"), timeout=20, what="the copy made meanwhile")
        # The trickle's read had ended, with nothing, before the next copy was read.
        assert stored(program, "text") == [b"copied meanwhile"]
        dropped = [line for line in program.stderr().splitlines() if line.startswith("capture: ")]
        assert dropped in (["capture: the clipboard's owner changed while UTF8_STRING was read"],
                           ["capture: the clipboard's owner wrote over its reply to UTF8_STRING before it was taken"])
    finally:
        trickle.stop()


def test_nothing_is_stored_while_a_never_capture_application_is_in_front(webdriver_session, other_app):
    session = start(webdriver_session)
    assert session.invoke("set_never_capture", {"appName": "Ledgerpad", "never": True})["ok"] == ["Ledgerpad"]
    other_app("Ledgerpad")
    Clipboard.copy("typed in the ledger")
    time.sleep(1.5)
    other_app("Notebook", "Notes")
    Clipboard.copy("typed in the notebook")
    assert [row["preview"] for row in wait_for_row(session, "text")] == ["typed in the notebook"]


def test_copy_item_puts_the_copy_back_without_a_new_row(webdriver_session):
    session = start(webdriver_session)
    Clipboard.copy("first copy")
    wait_for_row(session, "text")
    Clipboard.copy("second copy")
    listed = wait_for_row(session, "text", 2)
    first = next(row for row in listed if row["preview"] == "first copy")
    assert session.invoke("copy_item", {"id": first["id"]}) == {"ok": None}
    assert Clipboard.paste() == b"first copy"
    time.sleep(1.0)
    assert len(rows(session, "text")) == 2


def test_paste_item_returns_to_the_other_window_with_the_copy(webdriver_session, other_app, x_session):
    session = start(webdriver_session)
    Clipboard.copy("paste me")
    item = wait_for_row(session, "text")[0]
    _, other_window = other_app("Ledgerpad")
    own = wait_until(lambda: next((w for w in x_session.windows()), None), what="the Pastorium window")
    run("xdotool", "windowactivate", "--sync", str(own), check=False)
    wait_until(lambda: x_session.active_window() == own, what="Pastorium in front")
    assert session.invoke("paste_item", {"id": item["id"]}) == {"ok": None}
    wait_until(lambda: x_session.active_window() == other_window, what="the other window in front again")
    wait_until(lambda: not x_session.is_viewable(own), what="Pastorium hidden")
    assert Clipboard.paste() == b"paste me"


def test_a_picture_drags_out_as_a_file_that_is_gone_twenty_seconds_later(webdriver_session, drop_window, x_session):
    session = start(webdriver_session)
    Clipboard.copy(png_bytes(64, 48), target="image/png")
    item = wait_for_row(session, "image")[0]
    drop_id, record = drop_window
    own = x_session.windows()[0]
    run("xdotool", "windowactivate", "--sync", str(own), check=False)
    # The user presses on the copy and starts moving; the page hands the drag to the program.
    run("xdotool", "mousemove", "--window", str(own), "200", "200", "mousedown", "1", "mousemove_relative", "8", "8")
    session.driver.set_script_timeout(20)
    assert session.invoke("drag_out", {"id": item["id"]}) == {"ok": None}
    drop_geometry = run("xdotool", "getwindowgeometry", str(drop_id)).stdout
    x, y = drop_geometry.split("Position:")[1].split()[0].split(",")
    for step in range(1, 6):
        run("xdotool", "mousemove", str(int(x) + 30 * step), str(int(y) + 30 * step))
        time.sleep(0.1)
    run("xdotool", "mouseup", "1")
    drops = wait_until(lambda: read_drops(record), what="the drop")
    path = pathlib.Path(drops[0]["uris"][0].removeprefix("file://"))
    assert drops[0]["existed"] == [True]
    assert path.parent == session.data_dir / "drag-cache"
    assert path.name == f"pastorium-{item['id']}.png"
    time.sleep(15)
    assert path.exists()
    wait_until(lambda: not path.exists(), timeout=10, what="the drag file's removal")
