#!/usr/bin/python3
"""Another X client holding a key combination on the root window, as a desktop's
own shortcut does.

    key_grab.py KEYSYM [MODIFIER...]     (modifiers: control alt shift super)
    key_grab.py --probe KEYSYM [MODIFIER...]

The grab is made for every state of Caps Lock and Num Lock. Prints "ready" once
the server has taken it, "refused" when another client holds it already, then
keeps it until ended. With --probe it prints "held" or "free" for the plain
combination and ends, letting go of a grab it got before any other client can see it.
"""
import sys
import time

import xlib

SHIFT, LOCK, CONTROL, MOD1, MOD2, MOD4 = 1, 2, 4, 8, 16, 64
MODIFIERS = {"shift": SHIFT, "control": CONTROL, "alt": MOD1, "super": MOD4}
GRAB_MODE_ASYNC = 1

refused = []


def on_error(_display, _event):
    refused.append(True)
    return 0


def main():
    probe = sys.argv[1] == "--probe"
    if probe:
        del sys.argv[1]
    keysym_name, modifiers = sys.argv[1], sys.argv[2:]
    mask = 0
    for name in modifiers:
        mask |= MODIFIERS[name.lower()]
    x = xlib.load()
    display = xlib.open_display(x)
    handler = xlib.ERROR_HANDLER(on_error)
    x.XSetErrorHandler(handler)
    keycode = x.XKeysymToKeycode(display, x.XStringToKeysym(keysym_name.encode()))
    if not keycode:
        sys.exit(f"no key gives {keysym_name}")
    root = x.XDefaultRootWindow(display)
    if probe:
        # The server is held while the probe's own grab exists, so a client grabbing the
        # same keys meanwhile is never refused because of the probe.
        x.XGrabServer(display)
        x.XGrabKey(display, keycode, mask, root, 0, GRAB_MODE_ASYNC, GRAB_MODE_ASYNC)
        x.XSync(display, 0)
        if not refused:
            x.XUngrabKey(display, keycode, mask, root)
        x.XUngrabServer(display)
        x.XSync(display, 0)
        print("held" if refused else "free", flush=True)
        return
    for locks in (0, LOCK, MOD2, LOCK | MOD2):
        x.XGrabKey(display, keycode, mask | locks, root, 0, GRAB_MODE_ASYNC, GRAB_MODE_ASYNC)
    x.XSync(display, 0)
    print("refused" if refused else "ready", flush=True)
    while True:
        time.sleep(3600)


if __name__ == "__main__":
    main()
