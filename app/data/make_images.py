#!/usr/bin/env python3
"""Draws the application's images as PNG files into this folder.

Run it again after changing a drawing; the PNG files it writes are kept in
the repository beside it. Only the standard library is used: each picture
is a function that says, for a point, which colour covers it, sampled 4 x 4
times per pixel for smooth edges.

    python3 app/data/make_images.py
"""

import math
import os
import struct
import zlib

SAMPLES = 4  # per pixel side

TRANSPARENT = (0, 0, 0, 0)
BLUE = (32, 96, 176, 255)
DARK_BLUE = (20, 56, 112, 255)
WHITE = (255, 255, 255, 255)
GREEN = (40, 150, 70, 255)
RED = (200, 50, 40, 255)
BLACK = (0, 0, 0, 255)


def write_png(path, width, height, pixels):
    """pixels: rows of (r, g, b, a) tuples, top row first."""
    raw = bytearray()
    for row in pixels:
        raw.append(0)  # no filter
        for r, g, b, a in row:
            raw += bytes((r, g, b, a))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)  # 8-bit RGBA
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", header))
        out.write(chunk(b"IDAT", zlib.compress(bytes(raw), 9)))
        out.write(chunk(b"IEND", b""))


def render(width, height, colour_at):
    """colour_at(x, y) -> (r, g, b, a) for a point in pixel units."""
    rows = []
    step = 1.0 / SAMPLES
    for py in range(height):
        row = []
        for px in range(width):
            total = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    r, g, b, a = colour_at(px + (sx + 0.5) * step, py + (sy + 0.5) * step)
                    weight = a / 255.0
                    total[0] += r * weight
                    total[1] += g * weight
                    total[2] += b * weight
                    total[3] += weight
            count = SAMPLES * SAMPLES
            alpha = total[3] / count
            if alpha == 0:
                row.append(TRANSPARENT)
                continue
            row.append(tuple(int(round(c / total[3])) for c in total[:3]) + (int(round(alpha * 255)),))
        rows.append(row)
    return rows


def in_rounded_rect(x, y, left, top, right, bottom, radius):
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2 and left <= x <= right and top <= y <= bottom


def in_triangle(x, y, a, b, c):
    def side(p, q):
        return (q[0] - p[0]) * (y - p[1]) - (q[1] - p[1]) * (x - p[0])

    d1, d2, d3 = side(a, b), side(b, c), side(c, a)
    negative = d1 < 0 or d2 < 0 or d3 < 0
    positive = d1 > 0 or d2 > 0 or d3 > 0
    return not (negative and positive)


def in_circle(x, y, cx, cy, radius):
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def in_arc(x, y, cx, cy, radius, thickness, start, end):
    """A ring piece between the angles start and end (degrees, 0 pointing up, clockwise)."""
    distance = math.hypot(x - cx, y - cy)
    if abs(distance - radius) > thickness / 2:
        return False
    angle = math.degrees(math.atan2(x - cx, cy - y))
    return start <= angle <= end


def logo(x, y):
    """A display with the waves of a wireless picture, on a blue badge."""
    if not in_rounded_rect(x, y, 1, 1, 199, 63, 12):
        return TRANSPARENT
    # The display: a white frame with a blue screen, on a stand.
    if in_rounded_rect(x, y, 20, 12, 84, 48, 4):
        return DARK_BLUE if in_rounded_rect(x, y, 24, 16, 80, 44, 2) else WHITE
    if 46 <= x <= 58 and 48 <= y <= 54 or 38 <= x <= 66 and 54 <= y <= 57:
        return WHITE
    # The waves, leaving the display towards the receiver on the right.
    for radius in (14, 26, 38):
        if in_arc(x, y, 96, 44, radius, 5, 20, 80):
            return WHITE
    if in_circle(x, y, 96, 44, 4):
        return WHITE
    # The receiver: a flat box.
    if in_rounded_rect(x, y, 146, 30, 186, 44, 3):
        return WHITE
    if in_circle(x, y, 178, 37, 2.2):
        return GREEN
    return BLUE


def play(x, y):
    """A green disc with a white triangle pointing right."""
    if not in_circle(x, y, 24, 24, 22):
        return TRANSPARENT
    if in_triangle(x, y, (18, 13), (36, 24), (18, 35)):
        return WHITE
    return GREEN


def pause(x, y):
    """A red disc with two white bars: what the play button shows while playing."""
    if not in_circle(x, y, 24, 24, 22):
        return TRANSPARENT
    if in_rounded_rect(x, y, 15, 13, 21, 35, 1.5) or in_rounded_rect(x, y, 27, 13, 33, 35, 1.5):
        return WHITE
    return RED


def mark(x, y):
    """The mark of a chosen menu item: a small triangle pointing right."""
    return BLACK if in_triangle(x, y, (5, 3), (12, 8), (5, 13)) else TRANSPARENT


IMAGES = {
    "Company_Logo.png": (200, 64, logo),
    "MAC_PLAY.png": (48, 48, play),
    "MAC_STOP-X.png": (48, 48, pause),
    "NSRightFacingTriangleTemplate.png": (16, 16, mark),
}


def main():
    folder = os.path.dirname(os.path.abspath(__file__))
    for name, (width, height, drawing) in IMAGES.items():
        write_png(os.path.join(folder, name), width, height, render(width, height, drawing))
        print("wrote", name)


if __name__ == "__main__":
    main()
