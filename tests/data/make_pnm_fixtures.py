#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Draws the PGM, PPM and PAM fixtures: pictures for the program's tests in
tests/data/pnm/ (bad ones in tests/data/pnm/bad/), the grey and colour
pictures with golden streams in tests/golden/ (each converted with the
options in its NAME.args), and the seeds of the portable-map fuzz harness in
fuzz/corpus/pnm_reader_fuzzer/.

    python3 tests/data/make_pnm_fixtures.py           write them
    python3 tests/data/make_pnm_fixtures.py --check   exit 1 if a committed file differs

Every picture is drawn here from numbers; none comes from another program.
Plain and raw forms of one drawing hold the same samples, so that a test can
expect them to convert alike.
"""

import math
import pathlib
import sys

# The tests run the scripts in the source tree: no compiled module beside them.
sys.dont_write_bytecode = True
from fixture_files import write_or_check  # noqa: E402

HERE = pathlib.Path(__file__).resolve().parent
TOP = HERE.parent.parent
PICTURES = HERE / "pnm"
SEEDS = TOP / "fuzz" / "corpus" / "pnm_reader_fuzzer"
GOLDEN = TOP / "tests" / "golden"

PLAIN = {"P5": "P2", "P6": "P3"}


def pnm(magic, width, height, maxval, samples, comment=None):
    """PGM or PPM: P2/P3 as decimal text, a row to a line; P5/P6 as bytes,
    two to a sample (most significant first) above maxval 255."""
    header = f"{magic}\n" + (f"# {comment}\n" if comment else "") + f"{width} {height}\n{maxval}\n"
    depth = 3 if magic in ("P3", "P6") else 1
    row_length = width * depth
    if magic in ("P2", "P3"):
        rows = [samples[r * row_length:(r + 1) * row_length] for r in range(height)]
        return (header + "".join(" ".join(str(s) for s in row) + "\n" for row in rows)).encode("ascii")
    return header.encode("ascii") + sample_bytes(samples, maxval)


def pam(width, height, depth, maxval, samples, tuple_type=None, comment=None):
    lines = ["P7"]
    if comment:
        lines.append("# " + comment)
    lines += [f"WIDTH {width}", f"HEIGHT {height}", f"DEPTH {depth}", f"MAXVAL {maxval}"]
    if tuple_type:
        lines.append("TUPLTYPE " + tuple_type)
    lines.append("ENDHDR")
    return ("\n".join(lines) + "\n").encode("ascii") + sample_bytes(samples, maxval)


def sample_bytes(samples, maxval):
    size = 2 if maxval > 255 else 1
    return b"".join(s.to_bytes(size, "big") for s in samples)


def grey_ramp(width, height, maxval):
    """Black at the left to white at the right, the same on every row."""
    return [x * maxval // (width - 1) for _ in range(height) for x in range(width)]


def colour_bars(width, height, maxval):
    """Eight bars: white, yellow, cyan, green, magenta, red, blue, black."""
    bars = [(1, 1, 1), (1, 1, 0), (0, 1, 1), (0, 1, 0), (1, 0, 1), (1, 0, 0), (0, 0, 1), (0, 0, 0)]
    out = []
    for _ in range(height):
        for x in range(width):
            out += [c * maxval for c in bars[x * len(bars) // width]]
    return out


def alpha_disc(size, maxval, channels):
    """A mid-grey (or orange) disc, opaque inside, fading out over its edge,
    transparent around it: alpha over the background shows at once."""
    out = []
    centre = (size - 1) / 2
    for y in range(size):
        for x in range(size):
            distance = ((x - centre) ** 2 + (y - centre) ** 2) ** 0.5
            alpha = min(max(size / 2 - distance, 0.0), 2.0) / 2.0
            colour = [maxval // 2] if channels == 1 else [maxval, maxval * 6 // 10, 0]
            out += colour + [round(alpha * maxval)]
    return out


def checks(width, height):
    """A checkerboard of 4x4 squares, samples 0 and 1."""
    return [(x // 4 + y // 4) % 2 for y in range(height) for x in range(width)]


def rings(width, height, maxval):
    """Rings that fade out from a bright centre to a dark rim, finer than a
    pixel at the edge once fitted: every grey level, and the averaging of
    --fit, in 16-bit samples."""
    out = []
    cx, cy = width * 0.45, height * 0.5
    for y in range(height):
        for x in range(width):
            distance = math.hypot(x - cx, y - cy)
            wave = 0.5 + 0.5 * math.cos(distance * distance / 40.0)
            fade = max(1.0 - distance / (width * 0.75), 0.0)
            out.append(round(maxval * (0.15 + 0.85 * fade) * (0.3 + 0.7 * wave)))
    return out


def golden_pictures():
    """Pictures whose streams are pinned in tests/golden, on every platform:
    they hold the grey and colour arithmetic (luminance, fit, dithering,
    alpha) to the same bytes on Linux and Windows."""
    return {
        "rings-16bit.pgm": pnm("P5", 160, 100, 65535, rings(160, 100, 65535), "rings fading out, 16-bit samples"),
        "disc-alpha.pam": pam(48, 48, 4, 255, alpha_disc(48, 255, 3), "RGB_ALPHA", "an orange disc, soft edge"),
    }


def test_pictures():
    grey = grey_ramp(64, 16, 255)
    grey16 = grey_ramp(64, 16, 65535)
    bars = colour_bars(64, 16, 255)
    return {
        "ramp-64x16.pgm": pnm("P5", 64, 16, 255, grey, "black to white, left to right"),
        "ramp-64x16-plain.pgm": pnm("P2", 64, 16, 255, grey, "black to white, left to right"),
        "ramp-64x16-16bit.pgm": pnm("P5", 64, 16, 65535, grey16, "black to white, 16-bit samples"),
        "bars-64x16.ppm": pnm("P6", 64, 16, 255, bars, "eight colour bars"),
        "bars-64x16-plain.ppm": pnm("P3", 64, 16, 255, bars, "eight colour bars"),
        "disc-24x24-rgb-alpha.pam": pam(24, 24, 4, 255, alpha_disc(24, 255, 3), "RGB_ALPHA"),
        "disc-24x24-grey-alpha.pam": pam(24, 24, 2, 65535, alpha_disc(24, 65535, 1), "GRAYSCALE_ALPHA"),
        "checks-32x16.pam": pam(32, 16, 1, 1, [1 - s for s in checks(32, 16)], "BLACKANDWHITE"),
        # The same black-and-white picture as grey with maxval 1 and 255.
        "checks-32x16-maxval-1.pgm": pnm("P5", 32, 16, 1, [1 - s for s in checks(32, 16)]),
        "checks-32x16-maxval-255.pgm": pnm("P5", 32, 16, 255, [255 * (1 - s) for s in checks(32, 16)]),
        # Pictures that must be refused with one line each.
        "bad/maxval-0.pgm": b"P5\n4 1\n0\n\0\0\0\0",
        "bad/maxval-above-65535.pgm": b"P5\n1 1\n65536\n\0\0",
        "bad/sample-above-maxval.pgm": b"P2\n3 1\n100\n0 50 101\n",
        "bad/plain-sample-not-a-number.ppm": b"P3\n1 1\n255\n10 x 30\n",
        "bad/ends-in-last-row.ppm": pnm("P6", 64, 16, 255, bars)[:-100],
        "bad/no-depth.pam": b"P7\nWIDTH 1\nHEIGHT 1\nMAXVAL 255\nENDHDR\n\0",
        "bad/unknown-tupltype.pam": b"P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE CMYK\nENDHDR\n\0\0\0\0",
        "bad/depth-not-tupltype.pam": b"P7\nWIDTH 1\nHEIGHT 1\nDEPTH 2\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n\0\0",
        "bad/no-endhdr.pam": b"P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\n",
    }


def seeds():
    """Tiny pictures of every form, good and bad, for the fuzzer to start from."""
    grey = [0, 7, 15, 3, 12, 9]
    grey16 = [0, 65535, 256, 255, 1, 4660]
    rgb = [0, 1, 2, 3, 4, 5, 250, 251, 252, 253, 254, 255]
    return {
        "plain.pgm": pnm("P2", 3, 2, 15, grey, "comment"),
        "raw.pgm": pnm("P5", 3, 2, 15, grey),
        "raw-16bit.pgm": pnm("P5", 3, 2, 65535, grey16),
        "plain-16bit.pgm": pnm("P2", 3, 2, 65535, grey16),
        "plain.ppm": pnm("P3", 2, 2, 255, rgb),
        "raw.ppm": pnm("P6", 2, 2, 255, rgb),
        "raw-16bit.ppm": pnm("P6", 1, 2, 1000, [0, 1000, 999, 1, 500, 256]),
        "grey.pam": pam(3, 2, 1, 15, grey, "GRAYSCALE", "comment"),
        "rgb-alpha.pam": pam(2, 1, 4, 65535, [1, 2, 3, 65535, 65535, 0, 4660, 0], "RGB_ALPHA"),
        "grey-alpha.pam": pam(2, 1, 2, 255, [10, 255, 200, 0], "GRAYSCALE_ALPHA"),
        "blackandwhite.pam": pam(5, 1, 1, 1, [1, 0, 1, 1, 0], "BLACKANDWHITE"),
        "blackandwhite-alpha.pam": pam(2, 1, 2, 1, [1, 0, 0, 1], "BLACKANDWHITE_ALPHA"),
        "no-tupltype.pam": pam(1, 1, 3, 255, [1, 2, 3]),
        "plain.pbm": b"P1\n5 2\n1 0 1 1 0\n00111\n",
        "raw.pbm": b"P4\n10 1\n\xa5\xc0",
        "empty-rows.pgm": b"P5 0 4 255\n",
        "bad-maxval.pgm": b"P2 1 1 0\n0\n",
        "bad-sample.pgm": b"P2 2 1 9\n3 10\n",
        "bad-tuple.pam": b"P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n\0\0\0",
        "short.ppm": pnm("P6", 2, 2, 255, rgb)[:-3],
    }


def main(argv):
    return write_or_check(argv, "make_pnm_fixtures.py", __doc__, TOP,
                          ((PICTURES, test_pictures()), (GOLDEN, golden_pictures()), (SEEDS, seeds())))


if __name__ == "__main__":
    sys.exit(main(sys.argv))
