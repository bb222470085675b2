"""One Pastorium per session and per data folder: a second start brings the first one's
window up instead of capturing beside it, loading neither WebKitGTK nor libcurl; a folder in
use is refused."""
import re
import shutil
import subprocess
import time

import pytest

from conftest import BUNDLE_ID, PROGRAM, data_dir_of, query, wait_until
from desktop_standins import Clipboard

ALREADY_RUNNING = "Pastorium is already running; its window was brought up.\n"
ALREADY_RUNNING_HIDDEN = "Pastorium is already running.\n"


def start_again(env, *args, timeout=30):
    """A second start, run to its end: (exit status, standard error)."""
    done = subprocess.run([str(PROGRAM), *args], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                          timeout=timeout)
    return done.returncode, done.stderr


def test_a_second_start_brings_the_first_window_up_and_ends(launch, x_session, desktop_env):
    first = launch()
    window = first.wait_for_window()
    x_session.close(window)
    wait_until(lambda: not x_session.is_viewable(window), what="the window hidden")

    status, stderr = start_again(desktop_env)
    assert (status, stderr) == (0, ALREADY_RUNNING)
    wait_until(lambda: x_session.is_viewable(window), what="the first window back")
    wait_until(lambda: x_session.active_window() == window, what="the first window focused")
    # A window already up stays up.
    assert start_again(desktop_env) == (0, ALREADY_RUNNING)
    assert x_session.is_viewable(window)
    assert x_session.windows() == [window]

    # One program captures: one copy is one row. A later copy, once stored, marks the
    # first as handled by whatever captures there are.
    Clipboard.copy("copied once")
    wait_until(lambda: first.db_path.exists() and query(first.db_path, "SELECT count(*) FROM items")[0][0] >= 1,
               what="the copy captured")
    Clipboard.copy("copied later")
    wait_until(lambda: ("copied later",) in query(first.db_path, "SELECT preview FROM items"),
               what="the later copy captured")
    assert query(first.db_path, "SELECT preview FROM items ORDER BY id") == [("copied once",), ("copied later",)]
    assert first.alive()
    assert "already running" not in first.stderr()


WEBKIT = "libwebkit2gtk-4.1.so.0"


def system_library(name):
    listed = subprocess.run(["ldconfig", "-p"], capture_output=True, text=True, check=True).stdout
    found = re.search(rf"\s{re.escape(name)} \(libc6[^)]*\) => (\S+)", listed)
    assert found, f"{name} is not installed"
    return found.group(1)


def broken_library(folder, name, kind):
    """An environment change that makes the program find, in place of the library `name`, a file
    that is no library at all ("garbage") or a library without its functions ("other library")."""
    folder.mkdir()
    if kind == "garbage":
        (folder / name).write_bytes(b"not a library\n")
    else:
        shutil.copy(system_library("libz.so.1"), folder / name)
    return {"LD_LIBRARY_PATH": str(folder)}


def test_a_second_start_does_not_load_webkit(launch, x_session, desktop_env, tmp_path):
    first = launch()
    window = first.wait_for_window()
    x_session.close(window)
    wait_until(lambda: not x_session.is_viewable(window), what="the window hidden")
    # It only hands its arguments over: a WebKitGTK it cannot load does not stop it.
    status, stderr = start_again(dict(desktop_env, **broken_library(tmp_path / "lib", WEBKIT, "garbage")))
    assert (status, stderr) == (0, ALREADY_RUNNING)
    wait_until(lambda: x_session.active_window() == window, what="the first window up and focused")


@pytest.mark.parametrize("kind, reason", [("garbage", r"(file too short|invalid ELF header)"),
                                          ("other library", r"undefined symbol: \w+")])
def test_a_first_start_that_cannot_load_webkit_says_so_and_fails(desktop_env, tmp_path, kind, reason):
    env = dict(desktop_env, **broken_library(tmp_path / "lib", WEBKIT, kind))
    status, stderr = start_again(env)
    assert status == 1, stderr
    failures = [line for line in stderr.splitlines() if line.startswith("error while running Pastorium:")]
    assert len(failures) == 1, stderr
    library = re.escape(str(tmp_path / "lib" / WEBKIT))
    assert re.fullmatch(rf"error while running Pastorium: cannot load WebKitGTK: {library}: {reason}",
                        failures[0]), failures[0]


CURL = "libcurl.so.4"


def test_no_start_loads_libcurl_before_an_update_check(launch, x_session, desktop_env, tmp_path):
    # Only an HTTPS request loads it: the first program runs, and a second start hands over, without.
    env = dict(desktop_env, **broken_library(tmp_path / "lib", CURL, "garbage"))
    first = launch(env=env)
    window = first.wait_for_window()
    x_session.close(window)
    wait_until(lambda: not x_session.is_viewable(window), what="the window hidden")
    assert start_again(env) == (0, ALREADY_RUNNING)
    wait_until(lambda: x_session.active_window() == window, what="the first window up and focused")
    assert first.alive()


@pytest.mark.parametrize("kind, reason", [("garbage", r"(file too short|invalid ELF header)"),
                                          ("other library", r"undefined symbol: \w+")])
def test_an_update_that_cannot_load_libcurl_says_so(webdriver_session, desktop_env, tmp_path, kind, reason):
    session = webdriver_session(env=dict(desktop_env, **broken_library(tmp_path / "lib", CURL, kind)))
    session.wait_for_page()
    library = re.escape(str(tmp_path / "lib" / CURL))
    for command in ("update_check", "update_install"):
        answer = session.invoke(command)
        assert re.fullmatch(rf"cannot load libcurl: {library}: {reason}", answer.get("err", "")), (command, answer)


def test_a_folder_in_use_is_refused_without_a_session_bus(launch, x_session, desktop_env):
    first = launch()
    window = first.wait_for_window()
    no_bus = dict(desktop_env, DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent/bus")
    status, stderr = start_again(no_bus)
    assert status == 1
    lines = [line for line in stderr.splitlines() if "already running" in line]
    assert lines == [f"Pastorium is already running with the data folder {first.data_dir}; "
                     "only one Pastorium may use a data folder at a time"], stderr
    assert x_session.windows() == [window]
    assert first.alive()


def test_removing_the_lock_file_does_not_let_a_second_program_run(launch, x_session, desktop_env):
    first = launch()
    window = first.wait_for_window()
    (first.data_dir / "pastorium.lock").unlink()
    no_bus = dict(desktop_env, DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent/bus")
    status, stderr = start_again(no_bus)
    assert status == 1
    assert [line for line in stderr.splitlines() if "already running" in line] == [
        f"Pastorium is already running with the data folder {first.data_dir}; "
        "only one Pastorium may use a data folder at a time"], stderr
    assert x_session.windows() == [window]
    assert first.alive()


def test_without_a_session_bus_each_data_folder_has_its_own_program(launch, x_session, desktop_env, tmp_path):
    no_bus = dict(desktop_env, DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent/bus")
    first = launch(env=no_bus)
    first.wait_for_window()
    other = launch(env=dict(no_bus, XDG_DATA_HOME=str(tmp_path / "other-data")))
    other.wait_for_window()
    assert first.alive() and other.alive()
    assert other.stop() == 0
    assert first.stop() == 0


def test_a_hidden_start_maps_no_window_until_asked(launch, x_session, desktop_env):
    program = launch(args=("--hidden",))
    # Started as at login: the status bar and the shortcut are up, the window is not.
    wait_until(lambda: "[build] dev=false" in program.stderr(), what="start-up")
    wait_until(lambda: program.data_dir.joinpath("pastorium.db").exists(), what="the history")
    time.sleep(2)
    assert program.alive()
    assert x_session.windows() == []

    x_session.key("ctrl+grave")
    window = program.wait_for_window()
    wait_until(lambda: x_session.active_window() == window, what="the summoned window focused")
    x_session.close(window)
    wait_until(lambda: not x_session.is_viewable(window), what="the window hidden")

    assert start_again(desktop_env) == (0, ALREADY_RUNNING)
    wait_until(lambda: x_session.is_viewable(window), what="the second start to show the window")
    assert program.stop() == 0


def test_a_hidden_start_is_shown_by_a_second_start(launch, x_session, desktop_env):
    program = launch(args=("--hidden",))
    wait_until(lambda: "[build] dev=false" in program.stderr(), what="start-up")
    assert x_session.windows() == []
    assert start_again(desktop_env) == (0, ALREADY_RUNNING)
    window = program.wait_for_window()
    wait_until(lambda: x_session.active_window() == window, what="the shown window focused")


def test_a_second_hidden_start_hands_its_option_over_and_shows_nothing(launch, x_session, desktop_env):
    program = launch(args=("--hidden",))
    wait_until(lambda: "[build] dev=false" in program.stderr(), what="start-up")

    handed = start_again(desktop_env, "--hidden")
    time.sleep(2)  # time for the window to map, were it asked to show
    assert x_session.windows() == []
    assert handed == (0, ALREADY_RUNNING_HIDDEN)
    assert program.alive()

    # A plain second start still shows it; a hidden one then leaves it shown.
    assert start_again(desktop_env) == (0, ALREADY_RUNNING)
    window = program.wait_for_window()
    wait_until(lambda: x_session.active_window() == window, what="the window shown and focused")
    assert start_again(desktop_env, "--hidden") == (0, ALREADY_RUNNING_HIDDEN)
    assert x_session.is_viewable(window)
    assert program.stop() == 0


def test_a_session_name_held_by_something_else_leaves_the_folder_lock_in_charge(launch, x_session, desktop_env):
    from gi.repository import Gio, GLib

    bus = Gio.bus_get_sync(Gio.BusType.SESSION)

    def bus_call(method, signature, args):
        return bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
                             GLib.Variant(signature, args), None, Gio.DBusCallFlags.NONE, 5000, None).unpack()

    assert bus_call("RequestName", "(su)", (BUNDLE_ID, 4)) == (1,)  # 4: do not queue; 1: primary owner
    try:
        first = launch()
        window = first.wait_for_window()
        status, stderr = start_again(desktop_env)
    finally:
        bus_call("ReleaseName", "(s)", (BUNDLE_ID,))
    assert status == 1
    assert f"Pastorium is already running with the data folder {first.data_dir}; " in stderr, stderr
    assert x_session.windows() == [window]
    assert first.alive()


@pytest.mark.parametrize("method", ["Activate", "ActivateAction"])
def test_an_oversized_startup_id_from_the_bus_is_dropped_and_the_window_still_comes_up(launch, x_session,
                                                                                         desktop_env, method):
    import dbus
    first = launch()
    window = first.wait_for_window()
    x_session.close(window)
    wait_until(lambda: not x_session.is_viewable(window), what="the window hidden")

    application = dbus.Interface(
        dbus.SessionBus().get_object(BUNDLE_ID, "/" + BUNDLE_ID.replace(".", "/")), "org.freedesktop.Application")
    platform_data = dbus.Dictionary({"desktop-startup-id": dbus.String("s" * (20 << 20))}, signature="sv")
    if method == "Activate":
        application.Activate(platform_data, timeout=60)
    else:
        # What a second start sends.
        application.ActivateAction("start", dbus.Array([dbus.Array([], signature="s")], signature="v"), platform_data,
                                   timeout=60)
    wait_until(lambda: x_session.is_viewable(window), what="the window back")
    assert first.alive()
    # A usable id is still handed on.
    x_session.close(window)
    wait_until(lambda: not x_session.is_viewable(window), what="the window hidden again")
    application.Activate(dbus.Dictionary({"desktop-startup-id": "launcher-42_TIME1"}, signature="sv"))
    wait_until(lambda: x_session.is_viewable(window), what="the window back again")
    leader = x_session.prop(window, "WM_CLIENT_LEADER").split("#")[-1].strip()
    assert '"launcher-42_TIME1"' in x_session.prop(int(leader, 16), "_NET_STARTUP_ID")
    assert first.alive()
