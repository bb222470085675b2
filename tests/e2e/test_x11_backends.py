"""The desktop backends' own tests that need an X server (build/pastorium_x11_tests):
the X11 pasteboard against the pasteboard contract and against other clients'
replies, run in this session's display."""
import subprocess

from conftest import BUILD


def test_the_x11_backend_tests_pass(x_session):
    result = subprocess.run([str(BUILD / "pastorium_x11_tests")], capture_output=True, text=True, timeout=300)
    assert result.returncode == 0, result.stdout[-6000:] + result.stderr[-2000:]
