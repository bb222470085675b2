"""The window as it comes up, frame by frame over a patterned desktop: painted in the theme's
own colour from its first frame on, never see-through, never white in a dark theme, and then
the whole page at once, never a half-built one. Frames of each run are written to
build/e2e-screenshots/first-frames/ for people to look at."""
import sys
import time

import pytest

from conftest import BUILD, ROOT, seed_items

sys.path.insert(0, str(ROOT / "tests/e2e/standins"))
from window_frames import WindowFrames  # noqa: E402

SHOTS = BUILD / "e2e-screenshots" / "first-frames"
ROWS = [{"text": "Meeting moved to 15:30, room B"}, {"text": "git log --oneline | head", "pinned": True}]
# The theme's window colour, which the page is not.
THEMES = {"light": ("Adwaita", 0xF6F5F4), "dark": ("Adwaita:dark", 0x353535)}
# Frames in a row that must not change before the window counts as settled.
SETTLED_FRAMES = 20


def alike(one, other):
    """The share of sampled pixels two frames of one size have in common."""
    a, b = one.sample(), other.sample()
    return sum(x == y for x, y in zip(a, b)) / max(1, len(a))


def showing_page(frame, theme_colour):
    return frame.see_through() == 0 and frame.fraction(theme_colour) < 0.5


def frames_until_settled(frames, window, theme_colour, program):
    """Captures the window from its map until the page is shown and the window stops changing."""
    taken, still = [], 0
    deadline = time.monotonic() + 60
    while still < SETTLED_FRAMES:
        assert program.alive(), program.stderr()
        if time.monotonic() > deadline:
            pytest.fail("the window never settled on the page")
        frame = frames.capture(window)
        if frame is None:
            continue
        still = still + 1 if showing_page(frame, theme_colour) and taken and alike(frame, taken[-1]) > 0.999 else 0
        taken.append(frame)
    return taken


@pytest.fixture
def frames(x_session):
    """Frames of windows over a patterned desktop."""
    watcher = WindowFrames()
    watcher.pattern_desktop()
    yield watcher
    watcher.plain_desktop()
    watcher.close()


@pytest.mark.parametrize("theme", THEMES)
def test_the_window_is_painted_from_its_first_frame_and_shows_the_page_whole(
        theme, frames, launch, desktop_env):
    gtk_theme, theme_colour = THEMES[theme]
    seed_items(desktop_env, ROWS)
    program = launch(env=dict(desktop_env, GTK_THEME=gtk_theme))
    window, _ = frames.wait_for_map(program.process.pid)
    taken = frames_until_settled(frames, window, theme_colour, program)

    SHOTS.mkdir(parents=True, exist_ok=True)
    first_page = next(i for i, frame in enumerate(taken) if showing_page(frame, theme_colour))
    for i in sorted({0, 1, max(0, first_page - 1), first_page, len(taken) - 1}):
        taken[i].write_png(SHOTS / f"{theme}-{i:03d}.png")

    first = taken[0]
    assert first.see_through() == 0, f"the desktop shows through {first.see_through():.1%} of the first frame"
    assert [i for i, frame in enumerate(taken) if frame.see_through() > 0] == []
    if theme == "dark":
        white = [(i, round(frame.near_white(), 3)) for i, frame in enumerate(taken) if frame.near_white() > 0.02]
        assert white == [], "near-white frames in a dark theme"
    # Before the page: the theme's colour all over, in every frame.
    assert [i for i, frame in enumerate(taken[:first_page]) if frame.fraction(theme_colour) < 0.99] == []
    # The first frame of the page is already the page as it stays.
    assert alike(taken[first_page], taken[-1]) > 0.98


# The page's accent (style.css, light): in an empty history nothing but the "Try it" button wears it.
ACCENT = 0x6A3D5B
EMPTY_STARTS = 5


def test_an_empty_history_shows_try_it_in_the_first_frame_of_the_page(frames, launch, desktop_env):
    gtk_theme, theme_colour = THEMES["light"]
    SHOTS.mkdir(parents=True, exist_ok=True)
    accents = []
    for start in range(EMPTY_STARTS):
        program = launch(env=dict(desktop_env, GTK_THEME=gtk_theme))
        window, _ = frames.wait_for_map(program.process.pid)
        taken = frames_until_settled(frames, window, theme_colour, program)
        first_page = next(i for i, frame in enumerate(taken) if showing_page(frame, theme_colour))
        taken[first_page].write_png(SHOTS / f"empty-{start}-first.png")
        taken[-1].write_png(SHOTS / f"empty-{start}-settled.png")
        accents.append((taken[first_page].fraction(ACCENT), taken[-1].fraction(ACCENT)))
        assert program.stop() == 0
    # The button is there once the page settles, and already in its first frame, at every start.
    assert all(settled > 0.002 for _, settled in accents), accents
    assert [start for start, (first, settled) in enumerate(accents) if first < settled * 0.9] == [], accents
