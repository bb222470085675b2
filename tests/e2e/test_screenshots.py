"""Screenshots of the real window for people to look at: the list in light and dark, the
settings view, the page in Arabic. Written to build/e2e-screenshots/."""
import time

from conftest import BUILD, seed_items, wait_until

SHOTS = BUILD / "e2e-screenshots"
ROWS = [
    {"text": "Meeting moved to 15:30, room B"},
    {"text": "https://example.org/docs/getting-started", "category": "link"},
    {"text": "git log --oneline | head", "pinned": True},
    {"text": "Grocery list: eggs, milk, bread"},
]


def shoot(session, x_session, name):
    SHOTS.mkdir(parents=True, exist_ok=True)
    time.sleep(0.5)  # the last frame reaches the screen
    path = SHOTS / f"{name}.png"
    x_session.screenshot(path)
    assert path.stat().st_size > 10_000
    return path


def list_ready(session, count):
    wait_until(lambda: session.driver.execute_script(
        "return document.querySelectorAll('#list .item').length") == count, what="the list")


def test_screenshots_light_settings_arabic(webdriver_session, x_session, desktop_env):
    seed_items(desktop_env, ROWS)
    session = webdriver_session()
    session.wait_for_page()
    list_ready(session, 3)
    shoot(session, x_session, "list-light")

    session.driver.execute_script("document.querySelector('#settings-btn').click()")
    wait_until(lambda: session.driver.execute_script("return !document.querySelector('#settings').hidden"),
               what="the settings view")
    shoot(session, x_session, "settings")

    assert session.invoke("set_ui_language", {"choice": "ar"}) == {"ok": None}
    session.driver.refresh()
    session.wait_for_page()
    wait_until(lambda: session.driver.execute_script("return document.documentElement.dir") == "rtl",
               what="the page in Arabic")
    list_ready(session, 3)
    shoot(session, x_session, "list-arabic")


def test_screenshot_dark(webdriver_session, x_session, desktop_env):
    seed_items(desktop_env, ROWS)
    session = webdriver_session(env=dict(desktop_env, GTK_THEME="Adwaita:dark"))
    session.wait_for_page()
    list_ready(session, 3)
    assert session.driver.execute_script("return matchMedia('(prefers-color-scheme: dark)').matches")
    shoot(session, x_session, "list-dark")
