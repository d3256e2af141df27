#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""make_pages.py OUTDIR: writes the document pages of the legibility
benchmark as PostScript, OUTDIR/page-N.ps, with the words set on each in
OUTDIR/page-N.words: a heading and paragraphs of justified-left text in the
standard Times, Helvetica and Courier faces at 9 to 12 points, as a
rendered PDF page has them. Ghostscript turns each into a grey page at 100
dpi, anti-aliased:

    gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pnggray -r100 \\
       -dTextAlphaBits=4 -dGraphicsAlphaBits=4 -sOutputFile=page-1.png page-1.ps
"""
import os
import random
import sys

from make_screens import WORDS

FACES = [("Times-Roman", 0.45), ("Helvetica", 0.5), ("Courier", 0.6)]


def page(rng):
    lines = ["%!PS", "/Helvetica-Bold findfont 16 scalefont setfont", "72 740 moveto"]
    words = []
    heading = [rng.choice(WORDS) for _ in range(4)]
    words += heading
    lines.append("(%s) show" % " ".join(w.capitalize() for w in heading))
    y = 710
    while y > 80:
        face, width_per_point = rng.choice(FACES)
        size = rng.choice([9, 10, 10, 11, 12])
        lines.append("/%s findfont %d scalefont setfont" % (face, size))
        for _ in range(rng.randint(3, 7)):
            if y <= 80:
                break
            text = []
            length = 0.0
            while True:
                word = rng.choice(WORDS)
                advance = (len(word) + 1) * size * width_per_point
                if length + advance > 468:
                    break
                text.append(word)
                length += advance
            words += text
            lines.append("72 %d moveto (%s) show" % (y, " ".join(text)))
            y -= int(size * 1.35)
        y -= size
    lines.append("showpage")
    return "\n".join(lines) + "\n", words


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_pages.py OUTDIR")
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    rng = random.Random(100)
    for number in range(1, 4):
        text, words = page(rng)
        with open(os.path.join(out, f"page-{number}.ps"), "w") as file:
            file.write(text)
        with open(os.path.join(out, f"page-{number}.words"), "w") as file:
            file.write("\n".join(words) + "\n")


if __name__ == "__main__":
    main()
