#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Draws the two grey pictures whose golden streams pin the default's look
at text and tone, as raw PGM so that every build reads them (the 32-bit and
Windows builds too):

  tests/golden/screenshot.pgm   320 x 200: bars of anti-aliased words in the
                                fonts and colour schemes of a screen (dark
                                on light, light on dark, grey on grey)
  tests/golden/mixed.pgm        320 x 240: the example photograph in a
                                window, with a caption under it and a
                                column of words beside it

Run from the top folder; needs python3-pil and fonts-dejavu-core. The words
and fonts come from bench/make_screens.py, so the pictures are the kind the
legibility benchmark reads."""
import os
import random
import sys

from PIL import Image, ImageDraw, ImageFont

sys.path.insert(0, "bench")
from make_screens import fonts, line_of_words, screen  # noqa: E402


def write_pgm(path, image):
    grey = image.convert("L")
    with open(path, "wb") as file:
        file.write(b"P5\n%d %d\n255\n" % grey.size)
        file.write(grey.tobytes())


def main():
    font_paths = fonts()
    rng = random.Random(2)
    image, _ = screen(1, 320, 200, rng, font_paths)
    write_pgm("tests/golden/screenshot.pgm", image)

    mixed = Image.new("RGB", (320, 240), (255, 255, 255))
    draw = ImageDraw.Draw(mixed)
    photo = Image.open("examples/photo.jpg").convert("RGB").resize((192, 144), Image.LANCZOS)
    mixed.paste(photo, (8, 8))
    sans = [p for p in font_paths if "Sans" in p] or font_paths
    words = []
    for k in range(2):
        line_of_words(draw, rng, ImageFont.truetype(sans[0], 12), 8, 158 + 15 * k, 200, (60, 60, 60), words)
    for k in range(14):
        line_of_words(draw, rng, ImageFont.truetype(font_paths[k % len(font_paths)], 12), 208, 8 + 16 * k, 316,
                      (0, 0, 0), words)
    for k in range(3):
        line_of_words(draw, rng, ImageFont.truetype(sans[0], 13), 8, 192 + 16 * k, 200, (0, 0, 0), words)
    write_pgm("tests/golden/mixed.pgm", mixed)


if __name__ == "__main__":
    os.chdir(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
    main()
