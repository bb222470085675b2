#!/usr/bin/python3
"""Another X client holding a key combination on the root window, as a desktop's
own shortcut does.

    key_grab.py KEYSYM [MODIFIER...]     (modifiers: control alt shift super)

The grab is made for every state of Caps Lock and Num Lock. Prints "ready" once
the server has taken it, "refused" when another client holds it already, then
keeps it until ended.
"""
import ctypes
import sys
import time

SHIFT, LOCK, CONTROL, MOD1, MOD2, MOD4 = 1, 2, 4, 8, 16, 64
MODIFIERS = {"shift": SHIFT, "control": CONTROL, "alt": MOD1, "super": MOD4}
GRAB_MODE_ASYNC = 1

x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XStringToKeysym.restype = ctypes.c_ulong
x.XStringToKeysym.argtypes = [ctypes.c_char_p]
x.XKeysymToKeycode.restype = ctypes.c_ubyte
x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x.XGrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                       ctypes.c_int]
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
x.XSetErrorHandler.argtypes = [ERROR_HANDLER]

refused = []


def on_error(_display, _event):
    refused.append(True)
    return 0


def main():
    keysym_name, modifiers = sys.argv[1], sys.argv[2:]
    mask = 0
    for name in modifiers:
        mask |= MODIFIERS[name.lower()]
    display = x.XOpenDisplay(None)
    if not display:
        sys.exit("cannot open the display")
    handler = ERROR_HANDLER(on_error)
    x.XSetErrorHandler(handler)
    keycode = x.XKeysymToKeycode(display, x.XStringToKeysym(keysym_name.encode()))
    if not keycode:
        sys.exit(f"no key gives {keysym_name}")
    root = x.XDefaultRootWindow(display)
    for locks in (0, LOCK, MOD2, LOCK | MOD2):
        x.XGrabKey(display, keycode, mask | locks, root, 0, GRAB_MODE_ASYNC, GRAB_MODE_ASYNC)
    x.XSync(display, 0)
    print("refused" if refused else "ready", flush=True)
    while True:
        time.sleep(3600)


if __name__ == "__main__":
    main()
