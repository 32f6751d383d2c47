#!/usr/bin/env python3
"""Writes QVCam/data/invalid_camera.bmp, the picture shown while no camera
delivers: a dark frame with a grey camera outline struck through in red.
32-bit BMP (B, G, R, A), bottom-up rows. Run from the repository's root."""
import struct
import sys

WIDTH, HEIGHT = 160, 120
BACKGROUND = (0x20, 0x20, 0x20)
OUTLINE = (0xA0, 0xA0, 0xA0)
STRIKE = (0x20, 0x20, 0xD0)  # B, G, R: red


def pixel(x, y):
    body = 40 <= x < 112 and 36 <= y < 84
    lens = 112 <= x < 128 and 48 <= y < 72
    inside_body = 43 <= x < 109 and 39 <= y < 81
    inside_lens = 115 <= x < 125 and 51 <= y < 69
    if abs((x - 24) * HEIGHT // WIDTH - (y - 8)) <= 2 and 24 <= x < 136:
        return STRIKE
    if (body and not inside_body) or (lens and not inside_lens):
        return OUTLINE
    return BACKGROUND


def main(path):
    rows = bytearray()
    for y in reversed(range(HEIGHT)):  # bottom-up
        for x in range(WIDTH):
            rows += bytes(pixel(x, y)) + b"\xff"
    header_bytes = 14 + 40
    file_header = struct.pack("<2sIHHI", b"BM", header_bytes + len(rows), 0, 0, header_bytes)
    info_header = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 32, 0, len(rows), 2835, 2835, 0, 0)
    with open(path, "wb") as out:
        out.write(file_header + info_header + rows)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "QVCam/data/invalid_camera.bmp")
