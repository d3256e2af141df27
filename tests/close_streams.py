#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Converts a picture with graster and checks that the terminal would draw
nearly what an expected stream draws: both streams are decoded with
graster-decode, and the share of black dots in each 16 x 16 square of the
two pictures compared. For decoders that round differently (the system's
JPEG codec on Windows against libjpeg): a dither turns a sample one step
off into a different pattern of dots, so dots are not compared one by one,
but the squares' shades must agree.

    close_streams.py --graster G --decode D [--options-file F] --expected S PICTURE [-- EMULATOR...]

Exit status 0 when close, 1 with the figures when not.
"""

import argparse
import shlex
import subprocess
import sys

SQUARE = 16
# Measured for the example photograph under Wine: the mean 0.5 %, the worst
# square 4 %. The bounds leave room for another system's rounding, and catch
# a picture turned, shifted, inverted or of another curve.
MEAN_LIMIT = 0.02
WORST_LIMIT = 0.15


def run(command, stdin=None):
    done = subprocess.run(command, input=stdin, capture_output=True, check=False)
    if done.returncode != 0:
        sys.exit(f"{shlex.join(command)} exited with {done.returncode}: {done.stderr.decode(errors='replace')}")
    return done.stdout


def raw_pbm(data):
    """Width, height and the rows of a P4 as graster-decode writes it."""
    magic, size, rows = data.split(b"\n", 2)
    if magic != b"P4":
        sys.exit("graster-decode wrote no P4 picture")
    width, height = (int(word) for word in size.split())
    return width, height, rows


def square_shares(width, height, rows):
    stride = (width + 7) // 8
    shares = []
    for top in range(0, height - SQUARE + 1, SQUARE):
        for left in range(0, width - SQUARE + 1, SQUARE):
            black = sum((rows[y * stride + x // 8] >> (7 - x % 8)) & 1
                        for y in range(top, top + SQUARE) for x in range(left, left + SQUARE))
            shares.append(black / (SQUARE * SQUARE))
    return shares


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--graster", required=True)
    parser.add_argument("--decode", required=True)
    parser.add_argument("--options-file")
    parser.add_argument("--expected", required=True)
    parser.add_argument("picture")
    parser.add_argument("emulator", nargs="*")
    arguments = parser.parse_args()
    options = []
    if arguments.options_file:
        with open(arguments.options_file, encoding="utf-8") as file:
            options = shlex.split(file.read())
    emulator = arguments.emulator
    stream = run(emulator + [arguments.graster] + options + [arguments.picture])
    with open(arguments.expected, "rb") as file:
        expected = file.read()
    got = raw_pbm(run(emulator + [arguments.decode], stream))
    want = raw_pbm(run(emulator + [arguments.decode], expected))
    if got[:2] != want[:2]:
        sys.exit(f"the picture is {got[0]} x {got[1]}, expected {want[0]} x {want[1]}")
    differences = [abs(a - b) for a, b in zip(square_shares(*got), square_shares(*want))]
    mean = sum(differences) / len(differences)
    worst = max(differences)
    print(f"{len(differences)} squares of {SQUARE} x {SQUARE}: shades differ by {mean:.2%} on average, "
          f"{worst:.2%} at most")
    if mean > MEAN_LIMIT or worst > WORST_LIMIT:
        print(f"more than {MEAN_LIMIT:.0%} on average or {WORST_LIMIT:.0%} in a square", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
