"""The real program on an EWMH desktop: under a storm of front-window changes the
page keeps answering and the application in front afterwards is the last one; on
a desktop of several workspaces every summon brings the window to the one in use,
at its place."""
import time

import pytest

from conftest import run, wait_for_origin, wait_until
from desktop_standins import STANDINS, Clipboard, StandIn, key_held, status_bar_host  # noqa: F401
from test_desktop_clipboard import rows, start, wait_for_row
from test_instance import ALREADY_RUNNING, start_again
from test_status_bar import registered_item


def test_a_storm_of_front_window_changes_leaves_the_page_answering(webdriver_session):
    session = start(webdriver_session)
    assert session.invoke("set_never_capture", {"appName": "StormLast", "never": True})["ok"] == ["StormLast"]
    storm = StandIn(STANDINS / "active_window_storm.py", 20000, 10, "StormLast")
    try:
        worst = 0.0
        ends = time.monotonic() + 10
        while time.monotonic() < ends:
            asked = time.monotonic()
            assert session.invoke("get_pause") == {"ok": 0}
            worst = max(worst, time.monotonic() - asked)
            time.sleep(0.05)
        storm.read_line("done")
        # A fault catcher, not a measure: bench/active_window_storm.sh measures.
        assert worst < 5.0, f"the page took {worst:.1f} s to answer during the storm"

        # Only the last window counts: the never-capture application is in front.
        time.sleep(0.5)
        Clipboard.copy("copied while the last storm window is in front")
        time.sleep(1.5)
        assert rows(session, "text") == []
    finally:
        storm.stop()
    Clipboard.copy("copied after the storm")
    assert [row["preview"] for row in wait_for_row(session, "text")] == ["copied after the storm"]


# ---- workspaces ----------------------------------------------------------------------------

def root_number(name):
    out = run("xprop", "-root", name, check=False).stdout
    return int(out.split("=")[1]) if "=" in out else None


def desktop_of(window):
    """The window's _NET_WM_DESKTOP, or None while it has none."""
    out = run("xprop", "-id", str(window), "_NET_WM_DESKTOP", check=False).stdout
    return int(out.split("=")[1]) if "=" in out else None


def switch_to(desktop):
    run("xdotool", "set_desktop", str(desktop))
    wait_until(lambda: root_number("_NET_CURRENT_DESKTOP") == desktop, what=f"workspace {desktop + 1}")


@pytest.fixture
def workspaces(x_session):
    """The session on its first of at least two workspaces; back on the first afterwards."""
    assert root_number("_NET_NUMBER_OF_DESKTOPS") >= 2
    switch_to(0)
    yield switch_to
    switch_to(0)


def summon(route, x_session, env, tray):
    if route == "shortcut":
        x_session.key("ctrl+grave")
    elif route == "icon":
        tray.activate()
    elif route == "show item":
        tray.choose(next(item_id for item_id, label in tray.menu() if label == "Show Pastorium"))
    else:
        assert start_again(env) == (0, ALREADY_RUNNING)


def brought_here(x_session, window, desktop):
    return (desktop_of(window) == desktop and x_session.is_viewable(window)
            and x_session.active_window() == window)


@pytest.mark.parametrize("route", ["shortcut", "show item", "second start"])
def test_a_summon_brings_a_window_shown_on_another_workspace_to_this_one(
        route, workspaces, status_bar_host, launch, x_session, desktop_env):
    program = launch()
    window = program.wait_for_window()
    tray = registered_item(status_bar_host)
    wait_until(lambda: brought_here(x_session, window, 0), what="the window shown on workspace 1")
    wait_until(lambda: key_held("grave", "control"), what="the summon shortcut registered")

    workspaces(1)
    summon(route, x_session, desktop_env, tray)
    wait_until(lambda: brought_here(x_session, window, 1), what="the window raised and focused on workspace 2")

    # Shown here and focused: now the shortcut puts it away, and brings it back here.
    x_session.key("ctrl+grave")
    wait_until(lambda: not x_session.is_viewable(window), what="the shortcut to hide the window")
    x_session.key("ctrl+grave")
    wait_until(lambda: brought_here(x_session, window, 1), what="the window back on workspace 2")


def test_a_window_hidden_on_another_workspace_comes_up_on_this_one(workspaces, launch, x_session):
    program = launch()
    window = program.wait_for_window()
    wait_until(lambda: x_session.active_window() == window, what="the window focused")
    wait_until(lambda: key_held("grave", "control"), what="the summon shortcut registered")
    x_session.move(window, 543, 195)
    left, _, top, _ = x_session.frame_extents(window)
    wait_for_origin(window, (543 + left, 195 + top), "the window moved")
    x_session.close(window)
    wait_until(lambda: not x_session.is_viewable(window), what="the window hidden")

    workspaces(1)
    x_session.key("ctrl+grave")
    wait_until(lambda: brought_here(x_session, window, 1), what="the window shown and focused on workspace 2")
    wait_for_origin(window, (543 + left, 195 + top), "the window where it was")
