"""The page in the real window, driven by WebKit's WebDriver: the bridge to the core,
events under the real content security policy, the embedded files, local storage."""
import json
import os
import pathlib
import re
import shutil
import signal
import sqlite3
import subprocess
import sys
import time

import pytest

from conftest import BUILD, ROOT, VERSION, Pastorium, query, run, seed_items, wait_until
from desktop_standins import Clipboard, settings_manager, status_bar_host  # noqa: F401
from test_status_bar import registered_item, toggle_away_and_back

sys.path.insert(0, str(ROOT / "tests/e2e/standins"))
from window_frames import WindowFrames  # noqa: E402

SHOTS = BUILD / "e2e-screenshots"

ROWS = [
    {"text": "first copy"},
    {"text": "second copy"},
    {"text": "third copy"},
]


def rows_shown(session):
    return session.driver.execute_script(
        "return [...document.querySelectorAll('#list .item .preview')].map((p) => p.textContent)")


def click_action(session, preview_text, action):
    session.driver.execute_script(
        "const row = [...document.querySelectorAll('#list .item')]"
        "  .find((r) => r.querySelector('.preview').textContent === arguments[0]);"
        "row.querySelector(`button[data-action='${arguments[1]}']`).click();", preview_text, action)


def test_the_page_lists_the_history_and_changes_it(webdriver_session, desktop_env):
    db = seed_items(desktop_env, ROWS)
    session = webdriver_session()
    session.wait_for_page()
    wait_until(lambda: sorted(rows_shown(session)) == ["first copy", "second copy", "third copy"],
               what="the seeded rows")

    click_action(session, "first copy", "pin")
    wait_until(lambda: query(db, "SELECT pinned FROM items WHERE preview = 'first copy'") == [(1,)], what="the pin")
    click_action(session, "second copy", "delete")
    wait_until(lambda: query(db, "SELECT count(*) FROM items WHERE preview = 'second copy'") == [(0,)],
               what="the delete")
    wait_until(lambda: "second copy" not in rows_shown(session), what="the list to redraw")

    rules = session.invoke("get_settings")["ok"]
    text_rule = next(rule for rule in rules if rule["category"] == "text")
    text_rule["max_items"] = 37
    assert session.invoke("set_settings", {"settings": text_rule}) == {"ok": None}
    assert query(db, "SELECT max_items FROM settings WHERE category = 'text'") == [(37,)]


def test_rejections_reach_the_page(webdriver_session, desktop_env):
    db = seed_items(desktop_env, ROWS[:1])
    session = webdriver_session()
    session.wait_for_page()
    wait_until(lambda: rows_shown(session) == ["first copy"], what="the seeded row")

    assert session.invoke("no_such_command") == {"err": "Command no_such_command not found"}
    # The whole name counts, a NUL included; a long one is echoed cut.
    assert session.invoke("counts\u0000x", {"category": "text"}) == {"err": "Command counts\u0000x not found"}
    assert session.invoke("x" * 1_000_000) == {"err": "Command " + "x" * 64 + "\u2026 not found"}
    assert session.invoke("get_text", {"id": "7"}) == {
        "err": 'invalid args `id` for command `get_text`: invalid type: string "7", expected i64'}
    assert session.invoke("get_text", {"id": 424242}) == {"err": "no such item"}
    # UTF-8 cannot carry a lone surrogate: the name or text is refused, never run cut at it.
    assert session.invoke("app_version\udc00") == {
        "err": "the command name holds a lone surrogate, which is not Unicode text"}
    assert session.driver.execute_async_script(
        "const done = arguments[arguments.length - 1];"
        "window.__pastorium_call('set_never_capture',"
        "  '{\"appName\":\"ab' + String.fromCharCode(0xDC00) + '\",\"never\":true}').then(done);") == {
        "err": "the arguments hold a lone surrogate, which is not Unicode text"}
    assert session.invoke("get_never_capture") == {"ok": []}

    # The row goes behind the page's back: copying it is refused and the page says so.
    query(db, "DELETE FROM items")
    click_action(session, "first copy", "copy")
    toast = wait_until(lambda: session.driver.execute_script(
        "const t = document.querySelector('#toast'); return t && !t.hidden && t.textContent"),
        what="the rejection in the page")
    assert toast.strip()


BRIDGE = pathlib.Path(__file__).parents[2] / "web" / "src" / "bridge.js"


def bridge_invoke(session, cmd, args_script, cmd_script="return arguments[0];"):
    """Calls a command through a copy of the page's bridge module (the policy forbids eval, so
    its text goes in as the script), the arguments built in the page by `args_script` (and the
    name by `cmd_script`): {"ok": ...}, {"err": ...}, or {"unsettled": True} when no answer
    came within 20 s."""
    module = re.sub(r"^export ", "", BRIDGE.read_text(), flags=re.M)
    # The copy's resolver takes its own answers; the page's keeps taking the page's.
    return session.driver.execute_async_script(
        "const done = arguments[arguments.length - 1];"
        "const listener = window.__pastorium_event, page_reply = window.__pastorium_reply,"
        "  page_call = window.__pastorium_call;\n" + module + "\nwindow.__pastorium_event = listener;"
        "const copy_reply = window.__pastorium_reply;"
        "window.__pastorium_reply = (answer) => { page_reply(answer); copy_reply(answer); };"
        "window.__pastorium_call = page_call;"
        "const timer = setTimeout(() => done({unsettled: true}), 20000);"
        "const settle = (answer) => { clearTimeout(timer); done(answer); };"
        "invoke((() => { " + cmd_script + " })(), (() => { " + args_script + " })())"
        ".then((ok) => settle({ok}), (err) => settle({err: String(err)}));", cmd)


def test_every_call_is_answered_however_deep_its_arguments(webdriver_session):
    session = webdriver_session()
    session.wait_for_page()
    nested = "let a = 0; for (let i = 0; i < {}; i++) a = [a]; return {{category: a}};"
    refused = {"err": "recursion limit exceeded at line 1 column 139"}
    assert bridge_invoke(session, "counts", nested.format(1_000)) == refused
    assert bridge_invoke(session, "counts", nested.format(10_000)) == refused
    # WebKit loses a message this deep (at 30,000 its web process goes with it); the bridge
    # never hands it one, and the call is refused with the reason.
    assert bridge_invoke(session, "counts", nested.format(30_000)) == refused
    assert bridge_invoke(session, "counts", nested.format(100_000)) == {
        "err": "RangeError: Maximum call stack size exceeded."}
    assert bridge_invoke(session, "counts", "const a = {}; a.self = a; return a;")["err"].startswith("TypeError: ")
    # A name is sent as it is: one that is no text, 30,000 deep, would take the web process.
    assert bridge_invoke(session, "counts", "return {category: 'text'};", cmd_script=nested.format(30_000)) == {
        "err": "the command name must be text"}
    assert bridge_invoke(session, "counts", "return {category: 'text'};") == {"ok": [0, 0]}
    # The page's own calls are answered as before.
    assert session.invoke("counts", {"category": "text"}) == {"ok": [0, 0]}


def web_process_of(program):
    """The pid of the program's WebKit web process, or None while it has none."""
    children = run("ps", "-o", "pid=,comm=", "--ppid", str(program.process.pid), check=False).stdout
    return next((int(line.split()[0]) for line in children.splitlines() if "WebKitWebProces" in line), None)


def answered_escape(x_session, window):
    """Escape in the list hides the window through the page's call: true once the page answers."""
    run("xdotool", "windowactivate", "--sync", str(window), check=False)
    x_session.key("Escape")
    return not x_session.is_viewable(window)


def end_web_process_of_shown_page(program, launch, x_session, window):
    """Waits until the page answers, brings the window up again (a second start) and kills
    the web process; answers its pid. A web process killed while it is still starting takes
    the program with it (WebKit's own check), so this one has shown the page first."""
    wait_until(lambda: answered_escape(x_session, window), interval=0.5, what="the page to answer")
    assert launch().process.wait(timeout=20) == 0
    wait_until(lambda: x_session.is_viewable(window), what="the window brought up")
    ended = web_process_of(program)
    os.kill(ended, signal.SIGKILL)
    return ended


def test_a_web_process_that_ends_is_replaced_and_the_page_answers_again(launch, x_session):
    program = launch()
    window = program.wait_for_window()
    ended = end_web_process_of_shown_page(program, launch, x_session, window)
    wait_until(lambda: answered_escape(x_session, window), interval=0.5, what="the page loaded again to answer")
    assert web_process_of(program) not in (None, ended)
    assert program.alive()
    assert program.stderr().count("the page's web process crashed; loading the page again\n") == 1


GIVEN_UP = ("error while running Pastorium: the page's web process crashed, 3 times within 60 s; "
            "not loading it again until the user asks")
# Theme, interface language, and the theme's window colour, which the page is not.
LOOKS = {
    "light": ("Adwaita", None, 0xF6F5F4),
    "dark": ("Adwaita:dark", None, 0x353535),
    "arabic": ("Adwaita", "ar", 0xF6F5F4),
}


def stopped_view(frames, window, theme_colour):
    """The window's frame while it shows something drawn on the plain theme colour, the line
    and the button, and not the page; None otherwise. A web process that ended leaves its
    view blank in that colour."""
    frame = frames.capture(window)
    return frame if frame and 0.9 < frame.fraction(theme_colour) < 1 else None


def drawn_rows(frame, colour):
    """The rows of the frame that hold a pixel of another colour."""
    return [y for y in range(frame.height)
            if any(pixel != colour for pixel in frame.pixels[y * frame.width:(y + 1) * frame.width])]


@pytest.mark.parametrize("look", LOOKS)
def test_a_web_process_that_keeps_ending_leaves_the_program_running_and_the_window_a_button_to_load_it_again(
        look, launch, x_session, desktop_env, status_bar_host):
    gtk_theme, language, theme_colour = LOOKS[look]
    if language:
        with sqlite3.connect(seed_items(desktop_env, [])) as db:
            db.execute("INSERT INTO prefs(key, value) VALUES ('ui_language', ?)", (language,))
    program = launch(env=dict(desktop_env, GTK_THEME=gtk_theme))
    window = program.wait_for_window()
    item = registered_item(status_bar_host)
    for _ in range(3):
        end_web_process_of_shown_page(program, launch, x_session, window)
    wait_until(lambda: GIVEN_UP in program.stderr().splitlines(), what="the page given up")
    assert program.alive()
    assert program.stderr().splitlines().count("the page's web process crashed; loading the page again") == 2

    # Capture goes on, and so does the status-bar icon, whose click still toggles the window.
    Clipboard.copy("copied while the page is given up")
    wait_until(lambda: query(program.db_path, "SELECT preview FROM items") == [("copied while the page is given up",)],
               what="the copy stored")
    assert item.prop("ToolTip")[2] == "Pastorium"
    toggle_away_and_back(item, x_session, window)
    # Ctrl+W, which waits for the page to take the keys before it when there is one, still closes.
    wait_until(lambda: x_session.active_window() == window, what="Pastorium focused")
    x_session.key("ctrl+w")
    wait_until(lambda: not x_session.is_viewable(window), what="the window closed by Ctrl+W")
    item.activate()
    wait_until(lambda: x_session.is_viewable(window), what="the window back")

    # The window shows the line, and the button at its middle, in the page's place.
    frames = WindowFrames()
    try:
        frame = wait_until(lambda: stopped_view(frames, window, theme_colour), what="the line and the button")
    finally:
        frames.close()
    SHOTS.mkdir(parents=True, exist_ok=True)
    frame.write_png(SHOTS / f"page-given-up-{look}.png")
    middle = frame.height // 2
    assert [y for y in drawn_rows(frame, theme_colour) if y < middle - 30], "no line above the button"
    width, height = x_session.geometry(window)
    run("xdotool", "mousemove", "--window", str(window), str(width // 2), str(height // 2), "click", "1")
    wait_until(lambda: answered_escape(x_session, window), interval=0.5, what="the page loaded again to answer")
    assert program.alive()

    # The user's load starts the count afresh: the next end loads the page again.
    end_web_process_of_shown_page(program, launch, x_session, window)
    wait_until(lambda: answered_escape(x_session, window), interval=0.5, what="the page loaded again to answer")
    lines = program.stderr().splitlines()
    assert lines.count("the page's web process crashed; loading the page again") == 3
    assert lines.count(GIVEN_UP) == 1


def test_answers_that_come_after_their_caller_left_are_dropped_safely(webdriver_session, desktop_env):
    """update_check waits on a proxy that holds its request; callers leave (a script that timed
    out, a page loaded again) and WebKit lets its idle script context go before the answer."""
    import socket

    proxy = socket.create_server(("127.0.0.1", 0))
    proxy.settimeout(20)
    address = "http://127.0.0.1:%d" % proxy.getsockname()[1]
    session = webdriver_session(env=dict(desktop_env, https_proxy=address, HTTPS_PROXY=address))
    session.wait_for_page()
    driver = session.driver
    driver.set_script_timeout(1)
    for _ in range(3):
        try:
            driver.execute_async_script("window.__pastorium_call('update_check', '{}');")
        except Exception:  # the script's caller gives up; the call stays with the program
            pass
    held, _ = proxy.accept()
    assert held.recv(100).startswith(b"CONNECT ")
    driver.refresh()
    session.wait_for_page()
    # WebKit drops the script context that carried the calls after ten idle seconds.
    time.sleep(11)
    driver.execute_script(
        "window.__late = null;"
        "window.__pastorium_call('update_check', '{}').then((answer) => { window.__late = answer; });")
    held.close()
    proxy.close()
    late = wait_until(lambda: driver.execute_script("return window.__late"), timeout=30, what="the check's answer")
    assert "err" in late
    driver.set_script_timeout(10)
    assert session.invoke("app_version") == {"ok": VERSION}


STAND_IN_FONTS_CONF = """<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <match target="scan">
    <test name="file" compare="contains"><string>pastorium-stand-in</string></test>
    <edit name="family" mode="assign" binding="same"><string>Segoe UI</string></edit>
  </match>
</fontconfig>
"""


def installed_family():
    return subprocess.run(["fc-match", "-f", "%{family[0]}", "sans-serif"], capture_output=True, text=True,
                          check=True).stdout


def root_fonts(session):
    return session.driver.execute_script("return getComputedStyle(document.body).fontFamily")


WINDOWS_FONTS = '"Segoe UI Variable", "Segoe UI"'


@pytest.mark.parametrize("windows_font, interface_font, fonts", [
    (False, False, "sans-serif"),
    (False, True, "system-ui, sans-serif"),
    (True, False, WINDOWS_FONTS + ", sans-serif"),
    (True, True, WINDOWS_FONTS + ", system-ui, sans-serif"),
], ids=["neither installed", "interface font installed", "windows font installed", "both installed"])
def test_families_that_cannot_match_are_left_out_of_the_page_fonts(webdriver_session, desktop_env, windows_font,
                                                                    interface_font, fonts):
    if windows_font:
        # A font of the system's, listed as "Segoe UI" for this run's user alone.
        font = subprocess.run(["fc-match", "-f", "%{file}", "sans-serif"], capture_output=True, text=True,
                              check=True).stdout
        font_dir = pathlib.Path(desktop_env["XDG_DATA_HOME"]) / "fonts"
        font_dir.mkdir(parents=True)
        shutil.copy(font, font_dir / ("pastorium-stand-in" + pathlib.Path(font).suffix))
        conf = pathlib.Path(desktop_env["XDG_CONFIG_HOME"]) / "fontconfig" / "fonts.conf"
        conf.parent.mkdir(parents=True)
        conf.write_text(STAND_IN_FONTS_CONF)
        listed = subprocess.run(["fc-list", ":family=Segoe UI", "family"], capture_output=True, text=True,
                                env=desktop_env, check=True).stdout
        assert "Segoe UI" in listed, "the stand-in font is not listed under its new name"
    # GTK's interface font, as its settings file gives it where no settings manager runs.
    gtk_settings = pathlib.Path(desktop_env["XDG_CONFIG_HOME"]) / "gtk-3.0" / "settings.ini"
    gtk_settings.parent.mkdir(parents=True)
    interface = installed_family() if interface_font else "Pastorium No Such Family"
    gtk_settings.write_text(f"[Settings]\ngtk-font-name={interface} 11\n")
    session = webdriver_session()
    session.wait_for_page()
    assert root_fonts(session) == fonts
    # Again in a document loaded anew.
    session.driver.refresh()
    session.wait_for_page()
    assert root_fonts(session) == fonts


def test_the_page_fonts_follow_the_desktop_interface_font(webdriver_session, settings_manager):
    # The settings manager of a desktop whose session starts the program before setting the font.
    manager = settings_manager("Pastorium No Such Family 11", installed_family() + " 11")
    session = webdriver_session()
    session.wait_for_page()
    assert root_fonts(session) == "sans-serif"
    manager.change()
    wait_until(lambda: root_fonts(session) == "system-ui, sans-serif", what="system-ui back in the page's fonts")
    session.driver.refresh()
    session.wait_for_page()
    assert root_fonts(session) == "system-ui, sans-serif"


# A name listing 2,000 families, which system-ui never finds (WebKit looks it up whole), and one it finds.
MANY_FAMILIES = ", ".join(f"Pastorium No Such Family {i}" for i in range(2000)) + " 11"


@pytest.mark.parametrize("ends_found", [True, False], ids=["ending on a font found", "ending on one not found"])
def test_a_burst_of_font_changes_leaves_the_page_answering_and_ends_on_the_last_font(webdriver_session,
                                                                                    settings_manager, ends_found):
    found = installed_family() + " 11"
    first, last = (MANY_FAMILIES, found) if ends_found else (found, MANY_FAMILIES)
    manager = settings_manager(first, last, every=0.005)
    session = webdriver_session()
    session.wait_for_page()
    manager.start_burst()
    # The changes go on until the page has answered these.
    for _ in range(10):
        assert session.invoke("app_version") == {"ok": VERSION}
    assert manager.end_burst() > 1
    fonts = "system-ui, sans-serif" if ends_found else "sans-serif"
    wait_until(lambda: root_fonts(session) == fonts, what="the last font's fonts")
    session.driver.refresh()
    session.wait_for_page()
    assert root_fonts(session) == fonts


def test_files_come_from_the_program_under_its_policy(webdriver_session):
    session = webdriver_session()
    session.wait_for_page()
    answer = session.driver.execute_async_script(
        "const done = arguments[arguments.length - 1];"
        "Promise.all([fetch('/index.html'), fetch('/no/such/file.js'), fetch('/favicon.ico')])"
        ".then(([page, missing, icon]) => done({page: page.status,"
        "  csp: page.headers.get('content-security-policy'), missing: missing.status, icon: icon.status,"
        "  origin: location.origin}), (e) => done({error: String(e)}));")
    assert answer == {
        "page": 200,
        "csp": "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'",
        "missing": 404,
        "icon": 200,
        "origin": "pastorium://localhost",
    }

    # A picture given as a data URL shows; one from another address is refused by the policy.
    pictures = session.driver.execute_async_script(
        "const done = arguments[arguments.length - 1];"
        "const violations = [];"
        "document.addEventListener('securitypolicyviolation', (e) => violations.push(e.blockedURI));"
        "const load = (src) => new Promise((resolve) => {"
        "  const img = new Image(); img.onload = () => resolve(img.naturalWidth); img.onerror = () => resolve(-1);"
        "  img.src = src; document.body.append(img); });"
        "const dot = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==';"
        "Promise.all([load(dot), load('http://127.0.0.1:9/x.png')])"
        ".then(([data, remote]) => setTimeout(() => done({data, remote, violations}), 200));")
    assert pictures["data"] == 1
    assert pictures["remote"] == -1
    assert any("127.0.0.1" in uri for uri in pictures["violations"])


def test_an_event_reaches_the_page(webdriver_session, desktop_env):
    """A copy that expired while the program ran: the retention pass emits "expired"."""
    db = seed_items(desktop_env, [{"text": "old copy", "created": int(time.time()) - 7200}])
    session = webdriver_session()
    session.wait_for_page()
    session.driver.execute_script(
        "window.__seen = []; const original = window.__pastorium_event;"
        "window.__pastorium_event = (name, payload) => { window.__seen.push([name, payload]); original(name, payload); };")
    rules = session.invoke("get_settings")["ok"]
    text_rule = next(rule for rule in rules if rule["category"] == "text")
    text_rule["keep_secs"] = 60
    session.invoke("set_settings", {"settings": text_rule})
    wait_until(lambda: query(db, "SELECT count(*) FROM items") == [(0,)], timeout=90, what="the retention pass")
    seen = wait_until(lambda: session.driver.execute_script(
        "return window.__seen.filter(([name]) => name === 'expired')"), timeout=90, what="the expired event")
    assert seen[0][0] == "expired"


def test_text_size_survives_a_restart(webdriver_session, desktop_env):
    session = webdriver_session()
    session.wait_for_page()
    # The settings view's buttons store the size through the page's own helper; this is what they leave.
    session.driver.execute_script("localStorage.setItem('pastorium.zoom', '1.2')")
    session.quit()

    again = webdriver_session()
    again.wait_for_page()
    assert again.driver.execute_script("return localStorage.getItem('pastorium.zoom')") == "1.2"
    assert again.driver.execute_script("return document.documentElement.style.zoom") == "1.2"
    assert (again.data_dir / "webview").is_dir()


def tooltip_shown():
    """Whether a tooltip window (GTK's, for a title under the pointer) is on the screen."""
    for line in run("xwininfo", "-root", "-children").stdout.splitlines():
        window = line.strip().split(" ")[0]
        if not window.startswith("0x") or "IsViewable" not in run("xwininfo", "-id", window, check=False).stdout:
            continue
        if "_NET_WM_WINDOW_TYPE_TOOLTIP" in run("xprop", "-id", window, "_NET_WM_WINDOW_TYPE", check=False).stdout:
            return True
    return False


def seen_within(condition, seconds):
    """Whether condition() held at some moment within the seconds."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.1)
    return False


# A button with a tooltip, what its click opens, and the page's answer whether that is open.
POPUPS = [
    ("#lang-btn", "return !document.querySelector('#lang-menu').hidden"),
    ("#skips", "return !document.querySelector('#skip-list').hidden"),
    ("#tab-rule .rule-line", "return !!document.querySelector('#tab-rule .rule-edit')"),
]


def test_a_tooltip_stays_away_from_the_popup_its_button_opened(webdriver_session, x_session, desktop_env):
    seed_items(desktop_env, ROWS)
    session = webdriver_session()
    session.wait_for_page()
    driver = session.driver
    window = wait_until(lambda: x_session.windows() and x_session.windows()[0], what="the window")
    driver.execute_script("window.__pastorium_event('privacy-skip', 2)")  # the privacy button shows
    driver.execute_script("window.__moves = 0; addEventListener('pointermove', () => window.__moves++);")

    for opener, is_open in POPUPS:
        tip = driver.execute_script(f"return document.querySelector('{opener}').title")
        x, y = driver.execute_script(
            f"const box = document.querySelector('{opener}').getBoundingClientRect();"
            "return [Math.round(box.left + box.width / 2), Math.round(box.top + box.height / 2)]")
        run("xdotool", "mousemove", "--window", str(window), str(x), str(y))
        run("xdotool", "mousemove_relative", "1", "0")
        wait_until(tooltip_shown, what=f"the tooltip of {opener}")
        run("xdotool", "click", "1")
        wait_until(lambda: driver.execute_script(is_open), what=f"what {opener} opens")

        # The pointer moves on over the button; the page has seen it move.
        moves = driver.execute_script("return window.__moves")
        run("xdotool", "mousemove_relative", "2", "0")
        wait_until(lambda: driver.execute_script("return window.__moves") > moves, what="the move in the page")
        # GTK shows a tooltip half a second after the pointer rests; six times that is plenty.
        assert not seen_within(tooltip_shown, 3), f"the tooltip of {opener} came back over what it opened"

        x_session.key("Escape")
        wait_until(lambda: not driver.execute_script(is_open), what=f"what {opener} opened to close")
        assert driver.execute_script(f"return document.querySelector('{opener}').title") == tip


def test_the_update_block_joins_an_open_settings_view_without_rebuilding_it(webdriver_session, x_session, launch):
    """The update module is loaded after the page's first frame: a page loaded while the window
    is hidden has none until the window is shown, and its settings view is open by then."""
    session = webdriver_session()
    session.wait_for_page()
    driver = session.driver
    window = wait_until(lambda: x_session.windows() and x_session.windows()[0], what="the window")
    assert session.invoke("hide_window") == {"ok": None}
    wait_until(lambda: driver.execute_script("return document.hidden"), what="the page hidden")
    driver.refresh()
    session.wait_for_page()
    driver.execute_script("document.querySelector('#settings-btn').click()")
    wait_until(lambda: driver.execute_script("return !!document.querySelector('#settings .set-actions')"),
               what="the settings view")
    assert driver.execute_script("return document.querySelector('#settings .update')") is None
    # Controls found now, one of them focused.
    driver.execute_script(
        "window.__kept = [...document.querySelectorAll('#settings button, #settings input, #settings select')];"
        "window.__larger = window.__kept.find((node) => node.textContent === '+');"
        "document.querySelector('#language-select').focus();")

    launch()  # a second start brings the window up
    wait_until(lambda: x_session.is_viewable(window), what="the window shown")
    wait_until(lambda: driver.execute_script("return !!document.querySelector('#settings .update')"),
               what="the update block")

    assert driver.execute_script("return window.__kept.filter((node) => !node.isConnected).length") == 0
    assert driver.execute_script("return document.activeElement.id") == "language-select"
    assert driver.execute_script(
        "const block = document.querySelector('#settings .update');"
        "return [document.querySelectorAll('#settings .update').length,"
        "        !!block.previousElementSibling.querySelector('.version'), block.nextElementSibling.className,"
        "        block.querySelector('button').textContent]") == [1, True, "set-actions", "Check for updates"]

    # A press and release of the pointer on a control found before still clicks it.
    wait_until(lambda: x_session.active_window() == window, what="the window in front")
    x, y = driver.execute_script(
        "const box = window.__larger.getBoundingClientRect();"
        "return [Math.round(box.left + box.width / 2), Math.round(box.top + box.height / 2)]")
    run("xdotool", "mousemove", "--window", str(window), str(x), str(y))
    run("xdotool", "click", "1")
    wait_until(lambda: driver.execute_script("return localStorage.getItem('pastorium.zoom')") == "1.1",
               what="the click on the larger-text button")
    assert driver.execute_script("return window.__larger.parentElement.querySelector('.zoom-pct').textContent") == "110%"
