"""The summon shortcut in a Wayland session, where the desktop's GlobalShortcuts portal binds
it (a stand-in portal on the private session bus; the program still draws through X)."""
import os
import re
import signal
import sqlite3
import subprocess
import time

import pytest

from conftest import query, run, seed_items, tracer_of, wait_until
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


# The program takes presses closer together than 0.1 s as one (a flood toggles the window once);
# a person's presses are further apart than that, and so are these.
PRESS_SPACING = 0.3


def press(portal, token=""):
    """One press and release of the shortcut through the portal, as long after the last as a person's."""
    time.sleep(PRESS_SPACING)
    assert portal.activate(token) == 1


def bound_sessions(portal):
    """The sessions the program asked to bind, in order."""
    return [call["session"] for call in portal.calls("BindShortcuts")]


def closed_sessions(portal):
    return [call["session"] for call in portal.calls("Close")]


def toggles_by_portal(portal, x_session, window, token=""):
    """Hides the shown window through Activated, then shows it again."""
    assert x_session.is_viewable(window)
    press(portal, token)
    wait_until(lambda: not x_session.is_viewable(window), what="Activated to hide the window")
    press(portal, token)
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
    press(portal)
    wait_until(lambda: not x_session.is_viewable(window), what="Activated to hide the window")
    press(portal, "pastorium-token-7")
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


def help_summon_answer(session):
    return session.driver.execute_script(
        "const answer = document.querySelector('#help .faq p'); return answer && answer.textContent")


def test_the_open_help_and_settings_views_follow_a_trigger_the_desktop_changes(webdriver_session, desktop_env,
                                                                             shortcuts_portal):
    portal = shortcuts_portal("offered")
    portal.answer("other:Meta+V")
    session = webdriver_session(env=wayland(desktop_env))
    session.wait_for_page()
    wait_until(lambda: session.invoke("get_summon_trigger") == {"ok": "Meta+V"}, what="the binding taken")

    session.driver.execute_script("document.querySelector('#help-btn').click()")
    assert "\u2066Meta+V\u2069" in wait_until(lambda: help_summon_answer(session), what="the help view")
    # The user changes the trigger in the desktop's own settings while the help view is open.
    portal.change("Ctrl+Alt+Space")
    wait_until(lambda: "\u2066Ctrl+Alt+Space\u2069" in help_summon_answer(session), what="the help view to follow")

    open_settings(session)
    assert wait_until(lambda: trigger_note(session), what="the note") == "Your desktop opens Pastorium with Ctrl+Alt+Space."
    portal.change("Meta+F12")
    wait_until(lambda: trigger_note(session) == "Your desktop opens Pastorium with Meta+F12.", what="the note to follow")
    # The desktop's words name the keys asked for: the saved shortcut's own label, no note.
    portal.change("Ctrl+`")
    wait_until(lambda: trigger_note(session) is None, what="the note to go")
    session.driver.execute_script("document.querySelector('#help-btn').click()")
    wait_until(lambda: "\u2066Ctrl + `\u2069" in (help_summon_answer(session) or ""), what="the shortcut's label")


def restarted_and_bound(portal, session, **restart):
    """Starts a new portal in this one's place (the desktop's portal service restarted) that binds
    the shortcut as Super+F9, and answers it once the program holds that binding."""
    new = portal.restart(answer="other:Super+F9", **restart)
    wait_until(lambda: session.invoke("get_summon_trigger") == {"ok": "Super+F9"}, what="the new portal's binding")
    return new


@pytest.mark.parametrize("replace", [False, True], ids=["ended-then-started", "replaced-in-place"])
def test_a_restarted_portal_is_asked_for_the_binding_again(webdriver_session, x_session, desktop_env,
                                                            shortcuts_portal, replace):
    old = shortcuts_portal("offered")
    session, window = started_with_a_binding(webdriver_session, x_session, desktop_env, old)
    portal = restarted_and_bound(old, session, replace=replace)

    # The new portal is asked for a session and the saved shortcut on it, exactly as at start.
    created = portal.calls("CreateSession")
    assert len(created) == 1
    assert TOKEN.match(created[0]["options"]["session_handle_token"])
    bind, = portal.calls("BindShortcuts")
    assert bind["session"].endswith("/" + created[0]["options"]["session_handle_token"])
    assert bind["shortcuts"] == [["summon", {"description": DESCRIPTION, "preferred_trigger": "CTRL+grave"}]]
    assert len(old.calls("CreateSession")) == 1

    # Its Activated summons the window, and the settings view names its trigger.
    toggles_by_portal(portal, x_session, window)
    open_settings(session)
    assert wait_until(lambda: trigger_note(session), what="the note") == "Your desktop opens Pastorium with Super+F9."

    if replace:
        # The replaced portal still runs with the session it bound: what it sends for that
        # session is not taken for the new binding. Each press or change of the new portal,
        # sent after the old one's, is seen only once those were handled.
        old.change("Alt+F1")
        press(portal)
        wait_until(lambda: not x_session.is_viewable(window), what="the new portal's press to hide the window")
        assert session.invoke("get_summon_trigger") == {"ok": "Super+F9"}
        press(old)
        press(portal)
        portal.change("Ctrl+Alt+F10")
        wait_until(lambda: session.invoke("get_summon_trigger") == {"ok": "Ctrl+Alt+F10"}, what="the new change")
        # Taken, the old press would have shown the window and the new one hidden it again.
        wait_until(lambda: x_session.is_viewable(window), what="the new portal's press to show the window")
    assert not session.driver.execute_script("return document.querySelector('.banner')")


def test_a_portal_restarted_again_and_again_while_asked_leaves_one_binding(launch, x_session, desktop_env,
                                                                            shortcuts_portal):
    portal = shortcuts_portal("offered")
    program = launch(env=wayland(desktop_env))
    window = program.wait_for_window()
    wait_until(lambda: portal.calls("Bound"), what="the shortcut to be bound")
    wait_until(lambda: x_session.active_window() == window, what="the window to take the focus")

    # Each new portal takes the name while the one before has not answered (a dialog nobody answers):
    # the keys being asked for are asked of the new one instead, and nothing is asked twice.
    asked = []
    for _ in range(4):
        portal = portal.restart(answer="silent")
        asked.append(portal)
        wait_until(lambda: portal.calls("CreateSession"), what="the restarted portal to be asked")
    portal = portal.restart()
    wait_until(lambda: portal.calls("Bound"), what="the last portal to bind the shortcut")
    for silent in asked:
        assert len(silent.calls("CreateSession")) == 1
        assert silent.calls("BindShortcuts") == []
    assert len(portal.calls("CreateSession")) == 1
    assert len(portal.calls("BindShortcuts")) == 1
    toggles_by_portal(portal, x_session, window)

    # Nothing that was asked for along the way was reported as refused.
    assert program.stop(signal.SIGINT) == 0
    assert "summon shortcut:" not in program.stderr()


def test_a_portal_that_goes_for_good_leaves_things_as_they_were(webdriver_session, x_session, desktop_env,
                                                                shortcuts_portal):
    portal = shortcuts_portal("offered")
    session, window = started_with_a_binding(webdriver_session, x_session, desktop_env, portal)
    portal.standin.stop()
    # Answered once the program has seen the portal go (the bus tells it before it answers the call).
    refusal = session.invoke("set_summon_shortcut", {"spec": "Control+Alt+KeyK"})
    assert "the GlobalShortcuts portal failed" in refusal["err"]
    assert session.invoke("get_summon_shortcut") == {"ok": "Control+Backquote"}
    assert session.invoke("get_summon_trigger") == {"ok": "Meta+V"}
    assert not session.driver.execute_script("return document.querySelector('.banner')")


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


# A 1x1 PNG: the picture get_image previews.
PIXEL_PNG = bytes.fromhex(
    "89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c489"
    "0000000d49444154789c63f8cfc0f01f0005000201a5d1b1a80000000049454e44ae426082")


def fire(session, cmd, args):
    """Sends a call without waiting; its answer lands in window.__answers[cmd + spec]."""
    session.driver.execute_script(
        "window.__answers = window.__answers || {};"
        "const key = arguments[0] + ':' + JSON.stringify(arguments[1]);"
        "window.__pastorium_call(arguments[0], arguments[1])"
        ".then((v) => { window.__answers[key] = v; }, (e) => { window.__answers[key] = {thrown: String(e)}; });",
        cmd, args)


def answer_of(session, cmd, args):
    return session.driver.execute_script(
        "return (window.__answers || {})[arguments[0] + ':' + JSON.stringify(arguments[1])] || null;", cmd, args)


def test_a_portal_that_never_answers_holds_no_thread_and_newer_keys_replace_waiting_ones(
        webdriver_session, desktop_env, shortcuts_portal):
    portal = shortcuts_portal("offered")
    db_path = seed_items(desktop_env, [{"text": "picture", "category": "image"}])
    with sqlite3.connect(db_path) as db:
        db.execute("UPDATE items SET data = ?, bytes = ?", (PIXEL_PNG, len(PIXEL_PNG)))
    (picture,), = query(db_path, "SELECT id FROM items")
    session = webdriver_session(env=wayland(desktop_env))
    session.wait_for_page()
    first = wait_until(lambda: bound_sessions(portal), what="the shortcut to be bound")[0]

    # The desktop's dialog is never answered: more waits than the blocking pool has threads.
    portal.answer("silent")
    specs = ["Control+Alt+Key" + letter for letter in "ABCDEF"]
    for count, spec in enumerate(specs, start=1):
        fire(session, "set_summon_shortcut", {"spec": spec})
        wait_until(lambda: len(portal.calls("CreateSession")) == 1 + count, what=f"the session asked for {spec}")
    # Picture previews go on meanwhile.
    preview = session.invoke("get_image", {"id": picture})
    assert preview.get("ok", "").startswith("data:image/png;base64,"), preview

    # Each choice the desktop had not answered was given up at once, its request closed.
    reason = "other keys were asked for before the desktop answered"
    for spec in specs[:-1]:
        refusal = wait_until(lambda: answer_of(session, "set_summon_shortcut", {"spec": spec}), what=spec)
        assert refusal == {"err": 'i18n:{"key":"error.summon.taken","vars":{"error":"Unable to register hotkey: '
                                  '%s","shortcut":"%s"}}' % (reason, spec)}
    requests = [call["options"]["handle_token"] for call in portal.calls("CreateSession")[1:-1]]
    closed = [call["request"].rsplit("/", 1)[-1] for call in portal.calls("CloseRequest")]
    assert closed == requests
    assert answer_of(session, "set_summon_shortcut", {"spec": specs[-1]}) is None

    # The desktop answers at last: only the keys asked for last are bound, and saved.
    portal.release()
    assert wait_until(lambda: answer_of(session, "set_summon_shortcut", {"spec": specs[-1]}),
                      what="the last choice answered") == {"ok": None}
    assert session.invoke("get_summon_shortcut") == {"ok": specs[-1]}
    last = portal.calls("CreateSession")[-1]["options"]["session_handle_token"]
    bound = [call["session"] for call in portal.calls("Bound")]
    assert bound[0] == first and len(bound) == 2 and bound[1].endswith("/" + last)
    assert portal.calls("BindShortcuts")[-1]["shortcuts"][0][1]["preferred_trigger"] == "CTRL+ALT+f"
    wait_until(lambda: first in closed_sessions(portal), what="the first binding to be closed")


def started_with_a_binding(webdriver_session, x_session, desktop_env, portal):
    """The program under WebDriver, its window in front, once it holds the desktop's binding: the
    stand-in grants other keys, whose words the program then answers. Answers (session, window)."""
    portal.answer("other:Meta+V")
    session = webdriver_session(env=wayland(desktop_env))
    session.wait_for_page()
    window = wait_until(lambda: x_session.windows() and x_session.windows()[0], what="the window")
    wait_until(lambda: session.invoke("get_summon_trigger") == {"ok": "Meta+V"}, what="the binding taken")
    wait_until(lambda: x_session.active_window() == window, what="the window in front")
    return session, window


# The program takes presses closer together than 0.1 s as one, judged by when they reach it. A gap
# in the stand-in's sending of half that may reach the program as a gap of 0.1 s once the bus has
# added its own delays: past such a pause the program may rightly take a press again.
SPLITTING_PAUSE = 0.05


def stopped_while_flooded(portal, pid, tmp_path):
    """Ten thousand presses arrive while the whole program is stopped: they all reach it together
    when it goes on, however the stand-in paused while sending them. Answers the pauses that may
    split them (none)."""
    os.kill(pid, signal.SIGSTOP)
    try:
        portal.flood(10_000)
    finally:
        os.kill(pid, signal.SIGCONT)
    return []


def main_loop_stalled_while_flooded(portal, pid, tmp_path):
    """Presses sent a few milliseconds apart for 1.5 s while each turn of the program's main loop
    stalls for a quarter of a second, as on a loaded machine: strace holds the main thread alone
    as it leaves the loop's wait (the poll that includes the loop's wake-up eventfd; not the X
    round trips of the handler, nor anything that holds a lock), and the bus connection's own
    thread goes on reading. Answers the stand-in's pauses while sending, which may split them."""
    trace = tmp_path / "strace.txt"
    tracer = subprocess.Popen(["strace", "-qq", "-o", str(trace), "-e", "trace=poll", "-P", "anon_inode:[eventfd]",
                               "-e", "inject=poll:delay_exit=250000", "-p", str(pid)],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_until(lambda: tracer_of(pid) == tracer.pid, timeout=20, what="the tracer")
        assert portal.stream(1500) > 1
    finally:
        tracer.terminate()
        tracer.wait(timeout=20)
    # The flood was taken over several stalled turns.
    assert trace.read_text().count("(DELAYED)") >= 3
    return [pause for pause in portal.sent()["pauses"] if pause >= SPLITTING_PAUSE]


@pytest.mark.parametrize("busy", [stopped_while_flooded, main_loop_stalled_while_flooded],
                         ids=["program-stopped", "main-loop-stalled"])
def test_activations_that_arrive_together_toggle_the_window_once(webdriver_session, x_session, desktop_env,
                                                                 shortcuts_portal, tmp_path, busy):
    portal = shortcuts_portal("offered")
    # Shown and focused: the flood's first press hides the window, which needs no window manager.
    session, window = started_with_a_binding(webdriver_session, x_session, desktop_env, portal)
    pid = int(x_session.prop(window, "_NET_WM_PID").split("=")[-1])

    # Every map and unmap of the window, and the marks the test sets on it.
    events = tmp_path / "xev.txt"
    with open(events, "w") as out:
        watch = subprocess.Popen(["stdbuf", "-oL", "xev", "-id", str(window), "-event", "structure", "-event",
                                  "property"], stdout=out, stderr=subprocess.DEVNULL)
    try:
        lines = lambda: events.read_text().splitlines()
        marks = iter(range(1_000_000))

        def mark_seen():
            """Sets a mark of its own on the window; answers whether the watch has seen it yet."""
            atom = f"_PASTORIUM_TEST_MARK_{next(marks)}"
            run("xprop", "-id", str(window), "-f", atom, "8s", "-set", atom, "1")
            return lambda: any(atom in line for line in lines())

        def toggles():
            """The window's maps and unmaps so far: a mark set now reaches the watch after each of them."""
            wait_until(mark_seen(), what="the mark to be seen")
            return sum(line.startswith(("MapNotify", "UnmapNotify")) for line in lines())

        # The watch sees what happens from the first mark it sees on.
        wait_until(lambda: mark_seen() and any("_PASTORIUM_TEST_MARK_" in line for line in lines()),
                   what="the watch to start")
        seen = toggles()
        splits = busy(portal, pid, tmp_path)
        # Sent after the flood: once the page sees it, every press has been taken.
        portal.change("Ctrl+Alt+F12")
        wait_until(lambda: session.invoke("get_summon_trigger") == {"ok": "Ctrl+Alt+F12"},
                   what="the change after the flood")
        # The first press toggled the window; the rest were merged into it, not replayed. Only where
        # the stand-in paused while sending may the program have taken another.
        flood_toggles = toggles() - seen
        assert 1 <= flood_toggles <= 1 + len(splits), f"the stand-in paused {splits} s while sending"

        # The flood is over: a person's press toggles the window again, and the program answers.
        viewable = x_session.is_viewable(window)
        press(portal)
        wait_until(lambda: x_session.is_viewable(window) != viewable, what="a press after the flood")
        assert session.invoke("app_version")["ok"]
    finally:
        watch.terminate()
        watch.wait(timeout=10)


def test_an_oversized_activation_token_is_dropped_and_the_window_still_comes_up(webdriver_session, x_session,
                                                                                desktop_env, shortcuts_portal):
    portal = shortcuts_portal("offered")
    session, window = started_with_a_binding(webdriver_session, x_session, desktop_env, portal)
    press(portal)
    wait_until(lambda: not x_session.is_viewable(window), what="Activated to hide the window")

    press(portal, "t" * (20 << 20))
    wait_until(lambda: x_session.is_viewable(window), what="Activated to show the window")
    assert session.invoke("app_version")["ok"]
    toggles_by_portal(portal, x_session, window)
