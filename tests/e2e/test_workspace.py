"""The real program under a storm of front-window changes: the page keeps
answering, and the application in front afterwards is the last one."""
import time

from desktop_standins import STANDINS, Clipboard, StandIn  # noqa: F401
from test_desktop_clipboard import rows, start, wait_for_row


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
