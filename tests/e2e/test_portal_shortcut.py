"""The summon shortcut in a Wayland session, where the desktop's GlobalShortcuts portal binds
it (a stand-in portal on the private session bus; the program still draws through X)."""
import re
import signal
import subprocess

import pytest

from conftest import query, wait_until
from desktop_standins import PYTHON, STANDINS, key_held, shortcuts_portal  # noqa: F401

DESCRIPTION = "Shortcut to open Pastorium"
TOKEN = re.compile(r"^pastorium_[A-Za-z0-9_]+$")


def wayland(env):
    return dict(env, XDG_SESSION_TYPE="wayland")


def nobody_grabs(keysym, *modifiers):
    """True when another X client may grab the keys: the program holds no grab on them."""
    grab = subprocess.Popen([PYTHON, str(STANDINS / "key_grab.py"), keysym, *modifiers], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True)
    try:
        return grab.stdout.readline().strip() == "ready"
    finally:
        grab.terminate()
        grab.wait(timeout=10)


def bound_sessions(portal):
    """The sessions the program asked to bind, in order."""
    return [call["session"] for call in portal.calls("BindShortcuts")]


def closed_sessions(portal):
    return [call["session"] for call in portal.calls("Close")]


def toggles_by_portal(portal, x_session, window, token=""):
    """Hides the shown window through Activated, then shows it again."""
    assert x_session.is_viewable(window)
    assert portal.activate(token) == 1
    wait_until(lambda: not x_session.is_viewable(window), what="Activated to hide the window")
    assert portal.activate(token) == 1
    wait_until(lambda: x_session.is_viewable(window), what="Activated to show the window")
    wait_until(lambda: x_session.active_window() == window, what="the shown window to take the focus")


def toggles_by_keys(x_session, window, combo):
    x_session.key(combo)
    wait_until(lambda: not x_session.is_viewable(window), what=f"{combo} to hide the window")
    x_session.key(combo)
    wait_until(lambda: x_session.is_viewable(window), what=f"{combo} to show the window")


def test_the_desktop_binds_the_shortcut_and_its_activation_toggles_the_window(launch, x_session, desktop_env,
                                                                               shortcuts_portal):
    portal = shortcuts_portal("offered")
    program = launch(env=wayland(desktop_env))
    window = program.wait_for_window()
    wait_until(lambda: x_session.active_window() == window, what="the window to take the focus")
    wait_until(lambda: bound_sessions(portal), what="the shortcut to be bound")

    created = portal.calls("CreateSession")
    assert len(created) == 1
    options = created[0]["options"]
    assert sorted(options) == ["handle_token", "session_handle_token"]
    assert TOKEN.match(options["handle_token"]) and TOKEN.match(options["session_handle_token"])
    bind = portal.calls("BindShortcuts")[0]
    assert bind["session"].endswith("/" + options["session_handle_token"])
    assert bind["shortcuts"] == [["summon", {"description": DESCRIPTION, "preferred_trigger": "CTRL+grave"}]]
    assert bind["parent_window"] == ""
    assert TOKEN.match(bind["options"]["handle_token"]) and bind["options"]["handle_token"] != options["handle_token"]
    assert closed_sessions(portal) == []
    # The X grab is not made on this route.
    assert nobody_grabs("grave", "control")

    toggles_by_portal(portal, x_session, window)
    # The desktop's activation token goes where a second start's startup id goes.
    assert portal.activate("") == 1
    wait_until(lambda: not x_session.is_viewable(window), what="Activated to hide the window")
    assert portal.activate("pastorium-token-7") == 1
    wait_until(lambda: x_session.is_viewable(window), what="Activated to show the window")
    leader = x_session.prop(window, "WM_CLIENT_LEADER").split("#")[-1].strip()
    assert '"pastorium-token-7"' in x_session.prop(int(leader, 16), "_NET_STARTUP_ID")

    assert "summon shortcut:" not in program.stderr()
    assert program.stop(signal.SIGINT) == 0


def test_a_changed_shortcut_is_bound_anew_and_a_refused_or_failed_one_keeps_the_binding(
        webdriver_session, x_session, desktop_env, shortcuts_portal):
    portal = shortcuts_portal("offered")
    session = webdriver_session(env=wayland(desktop_env))
    session.wait_for_page()
    window = wait_until(lambda: x_session.windows() and x_session.windows()[0], what="the window")
    first = wait_until(lambda: bound_sessions(portal), what="the shortcut to be bound")[0]

    assert session.invoke("set_summon_shortcut", {"spec": "Control+Alt+KeyK"}) == {"ok": None}
    assert len(portal.calls("CreateSession")) == 2
    second = bound_sessions(portal)[1]
    assert second != first
    assert portal.calls("BindShortcuts")[1]["shortcuts"] == [
        ["summon", {"description": DESCRIPTION, "preferred_trigger": "CTRL+ALT+k"}]]
    # The old binding goes once the new one is granted.
    wait_until(lambda: closed_sessions(portal) == [first], what="the first session to be closed")
    assert query(session.db_path, "SELECT value FROM prefs WHERE key = 'summon_shortcut'") == [("Control+Alt+KeyK",)]
    # The desktop describes the keys asked for in its own words: nothing to show.
    assert session.invoke("get_summon_trigger") == {"ok": None}

    cases = [
        ("refuse", "Super+KeyL", "Unable to register hotkey: the desktop refused Super+KeyL"),
        ("fail", "Shift+F5", "Unable to register hotkey: the GlobalShortcuts portal failed: the stand-in portal fails"),
    ]
    for answer, spec, reason in cases:
        portal.answer(answer)
        refusal = session.invoke("set_summon_shortcut", {"spec": spec})
        assert refusal == {"err": 'i18n:{"key":"error.summon.taken","vars":{"error":"%s","shortcut":"%s"}}'
                                  % (reason, spec)}, answer
        asked = portal.calls("CreateSession")[-1]["options"]["session_handle_token"]
        # The session made for the refused keys is closed, the bound one stays.
        wait_until(lambda: closed_sessions(portal)[-1].endswith("/" + asked), what="the refused session to close")
        assert second not in closed_sessions(portal)
        assert session.invoke("get_summon_shortcut") == {"ok": "Control+Alt+KeyK"}

    # Only the bound session's shortcut is activated, and it still toggles the window.
    portal.answer("grant")
    wait_until(lambda: x_session.active_window() == window, what="the window in front")
    toggles_by_portal(portal, x_session, window)
    assert query(session.db_path, "SELECT value FROM prefs WHERE key = 'summon_shortcut'") == [("Control+Alt+KeyK",)]


def open_settings(session):
    session.driver.execute_script("document.querySelector('#settings-btn').click()")
    wait_until(lambda: session.driver.execute_script(
        "return !document.querySelector('#settings').hidden && !!document.querySelector('#settings button.shortcut')"),
        what="the settings view")


def trigger_note(session):
    return session.driver.execute_script(
        "const n = document.querySelector('#settings .set-note.desktop-trigger'); return n && n.textContent")


def test_the_settings_view_shows_the_trigger_the_desktop_chose(webdriver_session, desktop_env, shortcuts_portal):
    portal = shortcuts_portal("offered")
    portal.answer("other:Meta+V")
    session = webdriver_session(env=wayland(desktop_env))
    session.wait_for_page()
    wait_until(lambda: bound_sessions(portal), what="the shortcut to be bound")
    assert session.invoke("get_summon_trigger") == {"ok": "Meta+V"}
    open_settings(session)
    assert wait_until(lambda: trigger_note(session), what="the note") == "Your desktop opens Pastorium with Meta+V."

    # The user changes the trigger in the desktop's own settings.
    portal.change("Ctrl+Alt+Space")
    wait_until(lambda: session.invoke("get_summon_trigger") == {"ok": "Ctrl+Alt+Space"}, what="the changed trigger")

    # A new shortcut saved in the view that the desktop binds as asked leaves no note.
    portal.answer("grant")
    session.driver.execute_script("""
        const button = document.querySelector('#settings button.shortcut');
        button.click();
        button.dispatchEvent(new KeyboardEvent('keydown', {code: 'KeyJ', key: 'j', ctrlKey: true, altKey: true,
                                                           bubbles: true, cancelable: true}));
        document.querySelector('#settings .set-actions .primary').click();""")
    wait_until(lambda: session.invoke("get_summon_shortcut") == {"ok": "Control+Alt+KeyJ"}, what="the saved shortcut")
    assert portal.calls("BindShortcuts")[-1]["shortcuts"][0][1]["preferred_trigger"] == "CTRL+ALT+j"
    wait_until(lambda: trigger_note(session) is None, what="the note to go")


def test_a_refusal_at_start_is_reported_once_and_start_up_goes_on(launch, desktop_env, shortcuts_portal):
    portal = shortcuts_portal("offered")
    portal.answer("refuse")
    program = launch(env=wayland(desktop_env))
    program.wait_for_window()
    wait_until(lambda: "summon shortcut: " in program.stderr(), what="the stderr line")
    line = [text for text in program.stderr().splitlines() if text.startswith("summon shortcut: ")]
    assert line == ['summon shortcut: i18n:{"key":"error.summon.taken","vars":{"error":"Unable to register hotkey: '
                    'the desktop refused Control+Backquote","shortcut":"Control+Backquote"}}']
    assert program.alive()
    assert program.stop(signal.SIGINT) == 0


@pytest.mark.parametrize("session_type, portal_mode, probed", [
    ("wayland", None, False),       # no portal on the bus
    ("wayland", "absent", True),    # a portal without GlobalShortcuts (GNOME before 48)
    ("x11", "offered", False),      # an X11 session: the grab works there
])
def test_without_the_portal_in_a_wayland_session_the_x_grab_is_used(launch, x_session, desktop_env,
                                                                    shortcuts_portal, session_type, portal_mode,
                                                                    probed):
    portal = shortcuts_portal(portal_mode) if portal_mode else None
    env = wayland(desktop_env) if session_type == "wayland" else desktop_env
    program = launch(env=env)
    window = program.wait_for_window()
    wait_until(lambda: x_session.active_window() == window, what="the window to take the focus")
    # The window is up before setup has run; the grab comes with setup.
    wait_until(lambda: key_held("grave", "control"), what="the summon shortcut grabbed")
    toggles_by_keys(x_session, window, "ctrl+grave")
    if portal:
        assert bool(portal.calls("Get")) == probed
        assert portal.calls("CreateSession") == []
    assert "summon shortcut:" not in program.stderr()
