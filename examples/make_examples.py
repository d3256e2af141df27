#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Draws the example pictures in this folder.

    python3 examples/make_examples.py           write them beside this script
    python3 examples/make_examples.py --check   exit 1 if a committed picture differs

pattern.pbm   stripes and a checkerboard (plain PBM)
banner.pbm    the word GRASTER in a small font of our own, scaled up (plain PBM)
gradient.pbm  white to black, dithered by error diffusion (raw PBM)

Each picture has its expected stream in tests/golden/NAME.stream. After
changing a picture, make the stream again with graster and check it by eye
before committing both.
"""

import pathlib
import sys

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


PICTURES = {"pattern.pbm": pattern, "banner.pbm": banner, "gradient.pbm": gradient}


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
            if not path.exists() or path.read_bytes() != picture:
                differ.append(name)
        else:
            path.write_bytes(picture)
    for name in differ:
        print(f"make_examples.py: {name} is not what the script draws", file=sys.stderr)
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
