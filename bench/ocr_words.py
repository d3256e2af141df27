#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""ocr_words.py PICTURE PSM [WIDTH]: the words OCR reads in a picture, one a
line: tesseract on a 3x enlargement (Lanczos, in grey) of the picture,
laid over white where it is transparent and fitted into WIDTH pixels (area
averaging) when wider. A word is a whitespace-separated token of at least
3 characters with a letter, lower-cased, its punctuation stripped.

ocr_words.py --score TRUTH READ: how many words of file TRUTH file READ
holds, counted as multisets (a word twice in both counts twice).

ocr_words.py --count TRUTH: how many words file TRUTH holds.

Needs python3-pil and tesseract-ocr (with tesseract-ocr-eng)."""
import collections
import os
import re
import subprocess
import sys
import tempfile

from PIL import Image


def words_of(text):
    out = []
    for token in text.split():
        token = re.sub(r"^[^\w]+|[^\w]+$", "", token.lower())
        if len(token) >= 3 and re.search(r"[a-z]", token):
            out.append(token)
    return out


def read(picture, psm, width):
    image = Image.open(picture)
    if image.mode in ("RGBA", "LA", "P", "PA"):
        image = image.convert("RGBA")
        ground = Image.new("RGBA", image.size, (255, 255, 255, 255))
        image = Image.alpha_composite(ground, image)
    image = image.convert("L")
    if width and image.width > width:
        height = max(1, round(image.height * width / image.width))
        image = image.resize((width, height), Image.BOX)
    image = image.resize((image.width * 3, image.height * 3), Image.LANCZOS)
    with tempfile.TemporaryDirectory() as folder:
        big = os.path.join(folder, "big.png")
        image.save(big)
        text = subprocess.run(["tesseract", big, "-", "--psm", str(psm)], check=True,
                              capture_output=True, text=True).stdout
    return words_of(text)


def score(truth_file, read_file):
    with open(truth_file) as file:
        truth = collections.Counter(words_of(file.read()))
    with open(read_file) as file:
        got = collections.Counter(words_of(file.read()))
    return sum(min(count, got[word]) for word, count in truth.items())


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--score":
        print(score(sys.argv[2], sys.argv[3]))
    elif len(sys.argv) == 3 and sys.argv[1] == "--count":
        with open(sys.argv[2]) as file:
            print(len(words_of(file.read())))
    elif len(sys.argv) in (3, 4):
        width = int(sys.argv[3]) if len(sys.argv) == 4 else 0
        print("\n".join(read(sys.argv[1], int(sys.argv[2]), width)))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
