#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""make_screens.py OUTDIR [PHOTO]: draws the user-interface screens of the legibility
benchmark, lines of words in the fonts Debian ships, 11 to 17 pixels high,
anti-aliased, in the colour schemes where text is hardest to keep: dark on
light, light on dark, grey on grey, white on a saturated bar, coloured text
on a pale ground. Writes OUTDIR/screen-N.png and OUTDIR/screen-N.words, the
words drawn (the truth OCR is scored against), one a line.

Needs python3-pil and fonts-dejavu-core (fonts-liberation2 and
fonts-dejavu-extra are used where present). Deterministic: the same screens
every run."""
import os
import random
import sys

from PIL import Image, ImageDraw, ImageFont

WORDS = """about above across action after again against almost along already also always
among answer anything around asked away back because become before began behind being
below better between black board body book both bring brought build built called came
carry cause certain change children city close cold colour common complete course cover
cross current dark data deep device different direction does done door down draw during
each early earth easy either enough even every example face fact family father feel field
figure file final find fine fire first follow food form found four free friend front full
game gave general given going good great green ground group grow half hand happened hard
have head hear heard help here high himself hold home horse hours house however idea
important inside island just keep kind know known land large last late later learn least
leave left less letter life light line list little live long look made main make many mark
matter mean measure might mind minute money more morning most mother move much music must
name near need never next night north nothing notice number object often once only open
order other over page paper part pass pattern people perhaps person picture piece place
plain plan plant play point port power press problem product pull question quick quite
rain reach read ready real record remember report rest right river road rock room round rule
said same save school science screen second seen sentence serial service settings several
shape short should show side simple since size small sound south space special stand start
state step still stop story street strong study such sudden summer system table take talk
teacher tell terminal test than that their them then there these thing think third those
thought three through time today together told took toward town tree true turn under until
upon usual value very view voice wait walk want warm watch water week weight well went were
west what wheel where which while white whole wide window winter with without wood word work
world would write year yellow young""".split()

FONT_DIRS = ["/usr/share/fonts/truetype/dejavu", "/usr/share/fonts/truetype/liberation2",
             "/usr/share/fonts/truetype/liberation"]
FONT_NAMES = ["DejaVuSans.ttf", "DejaVuSansMono.ttf", "DejaVuSerif.ttf", "DejaVuSansCondensed.ttf",
              "LiberationSans-Regular.ttf", "LiberationSerif-Regular.ttf", "LiberationMono-Regular.ttf"]

# Ground and text colours: the schemes of real screens.
SCHEMES = [
    ((255, 255, 255), (0, 0, 0)),        # black on white
    ((255, 255, 255), (60, 60, 60)),     # dark grey on white
    ((32, 74, 135), (255, 255, 255)),    # white on a title-bar blue
    ((30, 30, 30), (200, 200, 200)),     # light grey on near-black
    ((220, 220, 220), (110, 110, 110)),  # mid grey on light grey
    ((240, 240, 240), (0, 0, 0)),        # black on a toolbar grey
    ((255, 250, 220), (150, 40, 20)),    # brown on cream
    ((230, 240, 255), (20, 80, 200)),    # link blue on pale blue
    ((0, 110, 60), (255, 255, 255)),     # white on green
    ((170, 170, 170), (40, 40, 40)),     # dark grey on mid grey
]


def fonts():
    found = []
    for name in FONT_NAMES:
        for folder in FONT_DIRS:
            path = os.path.join(folder, name)
            if os.path.exists(path):
                found.append(path)
                break
    if not found:
        sys.exit("make_screens.py: no fonts found: apt-get install fonts-dejavu-core")
    return found


def screen(number, width, height, rng, font_paths):
    image = Image.new("RGB", (width, height), (255, 255, 255))
    draw = ImageDraw.Draw(image)
    words = []
    y = 0
    while True:
        size = rng.randint(11, 17)
        font = ImageFont.truetype(rng.choice(font_paths), size)
        ground, ink = rng.choice(SCHEMES)
        lines = rng.randint(1, 3)
        line_height = size + size // 2 + 2
        bar = lines * line_height + 8
        if y + bar > height:
            break
        draw.rectangle([0, y, width - 1, y + bar - 1], fill=ground)
        for k in range(lines):
            x = 10
            ty = y + 4 + k * line_height
            while True:
                word = rng.choice(WORDS)
                advance = draw.textlength(word + " ", font=font)
                if x + advance > width - 10:
                    break
                draw.text((x, ty), word, font=font, fill=ink)
                words.append(word)
                x += advance
        y += bar + rng.choice([0, 0, 4, 10])
    return image, words


def words_line(rng, draw, face, x, y, right, ink, words, count=None):
    """Words from x to right (or `count` of them) at y; returns the x reached."""
    n = 0
    while count is None or n < count:
        word = rng.choice(WORDS)
        advance = draw.textlength(word + " ", font=face)
        if x + advance > right:
            break
        draw.text((x, y), word, font=face, fill=ink)
        words.append(word)
        x += advance
        n += 1
    return x


def mixed(number, rng, font_paths, photo_path):
    """A photograph among text: in a window beside paragraphs, with a title
    bar and a caption (1), or across the width with a caption over a dark
    band of the photograph and one below it (2)."""
    image = Image.new("RGB", (1056, 720), (255, 255, 255))
    draw = ImageDraw.Draw(image)
    photo = Image.open(photo_path).convert("RGB")
    words = []
    sans = [p for p in font_paths if "Sans" in p] or font_paths
    if number == 1:
        draw.rectangle([0, 0, 1055, 31], fill=(32, 74, 135))
        words_line(rng, draw, ImageFont.truetype(sans[0], 15), 10, 7, 1040, (255, 255, 255), words)
        image.paste(photo.resize((640, 480), Image.LANCZOS), (16, 48))
        font = ImageFont.truetype(sans[0], 13)
        for k in range(2):
            words_line(rng, draw, font, 16, 536 + 18 * k, 656, (60, 60, 60), words)
        for k in range(28):
            font = ImageFont.truetype(rng.choice(font_paths), 13)
            words_line(rng, draw, font, 676, 48 + 22 * k, 1046, (0, 0, 0), words)
        for k in range(6):
            words_line(rng, draw, ImageFont.truetype(sans[0], 14), 16, 590 + 20 * k, 1040, (0, 0, 0), words)
    else:
        image.paste(photo.resize((1056, 600), Image.LANCZOS), (0, 0))
        band = Image.new("RGB", (1056, 44), (0, 0, 0))
        image.paste(Image.blend(image.crop((0, 556, 1056, 600)), band, 0.6), (0, 556))
        words_line(rng, draw, ImageFont.truetype(sans[0], 17), 12, 567, 1040, (255, 255, 255), words)
        for k in range(5):
            font = ImageFont.truetype(rng.choice(font_paths), 14)
            words_line(rng, draw, font, 12, 610 + 21 * k, 1040, (30, 30, 30), words)
    return image, words


def save(out, name, image, words):
    image.save(os.path.join(out, name + ".png"))
    with open(os.path.join(out, name + ".words"), "w") as file:
        file.write("\n".join(words) + "\n")


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit("usage: make_screens.py OUTDIR [PHOTO]")
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    rng = random.Random(1056)
    font_paths = fonts()
    for number in range(1, 4):
        save(out, f"screen-{number}", *screen(number, 1056, 600, rng, font_paths))
    if len(sys.argv) == 3:
        for number in range(1, 3):
            save(out, f"mixed-{number}", *mixed(number, rng, font_paths, sys.argv[2]))


if __name__ == "__main__":
    main()
