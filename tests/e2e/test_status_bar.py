"""The status-bar icon as a StatusNotifierItem seen by a stand-in host on the
session bus: its picture, its clicks, its menu and its texts, and pause."""
import contextlib
import os
import pathlib
import subprocess
import sys
import time

from gi.repository import Gio, GLib

from conftest import run, wait_until
from desktop_standins import Clipboard, status_bar_host  # noqa: F401

ITEM = "org.kde.StatusNotifierItem"
MENU = "com.canonical.dbusmenu"
PAUSED_FOR_EVER = 9223372036854775807


def for_ever(answer):
    """The page holds numbers as doubles: the largest 64-bit value arrives rounded to 2^63."""
    return isinstance(answer.get("ok"), int) and abs(answer["ok"] - PAUSED_FOR_EVER) <= 1024


class Item:
    """The registered item, called as a host calls it."""

    def __init__(self, bus_name, path):
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION)
        self.name = bus_name
        self.path = path

    def _call(self, path, interface, method, signature=None, args=None):
        params = GLib.Variant(signature, args) if signature else None
        return self.bus.call_sync(self.name, path, interface, method, params, None, Gio.DBusCallFlags.NONE,
                                  5000, None).unpack()

    def prop(self, name):
        return self._call(self.path, "org.freedesktop.DBus.Properties", "Get", "(ss)", (ITEM, name))[0]

    def alphas(self):
        width, height, argb = self.prop("IconPixmap")[0]
        assert (width, height) == (32, 32)
        return sorted(set(argb[0::4]))

    def activate(self):
        self._call(self.path, ITEM, "Activate", "(ii)", (0, 0))

    def menu_path(self):
        return self.prop("Menu")

    def menu(self):
        """[(id, label)] of the menu's items, in order."""
        layout = self._call(self.menu_path(), MENU, "GetLayout", "(iias)", (0, -1, []))[1]
        return [(child[0], child[1].get("label")) for child in layout[2]]

    def choose(self, item_id):
        self._call(self.menu_path(), MENU, "Event", "(isvu)", (item_id, "clicked", GLib.Variant("s", ""), 0))


def registered_item(host):
    words = host.read_line("registered")
    return Item(words[1], words[2])


def start(webdriver_session, host):
    session = webdriver_session()
    session.wait_for_page()
    return session, registered_item(host)


def test_the_icon_is_dimmed_while_paused_and_follows_the_page(webdriver_session, status_bar_host):
    session, item = start(webdriver_session, status_bar_host)
    assert item.prop("ToolTip")[2] == "Pastorium"
    assert item.alphas() == [0, 255]
    assert for_ever(session.invoke("set_pause", {"minutes": -1}))
    wait_until(lambda: item.alphas() == [0, 102], what="the dimmed icon")
    labels = [label for _, label in item.menu()]
    assert labels[1] == "Resume now"
    assert session.invoke("set_pause", {"minutes": 0}) == {"ok": 0}
    wait_until(lambda: item.alphas() == [0, 255], what="the icon in its own colours")


def toggle_away_and_back(item, x_session, window):
    """Focuses the window; a left click on the icon then hides it and the next brings it back."""
    run("xdotool", "windowactivate", "--sync", str(window), check=False)
    wait_until(lambda: x_session.active_window() == window, what="Pastorium focused")
    item.activate()
    wait_until(lambda: not x_session.is_viewable(window), what="the window hidden")
    item.activate()
    wait_until(lambda: x_session.is_viewable(window), what="the window back")


def test_a_left_click_toggles_the_window(webdriver_session, status_bar_host, x_session):
    session, item = start(webdriver_session, status_bar_host)
    toggle_away_and_back(item, x_session, x_session.windows()[0])


def test_the_show_item_brings_the_window_up_and_never_hides_it(launch, status_bar_host, x_session):
    program = launch()
    own = program.wait_for_window()
    item = registered_item(status_bar_host)
    show_id = next(item_id for item_id, label in item.menu() if label == "Show Pastorium")
    run("xdotool", "windowactivate", "--sync", str(own), check=False)
    wait_until(lambda: x_session.active_window() == own, what="Pastorium focused")
    # Shown and focused: a toggle would hide it here.
    item.choose(show_id)
    time.sleep(1)
    assert x_session.is_viewable(own)
    x_session.close(own)
    wait_until(lambda: not x_session.is_viewable(own), what="the window hidden")
    item.choose(show_id)
    wait_until(lambda: x_session.is_viewable(own), what="the window back")
    wait_until(lambda: x_session.active_window() == own, what="the window focused")
    item.choose(show_id)
    time.sleep(1)
    assert x_session.is_viewable(own)


def test_after_a_hidden_start_the_icon_brings_the_window_up(launch, status_bar_host, x_session):
    program = launch(args=("--hidden",))
    item = registered_item(status_bar_host)
    assert x_session.windows() == []
    item.activate()
    own = program.wait_for_window()
    wait_until(lambda: x_session.active_window() == own, what="the window focused")


def test_the_menu_speaks_the_pages_language(webdriver_session, status_bar_host):
    session, item = start(webdriver_session, status_bar_host)
    assert [label for _, label in item.menu()] == ["Show Pastorium", "Pause until I resume", "Quit"]
    assert "ok" in session.invoke("set_ui_language", {"choice": "ar"})
    session.driver.refresh()  # the page sends its texts in its language as it starts
    session.wait_for_page()
    wait_until(lambda: all(label and not label.isascii() for _, label in item.menu()), what="Arabic labels")
    pause_label = item.menu()[1][1]
    item.choose(item.menu()[1][0])
    wait_until(lambda: for_ever(session.invoke("get_pause")), what="the menu's pause")
    wait_until(lambda: item.menu()[1][1] != pause_label, what="the resume text")


def test_the_quit_item_ends_the_program_with_status_zero(launch, status_bar_host):
    program = launch()
    program.wait_for_window()
    item = registered_item(status_bar_host)
    quit_id = next(item_id for item_id, label in item.menu() if label == "Quit")
    item.choose(quit_id)
    assert program.process.wait(timeout=15) == 0


def bus_threads(pid):
    """The ids of the process's GDBus worker threads (GLib names each "gdbus")."""
    tasks = pathlib.Path(f"/proc/{pid}/task")
    return [int(task.name) for task in tasks.iterdir() if (task / "comm").read_text().strip() == "gdbus"]


@contextlib.contextmanager
def starved_bus_thread(pid):
    """Leaves the program's D-Bus writer nearly no processor time: the thread is put on one
    core at the idle policy beside a process that spins there. Its messages go out late, so
    a reply the program hands it just before it ends is lost unless the program waits for it."""
    core = max(os.sched_getaffinity(0))
    spinner = subprocess.Popen([sys.executable, "-c", "while True: pass"])
    try:
        os.sched_setaffinity(spinner.pid, {core})
        threads = bus_threads(pid)
        assert threads, "the program has no D-Bus thread"
        for thread in threads:
            os.sched_setaffinity(thread, {core})
            os.sched_setscheduler(thread, os.SCHED_IDLE, os.sched_param(0))
        yield
    finally:
        spinner.kill()
        spinner.wait()


def test_the_quit_items_reply_reaches_the_host_even_when_the_bus_thread_lags(launch, status_bar_host):
    program = launch()
    program.wait_for_window()
    item = registered_item(status_bar_host)
    quit_id = next(item_id for item_id, label in item.menu() if label == "Quit")
    with starved_bus_thread(program.process.pid):
        # Raises GLib.Error (NoReply) when the program ends without its answer leaving.
        item.choose(quit_id)
        assert program.process.wait(timeout=15) == 0


def test_a_one_minute_pause_ends_by_itself(webdriver_session, status_bar_host):
    session, item = start(webdriver_session, status_bar_host)
    time.sleep(0.6)
    deadline = session.invoke("set_pause", {"minutes": 1})["ok"]
    assert deadline > time.time()
    wait_until(lambda: item.alphas() == [0, 102], what="the dimmed icon")
    Clipboard.copy("copied during the pause")
    wait_until(lambda: session.invoke("get_pause").get("ok") == 0, timeout=75, interval=0.5,
               what="the pause's end")
    wait_until(lambda: item.alphas() == [0, 255], timeout=5, what="the icon in its own colours")
    assert item.menu()[1][1] == "Pause until I resume"
    Clipboard.copy("copied after the pause")
    listed = wait_until(lambda: session.invoke("list_items", {"category": "text", "limit": 100, "offset": 0})["ok"],
                        what="the copy after the pause")
    assert [row["preview"] for row in listed] == ["copied after the pause"]
