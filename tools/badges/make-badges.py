#!/usr/bin/env python3
"""Draws the module's badge icons and writes them as .ico files.

    tools/badges/make-badges.py [OUTDIR]     (default: galvex/res)

VideoBadge20.ico / VideoBadge40.ico: a video camera; GifBadge20.ico /
GifBadge40.ico: the letters GIF.  Each badge is a rounded plate with a dark
fill and a white rim, so that it reads on light and on dark thumbnails; the
pixels around the plate are transparent (AND mask set, colour black).  The
40 x 40 icons are the 20 x 20 drawings at twice the size.  Images are 24-bit
DIBs with a 1-bit mask, which every version of the platform draws.

The .ico files are kept in the repository; run this again only to change the
drawings.
"""
import os
import struct
import sys

WHITE = (255, 255, 255)
VIDEO_FILL = (28, 28, 28)
GIF_FILL = (92, 28, 128)

# 4 x 7 letters (I is 3 wide).
LETTERS = {
    "G": [".###", "#...", "#...", "#.##", "#..#", "#..#", ".###"],
    "I": ["###", ".#.", ".#.", ".#.", ".#.", ".#.", "###"],
    "F": ["####", "#...", "#...", "###.", "#...", "#...", "#..."],
}


def plate(px, x0, y0, x1, y1, fill):
    """A plate from (x0, y0) to (x1, y1) inclusive: white rim, rounded corners."""
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            corner = (x in (x0, x1)) and (y in (y0, y1))
            if corner:
                continue
            rim = x in (x0, x1) or y in (y0, y1)
            inner_corner = (x in (x0 + 1, x1 - 1)) and (y in (y0 + 1, y1 - 1))
            px[y][x] = WHITE if rim or inner_corner else fill


def video_badge():
    px = [[None] * 20 for _ in range(20)]
    plate(px, 1, 5, 18, 18, VIDEO_FILL)
    # The camera's body ...
    for y in range(9, 15):
        for x in range(4, 12):
            px[y][x] = WHITE
    # ... and its lens hood, opening to the right.
    for x, (top, bottom) in zip(range(12, 16), [(11, 12), (10, 13), (9, 14), (9, 14)]):
        for y in range(top, bottom + 1):
            px[y][x] = WHITE
    return px


def gif_badge():
    px = [[None] * 20 for _ in range(20)]
    plate(px, 1, 7, 18, 18, GIF_FILL)
    x = 3
    for letter in "GIF":
        rows = LETTERS[letter]
        for dy, row in enumerate(rows):
            for dx, c in enumerate(row):
                if c == "#":
                    px[9 + dy][x + dx] = WHITE
        x += len(rows[0]) + 1
    return px


def scaled(px, k):
    n = len(px) * k
    return [[px[y // k][x // k] for x in range(n)] for y in range(n)]


def ico(px):
    """One-image .ico file: 24-bit colour, 1-bit AND mask, rows bottom-up."""
    n = len(px)
    xor_row = (n * 3 + 3) // 4 * 4
    and_row = (n + 31) // 32 * 4
    xor = bytearray()
    mask = bytearray()
    for y in reversed(range(n)):
        row = bytearray()
        bits = bytearray(and_row)
        for x in range(n):
            c = px[y][x]
            if c is None:
                row += b"\0\0\0"
                bits[x // 8] |= 0x80 >> (x % 8)
            else:
                row += bytes((c[2], c[1], c[0]))
        row += b"\0" * (xor_row - len(row))
        xor += row
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, n, 2 * n, 1, 24, 0, len(xor) + len(mask), 0, 0, 0, 0)
    image = header + bytes(xor) + bytes(mask)
    entry = struct.pack("<BBBBHHII", n, n, 0, 0, 1, 24, len(image), 6 + 16)
    return struct.pack("<HHH", 0, 1, 1) + entry + image


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..", "galvex", "res")
    os.makedirs(out, exist_ok=True)
    for name, px in (("VideoBadge", video_badge()), ("GifBadge", gif_badge())):
        for k in (1, 2):
            path = os.path.join(out, "%s%d.ico" % (name, 20 * k))
            with open(path, "wb") as f:
                f.write(ico(scaled(px, k)))
            print(path)


if __name__ == "__main__":
    main()
