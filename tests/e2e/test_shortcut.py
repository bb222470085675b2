"""The summon shortcut as a user changes it in the settings view, after a restart, and
when another client holds it."""
import signal

from conftest import query, wait_until
from desktop_standins import key_grab, key_held  # noqa: F401


def open_settings(session):
    session.driver.execute_script("document.querySelector('#settings-btn').click()")
    wait_until(lambda: session.driver.execute_script(
        "return !document.querySelector('#settings').hidden && !!document.querySelector('#settings button.shortcut')"),
        what="the settings view")


def toggles(x_session, window, combo):
    """True when the keys hide the shown window and show it again."""
    assert x_session.is_viewable(window)
    x_session.key(combo)
    try:
        wait_until(lambda: not x_session.is_viewable(window), timeout=3, what=f"{combo} to hide the window")
    except BaseException:
        return False
    x_session.key(combo)
    wait_until(lambda: x_session.is_viewable(window), timeout=5, what=f"{combo} to show the window")
    return True


def test_a_new_shortcut_replaces_the_old_and_survives_a_restart(webdriver_session, launch, x_session, desktop_env):
    session = webdriver_session()
    session.wait_for_page()
    window = wait_until(lambda: x_session.windows() and x_session.windows()[0], what="the window")
    wait_until(lambda: x_session.active_window() == window, what="the window to take the focus")
    # The settings view's save button sends exactly this through the page's bridge.
    assert session.invoke("set_summon_shortcut", {"spec": "Control+Alt+KeyK"}) == {"ok": None}
    db = session.db_path
    assert query(db, "SELECT value FROM prefs WHERE key = 'summon_shortcut'") == [("Control+Alt+KeyK",)]
    assert session.invoke("get_summon_shortcut") == {"ok": "Control+Alt+KeyK"}

    assert toggles(x_session, window, "ctrl+alt+k")
    assert not toggles(x_session, window, "ctrl+grave")
    session.quit()
    wait_until(lambda: not x_session.windows(), what="the first run to end")

    program = launch()
    window = program.wait_for_window()
    wait_until(lambda: x_session.active_window() == window, what="the window to take the focus")
    # The window goes up before setup registers the saved shortcut.
    wait_until(lambda: key_held("k", "control", "alt"), what="the saved shortcut registered")
    assert toggles(x_session, window, "ctrl+alt+k")
    assert "summon shortcut:" not in program.stderr()
    assert program.stop() == 0


def test_a_shortcut_held_by_another_client_is_reported(launch, webdriver_session, key_grab, x_session):
    # Another X client holds Control+Backquote, as a desktop's own shortcut would.
    key_grab("grave", "control")

    session = webdriver_session()
    session.wait_for_page()
    banner = wait_until(lambda: session.driver.execute_script(
        "const b = document.querySelector('.banner.bad'); return b && b.textContent"), what="the banner")
    assert "could not be set" in banner
    assert "Unable to register hotkey" in banner
    session.quit()
    wait_until(lambda: not x_session.all_windows(), what="the first run to end")

    program = launch()
    program.wait_for_window()
    wait_until(lambda: "summon shortcut: " in program.stderr(), what="the stderr line")
    assert program.stderr().count("summon shortcut: ") == 1
    assert "already grabbed by another X client" in program.stderr()
    assert program.alive()
    assert program.stop(signal.SIGINT) == 0
