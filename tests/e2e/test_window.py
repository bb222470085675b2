"""The window "main" on a real X desktop: size, close-to-hide, its place kept, the summon
shortcut, signals, the clipboard keys."""
import re
import signal
import subprocess

import pytest

from conftest import BUILD, PROGRAM, VERSION, run, seed_items, wait_for_origin, wait_until
from desktop_standins import STANDINS, Clipboard, StandIn, key_held, status_bar_host  # noqa: F401
from test_status_bar import registered_item
from test_workspace import summon

SHOTS = BUILD / "e2e-screenshots"


def summon_shortcut_held():
    """The window goes up before setup has run; the default summon shortcut is taken there."""
    wait_until(lambda: key_held("grave", "control"), what="the summon shortcut registered")


def test_window_maps_titled_at_its_size_and_keeps_its_minimum(launch, x_session):
    program = launch()
    window = program.wait_for_window()
    assert "Pastorium" in x_session.prop(window, "_NET_WM_NAME")
    assert x_session.geometry(window) == (440, 680)
    hints = x_session.prop(window, "WM_NORMAL_HINTS")
    assert "program specified minimum size: 360 by 480" in hints

    x_session.resize(window, 200, 200)
    wait_until(lambda: x_session.geometry(window) != (440, 680), timeout=5, what="the resize")
    assert x_session.geometry(window) == (360, 480)
    x_session.resize(window, 900, 800)
    wait_until(lambda: x_session.geometry(window) == (900, 800), timeout=5, what="the window to grow")

    wait_until(lambda: "[build] dev=false" in program.stderr(), what="setup")
    assert program.stop(signal.SIGINT) == 0


def test_the_window_offers_its_icon_at_the_sizes_a_window_manager_shows(launch, x_session):
    program = launch()
    window = program.wait_for_window()
    # The window manager reads the icon each time the window comes up: not the 512 x 512 glyph,
    # which GDK leaves out of _NET_WM_ICON and hands over as a pixmap instead.
    listed = run("xprop", "-len", "100000000", "-id", str(window), "_NET_WM_ICON").stdout
    icons = [(int(width), int(height)) for width, height in re.findall(r"Icon \((\d+) x (\d+)\)", listed)]
    assert icons == [(size, size) for size in (16, 24, 32, 48, 64, 128, 256)]


def test_close_hides_and_the_summon_shortcut_toggles(launch, x_session):
    program = launch()
    window = program.wait_for_window()
    wait_until(lambda: x_session.active_window() == window, what="the window to take the focus")
    summon_shortcut_held()

    x_session.close(window)
    wait_until(lambda: not x_session.is_viewable(window), what="the window to hide")
    assert program.alive()

    x_session.key("ctrl+grave")
    wait_until(lambda: x_session.is_viewable(window), what="the shortcut to show the window")
    wait_until(lambda: x_session.active_window() == window, what="the shown window to take the focus")

    x_session.key("ctrl+grave")
    wait_until(lambda: not x_session.is_viewable(window), what="the shortcut to hide the window")

    # With Num Lock and Caps Lock on, the same keys still summon it.
    x_session.key("Num_Lock", "Caps_Lock")
    try:
        x_session.key("ctrl+grave")
        wait_until(lambda: x_session.is_viewable(window), what="the shortcut with the locks on")
    finally:
        x_session.key("Num_Lock", "Caps_Lock")
    assert program.stop() == 0


def hide(route, x_session, window):
    if route == "shortcut":
        x_session.key("ctrl+grave")
    elif route == "Ctrl+W":
        x_session.key("ctrl+w")
    else:
        x_session.close(window)


def frame_at(x_session, window, place):
    """The client area's origin when the frame's top-left corner is at place."""
    left, _, top, _ = x_session.frame_extents(window)
    return place[0] + left, place[1] + top


HIDE_ROUTES = ["shortcut", "Ctrl+W", "close button"]
# Each cycle moves the window on, so a place left over from the cycle before cannot pass.
PLACES = [(543, 195), (120, 260), (700, 40), (380, 310)]


def framed_at_500_by_600(window, status_bar_host, x_session):
    """Waits for the window's focus, frame and status-bar item, sizes it 500 by 600 and answers
    the status-bar item."""
    tray = registered_item(status_bar_host)
    wait_until(lambda: x_session.active_window() == window, what="the window to take the focus")
    wait_until(lambda: x_session.frame_extents(window), what="the window framed")
    summon_shortcut_held()
    x_session.resize(window, 500, 600)
    wait_until(lambda: x_session.geometry(window) == (500, 600), what="the window resized")
    return tray


@pytest.mark.parametrize("show_route", ["shortcut", "show item", "second start"])
def test_a_moved_window_comes_back_where_it_was_at_its_size(
        show_route, status_bar_host, launch, x_session, desktop_env):
    program = launch()
    window = program.wait_for_window()
    tray = framed_at_500_by_600(window, status_bar_host, x_session)

    for hide_route, place in zip(HIDE_ROUTES + HIDE_ROUTES[:1], PLACES):
        x_session.move(window, *place)
        wait_for_origin(window, frame_at(x_session, window, place), f"moved to {place}")
        hide(hide_route, x_session, window)
        wait_until(lambda: not x_session.is_viewable(window), what=f"{hide_route} to hide the window")

        summon(show_route, x_session, desktop_env, tray)
        wait_until(lambda: x_session.is_viewable(window) and x_session.active_window() == window,
                   what=f"{show_route} to bring the window up after {hide_route}")
        wait_for_origin(window, frame_at(x_session, window, place),
                        f"back at {place} after {hide_route} and {show_route}")
        assert x_session.geometry(window) == (500, 600)


def work_area():
    """(x, y, width, height) of the workspace in use, as the window manager gives it."""
    out = run("xprop", "-root", "_NET_WORKAREA").stdout
    return tuple(int(n) for n in out.split("=")[1].split(",")[:4])


@pytest.fixture
def right_panel(x_session):
    """right_panel(width) puts a panel down the screen's right edge and waits until the work area
    leaves it out; the panel goes after the test."""
    panels = []
    full_width = work_area()[2]

    def put_up(width):
        panels.append(StandIn(STANDINS / "right_panel.py", width))
        wait_until(lambda: work_area()[2] == full_width - width, what="the work area to leave the panel out")

    yield put_up
    for panel in panels:
        panel.stop()
    wait_until(lambda: work_area()[2] == full_width, what="the work area to take the panel's strip back")


# Frames left partly off the 1280 x 1024 screen, a 500 x 600 window in each: the frame's place,
# the width of a panel put up down the right edge while the window is away, and whether the
# window comes back moved. Enough of each stays in reach to grab, except under the panel, which
# pushes the window back beside it.
OFF_THE_SCREEN = {
    "bottom-below-the-screen": ((312, 700), 0, False),
    "past-the-right-edge": ((1001, 120), 0, False),
    "past-the-left-edge": ((-300, 160), 0, False),
    "under-a-panel-put-up-meanwhile": ((1001, 120), 300, True),
}


@pytest.mark.parametrize("show_route", ["shortcut", "icon", "show item", "second start", "WebDriver's new window"])
def test_a_window_partly_off_the_screen_comes_back_there_while_it_stays_in_reach(
        show_route, status_bar_host, right_panel, launch, webdriver_session, x_session, desktop_env):
    if show_route == "WebDriver's new window":
        # WebKit's automation shows the window itself, past the program's show.
        driver = webdriver_session().driver
        window = wait_until(lambda: x_session.windows() and x_session.windows()[0], what="the window")
    else:
        window = launch().wait_for_window()
    tray = framed_at_500_by_600(window, status_bar_host, x_session)
    left, right, _, _ = x_session.frame_extents(window)

    for case, (place, panel_width, moved) in OFF_THE_SCREEN.items():
        x_session.move(window, *place)
        wait_for_origin(window, frame_at(x_session, window, place), f"{case}: moved to {place}")
        x_session.close(window)
        wait_until(lambda: not x_session.is_viewable(window), what="the close button to hide the window")
        if panel_width:
            right_panel(panel_width)
        back = (1280 - panel_width - (left + 500 + right), place[1]) if moved else place

        if show_route == "WebDriver's new window":
            driver.switch_to.new_window("window")
        else:
            summon(show_route, x_session, desktop_env, tray)
        wait_until(lambda: x_session.is_viewable(window) and x_session.active_window() == window,
                   what=f"{show_route} to bring the window up")
        wait_for_origin(window, frame_at(x_session, window, back), f"{case}: back from {place} by {show_route}")
        assert x_session.geometry(window) == (500, 600)
        if show_route == "shortcut":
            SHOTS.mkdir(parents=True, exist_ok=True)
            x_session.screenshot(SHOTS / f"window-back-{case}.png")


def test_escape_in_the_list_hides_the_window(webdriver_session, x_session):
    session = webdriver_session()
    session.wait_for_page()
    window = wait_until(lambda: x_session.windows() and x_session.windows()[0], what="the window")
    wait_until(lambda: x_session.active_window() == window, what="the window to take the focus")
    x_session.key("Escape")
    wait_until(lambda: not x_session.is_viewable(window), what="Escape to hide the window")
    assert session.invoke("app_version") == {"ok": VERSION}  # the program lives on


def test_without_a_display_the_program_says_so_and_fails(desktop_env):
    env = dict(desktop_env)
    env.pop("DISPLAY", None)
    result = subprocess.run([str(PROGRAM)], env=env, capture_output=True, text=True, timeout=30)
    assert result.returncode not in (0, -6, -11, 134, 139)
    assert "error while running Pastorium" in result.stderr
    assert "DISPLAY" in result.stderr

    env["DISPLAY"] = ":987"
    result = subprocess.run([str(PROGRAM)], env=env, capture_output=True, text=True, timeout=30)
    assert result.returncode == 1
    assert 'error while running Pastorium: cannot open X display ":987"' in result.stderr


def test_ctrl_q_quits_with_status_zero_and_ctrl_w_hides(launch, x_session):
    program = launch()
    window = program.wait_for_window()
    wait_until(lambda: x_session.active_window() == window, what="the window to take the focus")
    summon_shortcut_held()
    x_session.key("ctrl+w")
    wait_until(lambda: not x_session.is_viewable(window), what="Ctrl+W to hide the window")
    assert program.alive()

    x_session.key("ctrl+grave")
    wait_until(lambda: x_session.active_window() == window, what="the window back in front")
    x_session.key("ctrl+q")
    assert program.process.wait(timeout=15) == 0


def test_ctrl_q_and_ctrl_w_never_reach_the_page_even_from_the_search_box(webdriver_session, x_session):
    session = webdriver_session()
    session.wait_for_page()
    window = wait_until(lambda: x_session.windows() and x_session.windows()[0], what="the window")
    wait_until(lambda: x_session.active_window() == window, what="the window to take the focus")
    session.driver.execute_script(
        "window.__keys = [];"
        "for (const kind of ['keydown', 'keyup'])"
        "  window.addEventListener(kind, (e) => window.__keys.push(kind + ' ' + e.key), true);"
        "document.querySelector('#search').focus();")
    x_session.key("ctrl+w")
    wait_until(lambda: not x_session.is_viewable(window), what="Ctrl+W to hide the window")
    x_session.key("ctrl+grave")
    wait_until(lambda: x_session.active_window() == window, what="the window back in front")
    assert session.driver.execute_script("return document.activeElement.id") == "search"
    x_session.key("a")
    wait_until(lambda: session.driver.execute_script("return document.querySelector('#search').value") == "a",
               what="a typed letter in the search box")
    keys = session.driver.execute_script("return window.__keys")
    assert not [k for k in keys if k.endswith((" w", " W", " q", " Q"))], keys
    assert "keydown a" in keys  # the listener hears what does reach the page
    x_session.key("ctrl+q")
    wait_until(lambda: not x_session.all_windows(), what="Ctrl+Q to end the program")


# Where the keyboard is before the keys: a script that puts it there.
NOTHING_SELECTED = {
    "the page": "document.activeElement.blur(); getSelection().removeAllRanges();",
    "a row's pin button": "document.querySelector('#list .item .pin-btn').focus();",
    "the search box, no text selected": (
        "const box = document.querySelector('#search'); box.value = 'abc'; box.focus(); box.setSelectionRange(3, 3);"),
}
SELECT_IN_SEARCH = (
    "const box = document.querySelector('#search'); box.value = 'abc'; box.focus(); box.setSelectionRange(0, 2);")


def press_in_page(session, x_session, combo):
    """Presses the keys and waits until the page has had them, and with them what they did."""
    session.driver.execute_script("window.__released = 0;"
                                  "addEventListener('keyup', () => window.__released++, {once: true, capture: true});")
    x_session.key(combo)
    wait_until(lambda: session.driver.execute_script("return window.__released") > 0, what=f"{combo} in the page")


def test_copy_or_cut_with_nothing_selected_leaves_the_clipboard_alone(webdriver_session, x_session, desktop_env):
    seed_items(desktop_env, [{"text": "a row of the history"}])
    session = webdriver_session()
    session.wait_for_page()
    window = wait_until(lambda: x_session.windows() and x_session.windows()[0], what="the window")
    wait_until(lambda: x_session.active_window() == window, what="the window to take the focus")

    emptied = []
    for where, script in NOTHING_SELECTED.items():
        for combo in ("ctrl+c", "ctrl+Insert", "ctrl+KP_Insert", "ctrl+x", "shift+Delete"):
            Clipboard.copy("copied in another program")
            session.driver.execute_script(script)
            press_in_page(session, x_session, combo)
            if Clipboard.paste() != b"copied in another program":
                emptied.append(f"{combo} in {where}")
    assert emptied == []

    # Text selected in the search box is copied and cut as in any text field.
    for combo, left in [("ctrl+c", "abc"), ("ctrl+Insert", "abc"), ("ctrl+x", "c"), ("shift+Delete", "c")]:
        Clipboard.copy("copied in another program")
        session.driver.execute_script(SELECT_IN_SEARCH)
        press_in_page(session, x_session, combo)
        wait_until(lambda: Clipboard.paste() == b"ab", what=f"{combo} to put the selection on the clipboard")
        assert session.driver.execute_script("return document.querySelector('#search').value") == left, combo
