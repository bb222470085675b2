"""The sandbox probe: with PASTORIUM_SANDBOX_PROBE set, the running program reports one line on
standard error once its page has loaded."""
import json

from conftest import wait_until

PREFIX = "[sandbox-probe] "


def probe_report(program):
    for line in program.stderr().splitlines():
        if line.startswith(PREFIX):
            return json.loads(line[len(PREFIX):])
    return None


def test_page_probe_reports_the_loaded_page_and_skips_the_login_operations(launch, desktop_env):
    program = launch(env=dict(desktop_env, PASTORIUM_SANDBOX_PROBE="page"))
    program.wait_for_window()
    report = wait_until(lambda: probe_report(program), timeout=30, what="the sandbox-probe line")

    assert report == {"loginBefore": "skipped", "loginOff": "skipped", "loginOn": "skipped",
                      "loginRoute": "plugin", "pageReached": True, "sandboxed": False}
    assert program.alive()
    assert program.stderr().count(PREFIX) == 1
