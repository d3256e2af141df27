#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Draws the example pictures in this folder.

    python3 examples/make_examples.py           write them beside this script
    python3 examples/make_examples.py --check   exit 1 if a committed picture differs

pattern.pbm   stripes and a checkerboard (plain PBM)
banner.pbm    the word GRASTER in a small font of our own, scaled up (plain PBM)
gradient.pbm  white to black, dithered by error diffusion (raw PBM)
ball.ppm      a shaded red ball on a chequered floor (raw PPM, colour)
logo.png      a badge with the word GRASTER, its edges and shadow partly
              transparent (PNG with an alpha channel)

The example photograph, photo.jpg, has its own script, make_photo.py: it
takes seconds, and --check runs with every test.

Each picture has its expected stream in tests/golden/NAME.stream, made with
the options in tests/golden/NAME.args when there is one. After changing a
picture, make the stream again with graster and check it by eye (through
graster-decode --png) before committing both.

--check compares a PNG by its header and its pixels, not its bytes: another
build of zlib may pack the same pixels differently.
"""

import math
import pathlib
import struct
import sys
import zlib

HERE = pathlib.Path(__file__).resolve().parent


def plain_pbm(comment, rows):
    """Plain PBM text, one picture row to a line."""
    width = len(rows[0]) if rows else 0
    lines = ["P1", "# " + comment, f"{width} {len(rows)}"]
    lines += ["".join("1" if pixel else "0" for pixel in row) for row in rows]
    return ("\n".join(lines) + "\n").encode("ascii")


def raw_pbm(comment, rows):
    """Raw PBM: eight pixels to a byte, the first in the high bit, rows padded with 0."""
    width = len(rows[0]) if rows else 0
    data = bytearray(f"P4\n# {comment}\n{width} {len(rows)}\n".encode("ascii"))
    for row in rows:
        for start in range(0, width, 8):
            byte = 0
            for bit, pixel in enumerate(row[start:start + 8]):
                byte |= pixel << (7 - bit)
            data.append(byte)
    return bytes(data)


def pattern():
    """64x32: 16 rows of 4-pixel stripes (one record, then repeats), then an
    8x8 checkerboard (a record at each change of square)."""
    rows = [[1 if x % 8 < 4 else 0 for x in range(64)] for _ in range(16)]
    rows += [[1 if (x // 8 + y // 8) % 2 == 0 else 0 for x in range(64)] for y in range(16)]
    return plain_pbm("stripes and a checkerboard, 64x32", rows)


# 5x7 letters, one string of five pixels per row, '#' for black.
FONT = {
    "A": [" ### ", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"],
    "E": ["#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#####"],
    "G": [" ### ", "#   #", "#    ", "# ###", "#   #", "#   #", " ### "],
    "R": ["#### ", "#   #", "#   #", "#### ", "# #  ", "#  # ", "#   #"],
    "S": [" ####", "#    ", "#    ", " ### ", "    #", "    #", "#### "],
    "T": ["#####", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  "],
}


def banner(text="GRASTER", scale=4, margin=6):
    """The text in black on white inside a one-pixel frame. Scaling repeats
    every font row, so most picture rows repeat the row above."""
    glyph_rows = [" ".join(FONT[c][r] for c in text) for r in range(7)]
    inner_width = len(glyph_rows[0]) * scale + 2 * margin
    inner_height = 7 * scale + 2 * margin
    width, height = inner_width + 2, inner_height + 2
    rows = [[0] * width for _ in range(height)]
    for x in range(width):
        rows[0][x] = rows[height - 1][x] = 1
    for y in range(height):
        rows[y][0] = rows[y][width - 1] = 1
    for r, glyph_row in enumerate(glyph_rows):
        for c, mark in enumerate(glyph_row):
            if mark != "#":
                continue
            for dy in range(scale):
                for dx in range(scale):
                    rows[1 + margin + r * scale + dy][1 + margin + c * scale + dx] = 1
    return plain_pbm(f"the word {text}, {width}x{height}", rows)


def gradient(width=640, height=48):
    """White on the left to black on the right, dithered by Floyd-Steinberg
    error diffusion in integers, so every run gives the same pixels. Its
    rows all differ: one record per row, wider than one literal code."""
    levels = [255 - 255 * x // (width - 1) for x in range(width)]
    error = [0] * (width + 2)
    rows = []
    for _ in range(height):
        next_error = [0] * (width + 2)
        row = []
        for x in range(width):
            value = levels[x] + error[x + 1] // 16
            black = value < 128
            row.append(1 if black else 0)
            e = value - (0 if black else 255)
            error[x + 2] += 7 * e
            next_error[x] += 3 * e
            next_error[x + 1] += 5 * e
            next_error[x + 2] += e
        rows.append(row)
        error = next_error
    return raw_pbm(f"white to black, dithered, {width}x{height}", rows)


def ball(width=200, height=150):
    """A red ball lit from the upper left, on a chequered floor that fades
    into the distance, with its shadow: colour, smooth shading and hard
    edges in one small picture."""
    cx, cy, r = 100.0, 68.0, 46.0
    horizon, shadow_y = 58, 118.0
    data = bytearray(f"P6\n# a shaded red ball on a chequered floor, {width}x{height}\n{width} {height}\n255\n".encode())
    light = (-0.5, -0.6, 0.62)
    norm = math.sqrt(sum(c * c for c in light))
    light = tuple(c / norm for c in light)
    for y in range(height):
        for x in range(width):
            if y < horizon:
                t = y / horizon
                colour = (150 + 80 * t, 180 + 60 * t, 230 + 15 * t)
            else:
                # The floor: squares in perspective, melting into their
                # mean grey where they would be finer than a pixel, and
                # darker in the ball's shadow.
                depth = 34.0 / (y - horizon + 6)
                u, v = (x - width / 2) * depth, depth * 40
                square = (math.floor(u / 8) + math.floor(v / 4)) % 2
                far = min(depth / 3, 1.0)
                base = (225 if square else 90) * (1 - far) + 157 * far
                shadow = math.hypot((x - cx - 8) / 50, (y - shadow_y) / 9)
                dim = 0.4 + 0.6 * shadow if shadow < 1 else 1.0
                colour = (base * dim, base * dim * 0.95, base * dim * 0.85)
            dx, dy = (x + 0.5 - cx) / r, (y + 0.5 - cy) / r
            d2 = dx * dx + dy * dy
            if d2 < 1:
                dz = math.sqrt(1 - d2)
                diffuse = max(dx * light[0] + dy * light[1] + dz * light[2], 0.0)
                highlight = max(2 * diffuse * dz - light[2], 0.0) ** 24
                shade = 0.12 + 0.88 * diffuse
                colour = (min(215 * shade + 255 * highlight, 255), min(30 * shade + 255 * highlight, 255),
                          min(38 * shade + 255 * highlight, 255))
            data += bytes(int(c + 0.5) for c in colour)
    return bytes(data)


def png(width, height, rgba_rows):
    """An 8-bit RGBA PNG: one IDAT, no filter on any row."""

    def chunk(kind, payload):
        return struct.pack(">I", len(payload)) + kind + payload + struct.pack(">I", zlib.crc32(kind + payload))

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    raw = b"".join(b"\0" + bytes(row) for row in rgba_rows)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def png_content(data):
    """A PNG's chunks with its image data unpacked, to compare two PNGs by
    what they show."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    chunks, image, at = [], b"", 8
    while at + 8 <= len(data):
        (length,) = struct.unpack(">I", data[at:at + 4])
        kind, payload = data[at + 4:at + 8], data[at + 8:at + 8 + length]
        if kind == b"IDAT":
            image += payload
        else:
            chunks.append((kind, payload))
        at += 12 + length
    try:
        return chunks, zlib.decompress(image)
    except zlib.error:
        return None


def logo(text="GRASTER", scale=4):
    """A rounded badge, teal shading to deep blue, with a pale rim and the
    word in white, on a transparent ground; its soft shadow is black at
    partial opacity and its edges are anti-aliased, so the background
    (--background) shows through in grey."""
    glyph_rows = [" ".join(FONT[c][r] for c in text) for r in range(7)]
    text_width, text_height = len(glyph_rows[0]) * scale, 7 * scale
    badge_width, badge_height, radius = text_width + 40, text_height + 36, 18.0
    margin, shadow_offset = 4, 6
    width = badge_width + 2 * margin + shadow_offset
    height = badge_height + 2 * margin + shadow_offset

    def rounded_box_distance(x, y, left, top):
        """Signed distance from the badge's edge, negative inside."""
        qx = abs(x - (left + badge_width / 2)) - (badge_width / 2 - radius)
        qy = abs(y - (top + badge_height / 2)) - (badge_height / 2 - radius)
        outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
        return outside + min(max(qx, qy), 0.0) - radius

    rows = []
    for y in range(height):
        row = bytearray()
        for x in range(width):
            px, py = x + 0.5, y + 0.5
            d = rounded_box_distance(px, py, margin, margin)
            cover = min(max(0.5 - d, 0.0), 1.0)
            shadow_d = rounded_box_distance(px - shadow_offset, py - shadow_offset, margin, margin)
            shadow = 0.45 * min(max(0.5 - shadow_d / 4, 0.0), 1.0)
            t = (py - margin) / badge_height
            colour = (20 + 10 * t, 150 - 110 * t, 160 - 40 * t)
            if -4 < d <= 0:
                colour = (200, 230, 235)  # the rim
            gx, gy = int(px - margin - 20), int(py - margin - 18)
            if 0 <= gx < text_width and 0 <= gy < text_height and glyph_rows[gy // scale][gx // scale] == "#":
                colour = (255, 255, 255)
            # The badge over its shadow, both over nothing.
            alpha = cover + shadow * (1 - cover)
            if alpha <= 0:
                row += b"\0\0\0\0"
                continue
            row += bytes(int(c * cover / alpha + 0.5) for c in colour) + bytes([int(alpha * 255 + 0.5)])
        rows.append(row)
    return png(width, height, rows)


PICTURES = {
    "pattern.pbm": pattern,
    "banner.pbm": banner,
    "gradient.pbm": gradient,
    "ball.ppm": ball,
    "logo.png": logo,
}


def main(argv):
    check = argv[1:] == ["--check"]
    if argv[1:] and not check:
        print(__doc__, file=sys.stderr)
        return 2
    differ = []
    for name, draw in PICTURES.items():
        path = HERE / name
        picture = draw()
        if check:
            committed = path.read_bytes() if path.exists() else None
            same = committed == picture or (
                name.endswith(".png") and committed is not None and png_content(committed) == png_content(picture))
            if not same:
                differ.append(name)
        else:
            path.write_bytes(picture)
    for name in differ:
        print(f"make_examples.py: {name} is not what the script draws", file=sys.stderr)
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
