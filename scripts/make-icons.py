#!/usr/bin/env python3
"""Draws the program's two pictures and writes them as PNG files.

icons/icon.png: the glyph, 512 x 512 RGBA: two overlapping rounded squares
(outlines) above a bar, in one mauve colour on a transparent ground, with
anti-aliased edges.
icons/tray.png: the status-bar picture, the same drawing at 32 x 32 where every
pixel is either fully transparent or fully opaque mauve.

Only the standard library is used, so the pictures can be remade anywhere:
    python3 scripts/make-icons.py
"""
import math
import pathlib
import struct
import zlib

MAUVE = (192, 143, 176)
ROOT = pathlib.Path(__file__).resolve().parent.parent


def rounded_box_distance(px, py, cx, cy, half, radius):
    """Signed distance from a point to a rounded square (negative inside)."""
    qx = abs(px - cx) - (half - radius)
    qy = abs(py - cy) - (half - radius)
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    inside = min(max(qx, qy), 0.0)
    return outside + inside - radius


def bar_distance(px, py, x0, x1, y0, y1, radius):
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    hx, hy = (x1 - x0) / 2, (y1 - y0) / 2
    qx = abs(px - cx) - (hx - radius)
    qy = abs(py - cy) - (hy - radius)
    return math.hypot(max(qx, 0.0), max(qy, 0.0)) + min(max(qx, qy), 0.0) - radius


def coverage(size, x, y):
    """How much of the drawing covers the pixel centre (x, y), 0 to 1, in units of 512."""
    scale = 512.0 / size
    px, py = (x + 0.5) * scale, (y + 0.5) * scale
    stroke = 34.0
    d_back = abs(rounded_box_distance(px, py, 214, 190, 120, 44)) - stroke / 2
    d_front = abs(rounded_box_distance(px, py, 298, 262, 120, 44)) - stroke / 2
    d_bar = bar_distance(px, py, 112, 400, 420, 456, 18)
    d = min(d_back, d_front, d_bar) / scale  # back to pixels of this size
    return min(max(0.5 - d, 0.0), 1.0)


def draw(size, hard_edges):
    rows = []
    for y in range(size):
        row = bytearray([0])  # filter type: none
        for x in range(size):
            a = coverage(size, x, y)
            alpha = (255 if a >= 0.5 else 0) if hard_edges else round(a * 255)
            row += bytes(MAUVE + (alpha,)) if alpha else b"\0\0\0\0"
        rows.append(bytes(row))
    return b"".join(rows)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png(size, pixels):
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA, not interlaced
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(pixels, 9)) + chunk(b"IEND", b""))


def main():
    out = ROOT / "icons"
    out.mkdir(exist_ok=True)
    for name, size, hard in (("icon.png", 512, False), ("tray.png", 32, True)):
        data = png(size, draw(size, hard))
        (out / name).write_bytes(data)
        print(f"{name}: {size} x {size}, {len(data)} bytes")


if __name__ == "__main__":
    main()
