#!/usr/bin/env python3
"""Draws the PNG sprites the scenes name (content/sprites/*.png) in code: small flat pictures,
antialiased by supersampling. Standard library only.

    python3 tools/build_sprites.py

The output is committed; rerun this after changing a picture."""
import os
import struct
import zlib

from scenegen import CONTENT

SUPER = 4  # samples per pixel along each axis


def write_png(path, width, height, pixels):
    """Writes RGBA rows (top to bottom, 0..255 tuples) as an 8-bit PNG."""
    raw = b"".join(b"\0" + bytes(c for px in row for c in px) for row in pixels)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
           chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
    full = os.path.join(CONTENT, "sprites", path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "wb") as f:
        f.write(png)
    print("wrote", os.path.relpath(full, os.path.join(CONTENT, "..")))


def rounded_box(x, y, w, h, r):
    """Signed distance from (x, y) to a box of w x h centred at the origin with corner radius r."""
    qx, qy = abs(x) - (w / 2 - r), abs(y) - (h / 2 - r)
    outside = (max(qx, 0) ** 2 + max(qy, 0) ** 2) ** 0.5
    return outside + min(max(qx, qy), 0) - r


def arrow_back(x, y):
    """Whether (x, y), in units of the picture's height from its centre (y down), lies on a
    reversing arrow: a shaft with a head pointing down, towards the driver."""
    if abs(x) < 0.07 and -0.28 < y < 0.08:
        return True
    return 0.02 <= y <= 0.30 and abs(x) <= (0.30 - y) * 0.9


def reverse_button(fill, edge, mark, width=128, height=80):
    """The reverse button's face: a rounded plate with an outline and a downward arrow on its left."""
    rows = []
    for py in range(height):
        row = []
        for px in range(width):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SUPER):
                for sx in range(SUPER):
                    x = (px + (sx + 0.5) / SUPER) - width / 2
                    y = (py + (sy + 0.5) / SUPER) - height / 2
                    d = rounded_box(x, y, width - 2, height - 2, 18)
                    if d > 0:
                        continue
                    color = edge if d > -4 else fill
                    if arrow_back((x + width * 0.28) / height, y / height):
                        color = mark
                    for i in range(3):
                        acc[i] += color[i] * color[3]
                    acc[3] += color[3]
            n = SUPER * SUPER
            # PNG colours are straight, not premultiplied: the covered samples' colour, weighted by alpha.
            if acc[3] == 0:
                row.append((0, 0, 0, 0))
                continue
            row.append(tuple(round(255 * acc[i] / acc[3]) for i in range(3)) + (round(255 * acc[3] / n),))
        rows.append(row)
    return width, height, rows


def main():
    # Off: a dark plate like the other driving buttons; on: lit orange with a white rim.
    off = reverse_button(fill=(0.25, 0.27, 0.30, 0.9), edge=(0.45, 0.47, 0.50, 0.95), mark=(0.85, 0.86, 0.88, 1))
    on = reverse_button(fill=(0.95, 0.55, 0.10, 0.95), edge=(1, 1, 1, 1), mark=(1, 1, 1, 1))
    write_png("reverse_off.png", *off)
    write_png("reverse_on.png", *on)


if __name__ == "__main__":
    main()
