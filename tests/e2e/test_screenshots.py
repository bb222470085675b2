"""Screenshots of the real window for people to look at: the list in light and dark, the
settings view, the page in Arabic, and every view in English, Arabic, Spanish and French at
the default size, the minimum window and large text (the desktop's 150 % and the page's own),
which are also checked: the top bar stays whole, the list view does not scroll as a page,
the menus, labels, toast and update status are whole and in view, and only the settings
content scrolls. Written to build/e2e-screenshots/."""
import time

import pytest

from conftest import BUILD, run, seed_items, wait_until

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
    if (node.scrollWidth > node.clientWidth + 1) problems.push(name + ' cuts its name');
  }
  return problems;
"""

# The list view does not scroll as a page.
PAGE_SCROLLS = """
  const app = document.querySelector('#app');
  if (app.scrollTop !== 0 || app.scrollHeight > app.clientHeight + 1)
    return [`the interface scrolls as a page (${app.scrollHeight - app.clientHeight} beyond the window)`];
  return [];
"""

# The rule line's text keeps lines a reader can follow, not a column of a word or two.
RULE_LINE_PROBLEMS = """
  const problems = [];
  const text = document.querySelector('#tab-rule .rule-text');
  const range = document.createRange();
  range.selectNodeContents(text);
  const lines = new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size;
  const per_line = text.textContent.length / lines;
  if (per_line < 18) problems.push(`the rule line holds ${per_line.toFixed(1)} characters a line`);
  return problems;
"""

# The language menu lies in the window and every option shows its whole name on one line.
MENU_PROBLEMS = """
  const problems = [];
  const page = document.documentElement.getBoundingClientRect();
  const menu = document.querySelector('#lang-menu');
  const box = menu.getBoundingClientRect();
  if (menu.hidden) return ['the menu did not open'];
  if (box.left < -0.5 || box.right > page.right + 0.5 || box.bottom > page.bottom + 0.5)
    problems.push('the menu leaves the window');
  for (const option of menu.querySelectorAll('.lang-option')) {
    const range = document.createRange();
    range.selectNodeContents(option);
    const lines = new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size;
    if (option.scrollWidth > option.clientWidth + 1) problems.push(`"${option.textContent}" is cut`);
    if (lines > 1) problems.push(`"${option.textContent}" is broken over ${lines} lines`);
  }
  return problems;
"""

# The settings' checkbox labels: the text stays whole, inside the view, and the checkbox stays
# beside its first line.
LABEL_PROBLEMS = """
  const problems = [];
  const view = document.querySelector('#settings').getBoundingClientRect();
  for (const label of document.querySelectorAll('#settings label.set-row.inline')) {
    const box = label.querySelector('input').getBoundingClientRect();
    const text = label.querySelector('span');
    const range = document.createRange();
    range.selectNodeContents(text);
    const lines = [...range.getClientRects()];
    const first = lines[0];
    const middle = (box.top + box.bottom) / 2;
    if (middle < first.top - 2 || middle > first.bottom + 2) problems.push(`"${text.textContent}" leaves its checkbox`);
    if (text.scrollWidth > text.clientWidth + 1) problems.push(`"${text.textContent}" is cut`);
    if (lines.some((r) => r.left < view.left - 0.5 || r.right > view.right + 0.5))
      problems.push(`"${text.textContent}" leaves the view`);
  }
  return problems;
"""


# Whether a box lies in the settings view's visible part, above the Save and Cancel bar;
# the answer names what is in the way.
OUT_OF_SIGHT = """
  const node = document.querySelector(arguments[0]);
  const box = node.getBoundingClientRect();
  const view = document.querySelector('#settings').getBoundingClientRect();
  const bar = document.querySelector('#settings .set-actions').getBoundingClientRect();
  if (box.height < 1) return 'not shown';
  if (box.top < view.top - 0.5) return `above the view (${box.top} < ${view.top})`;
  if (box.bottom > view.bottom + 0.5) return `below the view (${box.bottom} > ${view.bottom})`;
  if (box.bottom > bar.top + 0.5 && box.top < bar.bottom) return `under Save and Cancel (${box.bottom} > ${bar.top})`;
  return null;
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


# Each size the window is looked at: the window's size, the environment (the desktop's 150 %
# font scale, which WebKitGTK applies as a page zoom) and the page's own text size.
SIZES = {
    "default": ((440, 680), {}, None),
    "minimum-window": ((360, 480), {}, None),
    "desktop-text-150": ((440, 680), {"GDK_DPI_SCALE": "1.5"}, None),
    "page-text-150": ((440, 680), {}, "1.5"),
    "minimum-desktop-text-150": ((360, 480), {"GDK_DPI_SCALE": "1.5"}, None),
    "minimum-page-text-150": ((360, 480), {}, "1.5"),
}


def shoot_window(session, x_session, name):
    """A screenshot of the window alone."""
    SHOTS.mkdir(parents=True, exist_ok=True)
    time.sleep(0.5)  # the last frame reaches the screen
    path = SHOTS / f"{name}.png"
    run("import", "-window", str(x_session.windows()[0]), str(path))
    assert path.stat().st_size > 5_000
    return path


@pytest.mark.parametrize("size", SIZES)
@pytest.mark.parametrize("language", ["en", "ar", "es", "fr"])
def test_every_view_is_whole_and_in_view(webdriver_session, x_session, desktop_env, language, size):
    """Every view at each size, looked at and checked: tabs, buttons, the list, the language
    menu, the rule editor, help and the settings with their labels, toast and update status."""
    (width, height), extra_env, page_text_size = SIZES[size]
    seed_items(desktop_env, ROWS)
    session = webdriver_session(env=dict(desktop_env, **extra_env))
    driver = session.driver
    session.wait_for_page()
    if language != "en":
        assert session.invoke("set_ui_language", {"choice": language}) == {"ok": None}
    if page_text_size:
        driver.execute_script(f"localStorage.setItem('pastorium.zoom', '{page_text_size}')")
    if language != "en" or page_text_size:
        driver.refresh()
        session.wait_for_page()
    window = x_session.windows()[0]
    if (width, height) != x_session.geometry(window):
        x_session.resize(window, width, height)
        wait_until(lambda: x_session.geometry(window) == (width, height), what="the resize")
    list_ready(session, 3)
    problems = []

    def look(where, script, *args):
        problems.extend(f"{where}: {p}" for p in driver.execute_script(script, *args))

    shoot_window(session, x_session, f"{size}-list-{language}")
    look("list", TOPBAR_PROBLEMS)
    look("list", PAGE_SCROLLS)
    look("list", RULE_LINE_PROBLEMS)
    # Choosing any tab leaves every tab in view.
    for tab in ["file", "link", "image", "text"]:
        driver.execute_script(f"document.querySelector('#tabs .tab[data-cat={tab}]').click()")
        look(f"the {tab} tab", TOPBAR_PROBLEMS)
    list_ready(session, 3)

    driver.execute_script("document.querySelector('#lang-btn').click()")
    shoot_window(session, x_session, f"{size}-language-menu-{language}")
    look("language menu", MENU_PROBLEMS)
    driver.execute_script("document.querySelector('#lang-btn').click()")

    driver.execute_script("document.querySelector('#tab-rule .rule-line').click()")
    wait_until(lambda: driver.execute_script("return !!document.querySelector('#tab-rule .rule-edit')"),
               what="the rule editor")
    shoot_window(session, x_session, f"{size}-rule-editor-{language}")
    look("rule editor", PAGE_SCROLLS)

    open_view(session, "help")
    shoot_window(session, x_session, f"{size}-help-{language}")
    look("help", TOPBAR_PROBLEMS)

    open_view(session, "settings")
    shoot_window(session, x_session, f"{size}-settings-{language}")

    # Check for updates, pressed with the settings scrolled to their end: its status is shown.
    wheel_to_the_end(x_session)
    driver.execute_script("document.querySelector('#settings .update-actions button').click()")
    wait_until(lambda: driver.execute_script(
        "const check = document.querySelector('#settings .update-actions button');"
        "return !check.disabled && document.querySelector('.update-status').textContent !== ''"),
        timeout=60, what="the update check's answer")
    shoot_window(session, x_session, f"{size}-settings-update-{language}")
    where = driver.execute_script(OUT_OF_SIGHT, "#settings .update-status")
    if where:
        problems.append(f"settings: the update status is {where}")

    # A toast keeps clear of Save and Cancel: the IBAN switch, the last checkbox label, says
    # what it did in one.
    wait_until(lambda: driver.execute_script("return !!document.querySelector('#settings .never-list')"),
               what="the privacy section")
    driver.execute_script("[...document.querySelectorAll('#settings label.set-row.inline input')].at(-1).click()")
    wait_until(lambda: driver.execute_script("return !document.querySelector('#toast').hidden"), what="the toast")
    where = driver.execute_script(OUT_OF_SIGHT, "#toast")
    if where:
        problems.append(f"settings: the toast is {where}")
    look("settings", LABEL_PROBLEMS)

    wheel_to_the_end(x_session)
    look("settings", TOPBAR_PROBLEMS)
    look("settings", SETTINGS_PROBLEMS)
    shoot_window(session, x_session, f"{size}-settings-end-{language}")
    assert problems == []
