"""Frames of one program's window as the X server shows them, taken from the moment it maps:
what a user sees while the window comes up. Used by the end-to-end tests and the start-up
benchmark; the desktop behind is given a pattern (`PATTERN`) so that a window not yet painted
shows it through."""
import array
import ctypes
import select
import struct
import time
import zlib

import xlib

MAP_NOTIFY = 19
SUBSTRUCTURE_NOTIFY_MASK = 1 << 19
Z_PIXMAP = 2
ALL_PLANES = (1 << 64) - 1

# The desktop behind: a 4 x 4 check of two colours no page of ours uses, which show where the
# window is unpainted.
PATTERN_PIXELS = (0xFF0000, 0x00FF00)
_PATTERN_BITS = bytes([0x03, 0x03, 0x0C, 0x0C])

# A channel this bright counts towards near-white.
_BRIGHT = bytes(1 if value >= 0xE0 else 0 for value in range(256))


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


class XMapEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("event", ctypes.c_ulong), ("window", ctypes.c_ulong),
                ("override_redirect", ctypes.c_int)]


class Frame:
    """One capture: `ms` on CLOCK_MONOTONIC, the pixels as 0xRRGGBB, row by row."""

    def __init__(self, ms, width, height, bgrx):
        self.ms, self.width, self.height = ms, width, height
        bgrx[3::4] = bytes(len(bgrx) // 4)  # the pad byte: whatever the server left there
        self._bgrx = bgrx
        self.pixels = array.array("I")
        self.pixels.frombytes(bytes(bgrx))

    def fraction(self, *colours):
        """The share of pixels that are exactly one of the colours (0xRRGGBB)."""
        return sum(self.pixels.count(colour) for colour in colours) / max(1, len(self.pixels))

    def see_through(self):
        """The share of pixels where the desktop's pattern shows through."""
        return self.fraction(*PATTERN_PIXELS)

    def near_white(self):
        """The share of pixels whose three channels are all at least 0xE0."""
        bright = array.array("I")
        bright.frombytes(self._bgrx.translate(_BRIGHT))
        return bright.count(0x010101) / max(1, len(bright))

    def sample(self, step=7):
        return self.pixels[::step]

    def write_png(self, path):
        rgb = bytearray(self.width * self.height * 3)
        rgb[0::3], rgb[1::3], rgb[2::3] = self._bgrx[2::4], self._bgrx[1::4], self._bgrx[0::4]
        stride = self.width * 3
        rows = b"".join(b"\0" + rgb[y * stride:(y + 1) * stride] for y in range(self.height))

        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)
        path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 1))
                         + chunk(b"IEND", b""))


class WindowFrames:
    """Watches the root for windows mapping; start it before the program it is to see."""

    def __init__(self):
        self.lib = xlib.load()
        lib = self.lib
        lib.XGetImage.restype = ctypes.POINTER(XImage)
        lib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                  ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        lib.XDestroyImage.argtypes = [ctypes.POINTER(XImage)]
        lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        lib.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                   ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p),
                                   ctypes.POINTER(ctypes.c_uint)]
        lib.XGetGeometry.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong)] + [
            ctypes.POINTER(ctypes.c_int)] * 2 + [ctypes.POINTER(ctypes.c_uint)] * 4
        # A window that goes away between two requests is not the end of the watcher.
        self._ignore = xlib.ERROR_HANDLER(lambda display, event: 0)
        lib.XSetErrorHandler(self._ignore)
        self.display = xlib.open_display(lib)
        self.root = lib.XDefaultRootWindow(self.display)
        self.pid_atom = lib.XInternAtom(self.display, b"_NET_WM_PID", 0)
        lib.XSelectInput(self.display, self.root, SUBSTRUCTURE_NOTIFY_MASK)
        lib.XSync(self.display, 0)

    def pattern_desktop(self):
        """Gives the root the pattern, until `plain_desktop`: the server keeps it past this connection."""
        lib = self.lib
        lib.XCreatePixmapFromBitmapData.restype = ctypes.c_ulong
        lib.XCreatePixmapFromBitmapData.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_char_p, ctypes.c_uint,
                                                    ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_uint]
        lib.XDefaultDepth.argtypes = [ctypes.c_void_p, ctypes.c_int]
        lib.XSetWindowBackgroundPixmap.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong]
        lib.XClearWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        lib.XFreePixmap.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        depth = lib.XDefaultDepth(self.display, 0)
        tile = lib.XCreatePixmapFromBitmapData(self.display, self.root, _PATTERN_BITS, 4, 4, *PATTERN_PIXELS, depth)
        lib.XSetWindowBackgroundPixmap(self.display, self.root, tile)
        lib.XFreePixmap(self.display, tile)
        lib.XClearWindow(self.display, self.root)
        lib.XSync(self.display, 0)

    def plain_desktop(self):
        """The root's default background again."""
        self.lib.XSetWindowBackgroundPixmap(self.display, self.root, 0)
        self.lib.XClearWindow(self.display, self.root)
        self.lib.XSync(self.display, 0)

    def _pid_of(self, window):
        kind, form, count, after = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong()
        data = ctypes.c_void_p()
        self.lib.XGetWindowProperty(self.display, window, self.pid_atom, 0, 1, 0, xlib.XA_CARDINAL,
                                    ctypes.byref(kind), ctypes.byref(form), ctypes.byref(count),
                                    ctypes.byref(after), ctypes.byref(data))
        if not data:
            return None
        pid = ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[0] if count.value else None
        self.lib.XFree(data)
        return pid

    def _children(self, window):
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children, count = ctypes.c_void_p(), ctypes.c_uint()
        if not self.lib.XQueryTree(self.display, window, ctypes.byref(root), ctypes.byref(parent),
                                   ctypes.byref(children), ctypes.byref(count)):
            return []
        found = list(ctypes.cast(children, ctypes.POINTER(ctypes.c_ulong))[:count.value]) if children else []
        if children:
            self.lib.XFree(children)
        return found

    def _client_in(self, window, pid, depth=3):
        if self._pid_of(window) == pid:
            return window
        if depth == 0:
            return None
        for child in self._children(window):
            if client := self._client_in(child, pid, depth - 1):
                return client
        return None

    def size(self, window):
        root, x, y = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_int()
        width, height, border, depth = ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint()
        self.lib.XGetGeometry(self.display, window, ctypes.byref(root), ctypes.byref(x), ctypes.byref(y),
                              ctypes.byref(width), ctypes.byref(height), ctypes.byref(border), ctypes.byref(depth))
        return width.value, height.value

    def wait_for_map(self, pid, timeout=30.0):
        """Waits until a window of the process becomes viewable (its window manager's frame maps);
        answers the program's own window and the time, ms on CLOCK_MONOTONIC."""
        event = (ctypes.c_long * 24)()
        deadline = time.monotonic() + timeout
        fd = self.lib.XConnectionNumber(self.display)
        while True:
            while self.lib.XPending(self.display):
                self.lib.XNextEvent(self.display, ctypes.byref(event))
                now = time.monotonic() * 1000
                mapped = ctypes.cast(event, ctypes.POINTER(XMapEvent))[0]
                if mapped.type != MAP_NOTIFY or mapped.event != self.root:
                    continue
                client = self._client_in(mapped.window, pid)
                if client and min(self.size(client)) >= 100:
                    return client, now
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError(f"no window of process {pid} mapped")
            select.select([fd], [], [], left)

    def capture(self, window):
        """The window's pixels as the screen shows them now, or None when it cannot be read."""
        width, height = self.size(window)
        image = self.lib.XGetImage(self.display, window, 0, 0, width, height, ALL_PLANES, Z_PIXMAP)
        now = time.monotonic() * 1000
        if not image:
            return None
        try:
            got = image.contents
            if got.bits_per_pixel != 32 or got.byte_order != 0:
                raise RuntimeError("frames are read from 32-bit little-endian images only")
            raw = ctypes.string_at(got.data, got.bytes_per_line * got.height)
            if got.bytes_per_line != got.width * 4:
                raw = b"".join(raw[y * got.bytes_per_line:y * got.bytes_per_line + got.width * 4]
                               for y in range(got.height))
            return Frame(now, got.width, got.height, bytearray(raw))
        finally:
            self.lib.XDestroyImage(image)

    def close(self):
        self.lib.XCloseDisplay(self.display)
