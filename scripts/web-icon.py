#!/usr/bin/env python3
"""Paints the page's icons (a 3 x 3 board with one line through every cell) as PNG files
OUTDIR/quillmarch-SIZE.png, for trees that have no icon tool of their own."""
import math
import struct
import sys
import zlib

BOARD = (20, 26, 41)
CELL = (237, 237, 245)
LINE = (51, 115, 230)
PATH = [(0, 0), (1, 0), (2, 0), (2, 1), (1, 1), (0, 1), (0, 2), (1, 2), (2, 2)]


def centre(i):
    return 0.2 + 0.3 * i


def seg_dist(x, y, a, b):
    ax, ay, bx, by = centre(a[0]), centre(a[1]), centre(b[0]), centre(b[1])
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(x - (ax + t * dx), y - (ay + t * dy))


def sample(x, y):
    r = 0.18
    cx, cy = min(max(x, 0.02 + r), 0.98 - r), min(max(y, 0.02 + r), 0.98 - r)
    if not (0.02 <= x <= 0.98 and 0.02 <= y <= 0.98) or math.hypot(x - cx, y - cy) > r:
        return (0, 0, 0, 0)
    if min(seg_dist(x, y, a, b) for a, b in zip(PATH, PATH[1:])) < 0.055:
        return LINE + (255,)
    for i in range(3):
        for j in range(3):
            if abs(x - centre(i)) < 0.13 and abs(y - centre(j)) < 0.13:
                return CELL + (255,)
    return BOARD + (255,)


def png(size):
    rows = bytearray()
    for py in range(size):
        rows.append(0)
        for px in range(size):
            rows.extend(sample((px + 0.5) / size, (py + 0.5) / size))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    head = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", head) + chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b"")


if __name__ == "__main__":
    out = sys.argv[1]
    for s in sys.argv[2:]:
        with open(f"{out}/quillmarch-{s}.png", "wb") as f:
            f.write(png(int(s)))
