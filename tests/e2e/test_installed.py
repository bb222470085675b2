"""The program installed by `cmake --install` into a temporary DESTDIR: it starts from its
installed path, its window carries the desktop entry's StartupWMClass, and the start-at-login
entry names the installed program."""
import configparser
import os
import subprocess

import pytest

import conftest
from conftest import BUILD, BUNDLE_ID, wait_until

PREFIX = "/usr/local"


@pytest.fixture
def installed(tmp_path, monkeypatch):
    """Installs the build under tmp_path/root and points the launch fixtures at that copy."""
    destdir = tmp_path / "root"
    # A named component keeps its own manifest: a real install's install_manifest.txt stays as it is.
    subprocess.run(["cmake", "--install", str(BUILD), "--prefix", PREFIX, "--component", "Unspecified"], check=True,
                   env=dict(os.environ, DESTDIR=str(destdir)), stdout=subprocess.DEVNULL)
    root = destdir / PREFIX.lstrip("/")
    monkeypatch.setattr(conftest, "PROGRAM", root / "bin/pastorium")
    return root


def desktop_entry(path):
    entry = configparser.ConfigParser(interpolation=None)
    entry.optionxform = str
    entry.read(path)
    return entry["Desktop Entry"]


def test_the_installed_program_starts_with_the_entrys_window_class(installed, launch, x_session):
    program = launch()
    assert os.readlink(f"/proc/{program.process.pid}/exe") == str(installed / "bin/pastorium")
    window = program.wait_for_window()
    entry = desktop_entry(installed / f"share/applications/{BUNDLE_ID}.desktop")
    # WM_CLASS(STRING) = "instance", "class"
    wm_class = x_session.prop(window, "WM_CLASS").split("=", 1)[1].strip()
    assert wm_class.endswith(f'"{entry["StartupWMClass"]}"'), wm_class


def test_start_at_login_names_the_installed_program(installed, webdriver_session, desktop_env):
    session = webdriver_session()
    session.wait_for_page()
    assert "ok" in session.invoke("set_autostart", {"on": True})
    entry_path = os.path.join(desktop_env["XDG_CONFIG_HOME"], "autostart", f"{BUNDLE_ID}.desktop")
    wait_until(lambda: os.path.exists(entry_path), what="the autostart entry")
    assert desktop_entry(entry_path)["Exec"].split()[0] == f'"{installed / "bin/pastorium"}"'
