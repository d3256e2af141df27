#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""fills.py [BUILD_DIR]: whether flat fills keep their tone, and the text on
them its strokes, for the default and each fixed dither.

    cmake --workflow --preset bench && bench/fills.py build/bench

A bar chart of four grey bars (sRGB 64, 128, 176, 224) on white, each
labelled inside (white text on the two dark ones): for each bar, the share
of black dots in graster's preview (graster-decode) over the bar, its label
and a margin around it left out, against 1 minus the bar's linear light
(0.95, 0.78, 0.57, 0.25; goal within 0.08, and in order); and the share of
its label's stroke pixels (where the text covers at least 60 % of a pixel)
that come out in the label's colour.

Pictures of a few flat greys: sRGB 0, 85, 170 and 255 in 32 x 32 pictures
kept in 2 bits a sample, as a test suite's four-grey pictures are (blocks of
8 x 8, a checker of 4 x 4 squares, diagonal bands 2 pixels wide), in blocks
of 32 x 32 (128 x 128) and the same fitted to 256 x 256; and eight flat
patches from sRGB 16 to 240: the blurred PSNR (sigma 2, linear light;
bench/dither_quality) of each method's preview against the picture, goal
for the default at least 18 dB; and the bytes.

Needs python3-pil, python3-numpy and fonts-dejavu-core."""
import os
import re
import struct
import subprocess
import sys
import tempfile
import zlib

import numpy as np
from PIL import Image, ImageDraw, ImageFont

METHODS = ["default", "wire", "fs", "atkinson", "ordered", "threshold"]
BARS = [64, 128, 176, 224]
SHARE_GOAL = 0.08
PSNR_GOAL = 18.0
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"


def linear(srgb):
    c = srgb / 255.0
    return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4


def bar_chart():
    """The chart, and for each bar its grey, its box, the mask of its
    label's strokes and the box left out of its share (label and margin)."""
    image = Image.new("L", (1056, 420), 255)
    draw = ImageDraw.Draw(image)
    small = ImageFont.truetype(FONT, 12)
    face = ImageFont.truetype(FONT, 16)
    draw.text((528, 12), "share of answers by region", font=ImageFont.truetype(FONT, 15), fill=0, anchor="ma")
    draw.line([70, 390, 1010, 390], fill=0)
    draw.line([70, 50, 70, 390], fill=0)
    for k in range(6):
        y = 390 - 64 * k
        draw.line([64, y, 70, y], fill=0)
        draw.text((60, y), "%d" % (20 * k), font=small, fill=0, anchor="rm")
    bars = []
    for k, (grey, name) in enumerate(zip(BARS, ["north", "south", "east", "west"])):
        left, top, right, bottom = 110 + 230 * k, 80 + 20 * k, 110 + 230 * k + 180, 389
        draw.rectangle([left, top, right, bottom], fill=grey)
        ink = 255 if grey < 150 else 0
        text = name + " side"
        mask = Image.new("L", image.size, 0)
        centre = ((left + right) / 2, (top + bottom) / 2)
        ImageDraw.Draw(mask).text(centre, text, font=face, fill=255, anchor="mm")
        draw.text(centre, text, font=face, fill=ink, anchor="mm")
        draw.text(((left + right) / 2, 396), name, font=small, fill=0, anchor="ma")
        x0, y0, x1, y1 = draw.textbbox(centre, text, font=face, anchor="mm")
        bars.append(dict(grey=grey, ink=ink, box=(left, top, right, bottom), mask=np.asarray(mask) >= 153,
                         label=(x0 - 4, y0 - 4, x1 + 4, y1 + 4)))
    return image, bars


def four_greys(block):
    values = [0, 85, 170, 255]
    image = Image.new("L", (4 * block, 4 * block))
    draw = ImageDraw.Draw(image)
    for row in range(4):
        for column in range(4):
            grey = values[(column + 2 * row + row // 2) % 4]
            draw.rectangle([column * block, row * block, (column + 1) * block - 1, (row + 1) * block - 1],
                           fill=grey)
    return image


def fine_greys(size, band):
    """The four greys in fine patterns: diagonal bands `band` pixels wide,
    or (band 0) a checker of 4 x 4 squares stepping through them."""
    x = np.arange(size)[None, :]
    y = np.arange(size)[:, None]
    level = ((x + y) // band) % 4 if band else ((x // 4) + (y // 4)) % 4
    return Image.fromarray((85 * level).astype(np.uint8), "L")


def save_two_bit(image, path):
    """A grey PNG of 2 bits a sample, as a four-grey picture is often kept
    (PIL writes grey in 8 bits only)."""
    levels = np.asarray(image, dtype=np.uint8) // 85
    packed = np.zeros((image.height, (image.width + 3) // 4), dtype=np.uint8)
    for k in range(4):
        column = levels[:, k::4]
        packed[:, :column.shape[1]] |= column << (6 - 2 * k)
    raw = b"".join(b"\0" + row.tobytes() for row in packed)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    with open(path, "wb") as file:
        file.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", image.width, image.height,
                                                                      2, 0, 0, 0, 0))
                   + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def patches():
    image = Image.new("L", (1056, 132))
    draw = ImageDraw.Draw(image)
    for k in range(8):
        draw.rectangle([132 * k, 0, 132 * k + 131, 131], fill=16 + 32 * k)
    return image


def read_pbm(data):
    """The dots of graster-decode's raw PBM (no comments): 1 black, 0 white."""
    header = re.match(rb"P4\s+(\d+)\s+(\d+)\s", data)
    if header is None:
        sys.exit("fills.py: graster-decode wrote no raw PBM")
    width, height = int(header[1]), int(header[2])
    rows = np.frombuffer(data, dtype=np.uint8, count=height * ((width + 7) // 8), offset=header.end())
    return np.unpackbits(rows.reshape(height, -1), axis=1)[:, :width]


def convert(build, picture, method, folder):
    options = ["--fit"] + ([] if method == "default" else ["--dither=" + method])
    stream = subprocess.run([os.path.join(build, "graster")] + options + [picture], check=True,
                            capture_output=True).stdout
    preview = subprocess.run([os.path.join(build, "graster-decode")], input=stream, check=True,
                             capture_output=True).stdout
    path = os.path.join(folder, "preview.pbm")
    with open(path, "wb") as file:
        file.write(preview)
    return len(stream), read_pbm(preview), path


def bar_figures(dots, bar):
    left, top, right, bottom = bar["box"]
    inside = np.zeros(dots.shape, dtype=bool)
    inside[top + 3:bottom - 2, left + 3:right - 2] = True
    x0, y0, x1, y1 = (int(v) for v in bar["label"])
    inside[y0:y1 + 1, x0:x1 + 1] = False
    share = dots[inside].mean()
    strokes = bar["mask"][:dots.shape[0], :dots.shape[1]]
    in_colour = (dots[strokes] == (1 if bar["ink"] == 0 else 0)).mean()
    return share, in_colour


def main():
    build = sys.argv[1] if len(sys.argv) == 2 else "build/bench"
    quality = os.path.join(build, "bench", "dither_quality")
    for tool in (os.path.join(build, "graster"), os.path.join(build, "graster-decode"), quality):
        if not os.access(tool, os.X_OK):
            sys.exit("fills.py: %s is missing: cmake --workflow --preset bench" % tool)
    with tempfile.TemporaryDirectory() as folder:
        chart, bars = bar_chart()
        chart_path = os.path.join(folder, "bars.png")
        chart.save(chart_path)
        goals = [1.0 - linear(bar["grey"]) for bar in bars]
        print("fills: four grey bars (sRGB %s) labelled inside, on white; black-dot share of each bar"
              % ", ".join(str(g) for g in BARS))
        print("against 1 - its linear light (%s; goal within %.2f, in order), and the share of its"
              % (", ".join("%.2f" % g for g in goals), SHARE_GOAL))
        print("label's stroke pixels in the label's colour")
        print()
        print("%-10s %s %8s %9s  %s" % ("method", " ".join("%12s" % ("bar %d" % g) for g in BARS), "bytes",
                                        "in order", "shares within goal"))
        for method in METHODS:
            byte_count, dots, _ = convert(build, chart_path, method, folder)
            figures = [bar_figures(dots, bar) for bar in bars]
            shares = [share for share, _ in figures]
            in_order = all(a > b for a, b in zip(shares, shares[1:]))
            within = sum(abs(share - goal) <= SHARE_GOAL for share, goal in zip(shares, goals))
            print("%-10s %s %8d %9s  %d of 4%s" % (
                method, " ".join("%5.2f /%4.0f %%" % (share, 100 * strokes) for share, strokes in figures),
                byte_count, "yes" if in_order else "NO", within,
                ("" if method != "default" else ": " + ("met" if within == 4 and in_order else "MISSED"))))
        print("(each bar: black-dot share / label strokes in their colour)")

        print()
        print("flat greys: blurred PSNR (sigma 2, linear light) of each method's preview against the")
        print("picture, dB (goal for the default: at least %.0f dB), and bytes" % PSNR_GOAL)
        print()
        pictures = [("grey4-32", four_greys(8)), ("checker4-32", fine_greys(32, 0)),
                    ("bands4-32", fine_greys(32, 2)), ("grey4-128", four_greys(32)),
                    ("grey4-256", four_greys(64)), ("patches-8", patches())]
        print("%-12s %s" % ("picture", " ".join("%16s" % m for m in METHODS)))
        for name, image in pictures:
            path = os.path.join(folder, name + ".png")
            if image.width == 32:
                save_two_bit(image, path)
            else:
                image.save(path)
            cells = []
            default_psnr = None
            for method in METHODS:
                byte_count, _, preview = convert(build, path, method, folder)
                out = subprocess.run([quality, path, preview, str(image.width)], check=True,
                                     capture_output=True, text=True).stdout.split()
                psnr = float(out[3])
                if method == "default":
                    default_psnr = psnr
                cells.append("%16s" % ("%.1f dB %6d" % (psnr, byte_count)))
            print("%-12s %s  default: %s" % (name, " ".join(cells),
                                             "met" if default_psnr >= PSNR_GOAL else "MISSED"))


if __name__ == "__main__":
    main()
