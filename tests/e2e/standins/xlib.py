"""Xlib through ctypes for the stand-ins, with the signatures they use declared once."""
import ctypes
import ctypes.util
import sys

PROP_MODE_REPLACE = 0
XA_CARDINAL = 6
XA_STRING = 31
XA_WINDOW = 33
XA_WM_CLASS = 67

_ulong, _int, _uint, _long, _void_p = ctypes.c_ulong, ctypes.c_int, ctypes.c_uint, ctypes.c_long, ctypes.c_void_p

# An X error handler: (display, XErrorEvent*) -> int.
ERROR_HANDLER = ctypes.CFUNCTYPE(_int, _void_p, _void_p)


# The selection and property events the stand-ins send and read.
class XSelectionRequestEvent(ctypes.Structure):
    _fields_ = [("type", _int), ("serial", _ulong), ("send_event", _int), ("display", _void_p),
                ("owner", _ulong), ("requestor", _ulong), ("selection", _ulong), ("target", _ulong),
                ("property", _ulong), ("time", _ulong)]


class XSelectionEvent(ctypes.Structure):
    _fields_ = [("type", _int), ("serial", _ulong), ("send_event", _int), ("display", _void_p),
                ("requestor", _ulong), ("selection", _ulong), ("target", _ulong), ("property", _ulong),
                ("time", _ulong)]


class XPropertyEvent(ctypes.Structure):
    _fields_ = [("type", _int), ("serial", _ulong), ("send_event", _int), ("display", _void_p),
                ("window", _ulong), ("atom", _ulong), ("time", _ulong), ("state", _int)]


class XEvent(ctypes.Union):
    _fields_ = [("type", _int), ("xselectionrequest", XSelectionRequestEvent), ("xselection", XSelectionEvent),
                ("xproperty", XPropertyEvent), ("pad", _long * 24)]

_SIGNATURES = {
    "XOpenDisplay": (_void_p, [ctypes.c_char_p]),
    "XDefaultRootWindow": (_ulong, [_void_p]),
    "XCreateSimpleWindow": (_ulong, [_void_p, _ulong, _int, _int, _uint, _uint, _uint, _ulong, _ulong]),
    "XInternAtom": (_ulong, [_void_p, ctypes.c_char_p, _int]),
    "XChangeProperty": (_int, [_void_p, _ulong, _ulong, _ulong, _int, _int, _void_p, _int]),
    "XGetWindowProperty": (_int, [_void_p, _ulong, _ulong, _long, _long, _int, _ulong,
                                  ctypes.POINTER(_ulong), ctypes.POINTER(_int), ctypes.POINTER(_ulong),
                                  ctypes.POINTER(_ulong), ctypes.POINTER(_void_p)]),
    "XSetSelectionOwner": (_int, [_void_p, _ulong, _ulong, _ulong]),
    "XGetSelectionOwner": (_ulong, [_void_p, _ulong]),
    "XSelectInput": (_int, [_void_p, _ulong, _long]),
    "XConvertSelection": (_int, [_void_p, _ulong, _ulong, _ulong, _ulong, _ulong]),
    "XDeleteProperty": (_int, [_void_p, _ulong, _ulong]),
    "XDestroyWindow": (_int, [_void_p, _ulong]),
    "XGetAtomName": (_void_p, [_void_p, _ulong]),
    "XPending": (_int, [_void_p]),
    "XNextEvent": (_int, [_void_p, _void_p]),
    "XConnectionNumber": (_int, [_void_p]),
    "XFlush": (_int, [_void_p]),
    "XSync": (_int, [_void_p, _int]),
    "XCloseDisplay": (_int, [_void_p]),
    "XFree": (_int, [_void_p]),
    "XStringToKeysym": (_ulong, [ctypes.c_char_p]),
    "XKeysymToKeycode": (ctypes.c_ubyte, [_void_p, _ulong]),
    "XGrabKey": (_int, [_void_p, _int, _uint, _ulong, _int, _int, _int]),
    "XUngrabKey": (_int, [_void_p, _int, _uint, _ulong]),
    "XGrabServer": (_int, [_void_p]),
    "XUngrabServer": (_int, [_void_p]),
    "XSetErrorHandler": (_void_p, [ERROR_HANDLER]),
    "XSendEvent": (_int, [_void_p, _ulong, _int, _long, _void_p]),
}


def load():
    """The X library with every signature above declared."""
    lib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    for name, (restype, argtypes) in _SIGNATURES.items():
        function = getattr(lib, name)
        function.restype, function.argtypes = restype, argtypes
    return lib


def open_display(lib):
    """The default display, or the stand-in ends with a message."""
    display = lib.XOpenDisplay(None)
    if not display:
        sys.exit("no X display")
    return display
