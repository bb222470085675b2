"""Screenshots of the real window for people to look at: the list in light and dark, the
settings view, the page in Arabic, help and settings in English and Arabic, and the narrow
cases (minimum window, large desktop text, large page text), which are also checked: the top
bar stays whole and only the settings content scrolls. Written to build/e2e-screenshots/."""
import time

import pytest

from conftest import BUILD, clear_desktop, run, seed_items, wait_until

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


# What of the top bar is not whole in the window without scrolling: the four tabs and the
# three panel buttons lie inside the window and inside the tab row, which does not scroll.
TOPBAR_PROBLEMS = """
  const problems = [];
  // The root fills the window; its box is in the same units as the others under any zoom.
  const page = document.documentElement.getBoundingClientRect();
  const tabs = document.querySelector('#tabs');
  const row = tabs.getBoundingClientRect();
  if (tabs.scrollWidth > tabs.clientWidth + 1) problems.push('the tab row scrolls');
  for (const node of document.querySelectorAll('#tabs .tab, #topbar > .panel-tab')) {
    const box = node.getBoundingClientRect();
    const name = node.dataset.cat || node.id;
    if (box.left < -0.5 || box.right > page.right + 0.5 || box.top < -0.5 || box.bottom > page.bottom + 0.5)
      problems.push(name + ' outside the window');
    if (node.closest('#tabs') && (box.left < row.left - 0.5 || box.right > row.right + 0.5))
      problems.push(name + ' cut by the tab row');
  }
  return problems;
"""

# After the settings were scrolled to their end: the interface itself has not moved, the view
# reaches the bottom of the window and Save and Cancel are in it.
SETTINGS_PROBLEMS = """
  const problems = [];
  const page = document.documentElement.getBoundingClientRect();
  const app = document.querySelector('#app');
  const settings = document.querySelector('#settings');
  // A zoomed page is a fractional number of pixels high: one pixel is rounding.
  if (app.scrollTop !== 0 || app.scrollHeight > app.clientHeight + 1)
    problems.push(`the whole interface scrolls (${app.scrollTop} of ${app.scrollHeight - app.clientHeight})`);
  if (settings.scrollTop === 0) problems.push('the settings did not scroll');
  if (Math.abs(settings.getBoundingClientRect().bottom - page.bottom) > 1) problems.push('the view stops short of the window');
  for (const button of settings.querySelectorAll('.set-actions button')) {
    const box = button.getBoundingClientRect();
    if (box.top < -0.5 || box.bottom > page.bottom + 0.5) problems.push(button.textContent + ' outside the window');
  }
  return problems;
"""


def open_view(session, view):
    session.driver.execute_script(f"document.querySelector('#{view}-btn').click()")
    ready = "#settings .update" if view == "settings" else "#help .faq"
    wait_until(lambda: session.driver.execute_script(f"return !!document.querySelector('{ready}')"),
               what=f"the {view} view")


def wheel_to_the_end(x_session):
    """Turns the mouse wheel down over the middle of the window, as a user scrolling to the end."""
    window = x_session.windows()[0]
    width, height = x_session.geometry(window)
    run("xdotool", "mousemove", "--window", str(window), str(width // 2), str(height // 2))
    run("xdotool", "click", "--repeat", "40", "--delay", "15", "5")
    time.sleep(0.5)


def end_program(session, x_session):
    """Ends the session and waits until its program is gone, so that the next start is a first
    start and not a second one handing over to it; one left behind is killed."""
    session.quit()
    clear_desktop(x_session, 10)
    time.sleep(0.5)


# Each way of making the page narrow: the minimum window, the desktop's 150 % font scale (which
# WebKitGTK applies as a page zoom) and the page's own 150 % text size.
NARROW = {
    "minimum-window": {},
    "desktop-text-150": {"GDK_DPI_SCALE": "1.5"},
    "page-text-150": {},
}


@pytest.mark.parametrize("language", ["en", "ar", "es", "fr"])
def test_screenshots_help_settings_and_narrow_windows(webdriver_session, x_session, desktop_env, language):
    """Help and settings in the default window, then each narrow case: all four tabs and the
    three panel buttons stay whole and only the settings content scrolls."""
    seed_items(desktop_env, ROWS)
    for case, extra_env in [("default", {}), *NARROW.items()]:
        session = webdriver_session(env=dict(desktop_env, **extra_env))
        session.wait_for_page()
        if language != "en":
            assert session.invoke("set_ui_language", {"choice": language}) == {"ok": None}
        if case == "page-text-150":
            session.driver.execute_script("localStorage.setItem('pastorium.zoom', '1.5')")
        if language != "en" or case == "page-text-150":
            session.driver.refresh()
            session.wait_for_page()
        if case == "minimum-window":
            x_session.resize(x_session.windows()[0], 360, 480)
            wait_until(lambda: session.driver.execute_script("return innerWidth") == 360, what="the resize")
        list_ready(session, 3)
        problems = [f"list: {p}" for p in session.driver.execute_script(TOPBAR_PROBLEMS)]
        if case != "default":
            shoot(session, x_session, f"{case}-list-{language}")
        if case == "default":
            open_view(session, "help")
            shoot(session, x_session, f"help-{language}")
        open_view(session, "settings")
        shoot(session, x_session, f"{case}-settings-{language}")
        wheel_to_the_end(x_session)
        problems += [f"settings: {p}" for p in session.driver.execute_script(TOPBAR_PROBLEMS)]
        problems += [f"settings: {p}" for p in session.driver.execute_script(SETTINGS_PROBLEMS)]
        shoot(session, x_session, f"{case}-settings-end-{language}")
        assert problems == [], case
        end_program(session, x_session)
