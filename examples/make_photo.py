#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Draws the example photograph: a lake among mountains at sunset, of our own
making, 1600x1200, as a raw PPM on standard output.

    python3 examples/make_photo.py | cjpeg -quality 85 -optimize > examples/photo.jpg

(cjpeg comes with libjpeg-turbo; on Debian, libjpeg-turbo-progs.) The JPEG
is what graster's README and manual page show with --fit: wider than the
raster, so that --fit must shrink it, and full of what dithering has to
render well: smooth gradients, a bright sun and its glow, hazy ridges one
behind the other, a reflection on water, dark silhouettes and fine grain.

Pure Python and deterministic: the noise comes from an integer hash, not
from a random-number generator. It takes a few seconds, so the examples'
check (make_examples.py --check, run with the tests) leaves it out; the
golden stream tests/golden/photo.stream pins the committed JPEG instead.
The picture is ours and is under the same licence as graster (MIT).
"""

import math
import sys

WIDTH, HEIGHT = 1600, 1200
HORIZON = 700  # the lake's far shore: the reflection mirrors the scene about it
SUN_X, SUN_Y, SUN_RADIUS = 1130, 545, 34


def hash01(i, j, seed):
    """A number from 0 to 1 for the lattice point (i, j): an integer hash, the
    same on every machine."""
    n = (i * 374761393 + j * 668265263 + seed * 1442695041) & 0xFFFFFFFF
    n = ((n ^ (n >> 13)) * 1274126177) & 0xFFFFFFFF
    return ((n ^ (n >> 16)) & 0xFFFFFF) / 0xFFFFFF


def smooth(t):
    return t * t * (3 - 2 * t)


def noise1(x, seed):
    """Value noise along one axis, from 0 to 1."""
    i = math.floor(x)
    t = smooth(x - i)
    a, b = hash01(i, 0, seed), hash01(i + 1, 0, seed)
    return a + (b - a) * t


def ridge(x, base, heights, scales, seed):
    """The height (a row) of a mountain ridge at column x: octaves of noise."""
    y = base
    for k, (height, scale) in enumerate(zip(heights, scales)):
        y -= height * (noise1(x / scale, seed + k) - 0.5) * 2
    return y


class Noise2:
    """Value noise on a grid of cell x cell pixels, over the whole picture."""

    def __init__(self, cell_x, cell_y, seed):
        self.cell_x, self.cell_y = cell_x, cell_y
        columns = WIDTH // cell_x + 2
        rows = HEIGHT // cell_y + 2
        self.grid = [[hash01(i, j, seed) for i in range(columns)] for j in range(rows)]

    def row(self, y):
        """The noise along row y, a list of WIDTH values from 0 to 1."""
        j = y // self.cell_y
        ty = smooth((y % self.cell_y) / self.cell_y)
        above, below = self.grid[j], self.grid[j + 1]
        lattice = [a + (b - a) * ty for a, b in zip(above, below)]
        out = []
        for x in range(WIDTH):
            i = x // self.cell_x
            tx = smooth((x % self.cell_x) / self.cell_x)
            out.append(lattice[i] + (lattice[i + 1] - lattice[i]) * tx)
        return out


def mix(a, b, t):
    return (a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t)


def sky(x, y, cloud):
    """Deep blue overhead to warm haze at the horizon, the sun's glow, and
    streaks of cloud lit from below."""
    t = min(max(y / HORIZON, 0.0), 1.0) ** 1.6
    colour = mix((38, 72, 140), (250, 196, 150), t)
    d = math.hypot(x - SUN_X, (y - SUN_Y) * 1.15)
    glow = 0.55 * math.exp(-d / 90) + 0.3 * math.exp(-d / 380)
    colour = mix(colour, (255, 226, 170), min(glow, 1.0))
    if d < SUN_RADIUS + 1.5:
        colour = mix(colour, (255, 252, 232), min(SUN_RADIUS + 1.5 - d, 1.0))
    band = math.exp(-(((y - 300) / 130) ** 2))
    c = max(cloud - 0.52, 0.0) * 2.6 * band
    lit = mix((120, 96, 120), (255, 205, 180), min(max(1 - abs(x - SUN_X) / 900, 0.0), 1.0))
    return mix(colour, lit, min(c, 0.85))


def scene_above_horizon(rows, grain):
    clouds = Noise2(220, 34, 7)
    detail = Noise2(40, 9, 8)
    far = [ridge(x, 560, (70, 22, 6), (260, 70, 14), 11) for x in range(WIDTH)]
    middle = [ridge(x, 625, (55, 20, 5), (190, 55, 11), 21) for x in range(WIDTH)]
    near = [ridge(x, 676, (28, 10, 4), (130, 40, 9), 31) for x in range(WIDTH)]
    for y in range(HORIZON):
        cloud_row = [0.75 * a + 0.25 * b for a, b in zip(clouds.row(y), detail.row(y))]
        haze_colour = sky(800, HORIZON - 40, 0.0)
        row = rows[y]
        for x in range(WIDTH):
            if y >= near[x]:
                depth = (y - near[x]) / (HORIZON - near[x] + 1)
                colour = mix((34, 52, 44), haze_colour, 0.12 + 0.35 * depth)
            elif y >= middle[x]:
                depth = (y - middle[x]) / (HORIZON - middle[x] + 1)
                colour = mix((66, 78, 104), haze_colour, 0.3 + 0.4 * depth)
            elif y >= far[x]:
                depth = (y - far[x]) / (HORIZON - far[x] + 1)
                colour = mix((112, 118, 152), haze_colour, 0.45 + 0.45 * depth)
            else:
                colour = sky(x, y, cloud_row[x])
            put(row, x, colour, grain(x, y))


def lake(rows, grain, shore):
    """The scene above mirrored about the horizon, darkened towards the
    viewer, broken by ripples, with the sun's glitter path."""
    waves = Noise2(160, 6, 41)
    for y in range(HORIZON, HEIGHT):
        distance = y - HORIZON
        wave_row = waves.row(y)
        row = rows[y]
        for x in range(WIDTH):
            if y >= shore[x]:
                continue
            shift = int((wave_row[x] - 0.5) * (4 + distance * 0.09))
            source_x = min(max(x + shift, 0), WIDTH - 1)
            source = rows[max(HORIZON - 1 - distance - abs(shift) // 3, 0)]
            colour = (source[3 * source_x], source[3 * source_x + 1], source[3 * source_x + 2])
            colour = mix(colour, (24, 40, 58), 0.18 + 0.35 * distance / 500)
            glitter = max(1 - abs(x - SUN_X) / (40 + distance * 0.55), 0.0)
            if glitter > 0 and wave_row[x] > 0.62:
                colour = mix(colour, (255, 236, 190), glitter * min((wave_row[x] - 0.62) * 5, 1.0))
            if y < HORIZON + 3:
                colour = mix(colour, (210, 190, 170), 0.4)  # the bright line of the far shore
            put(row, x, colour, grain(x, y))


def hill_and_tree(rows, grain, shore):
    grass = Noise2(12, 5, 51)
    tree_x = 330
    ground = shore[tree_x]
    for y in range(HORIZON, HEIGHT):
        grass_row = grass.row(y)
        row = rows[y]
        for x in range(WIDTH):
            if y < shore[x]:
                continue
            below = y - shore[x]
            colour = mix((78, 92, 46), (22, 34, 18), min(below / 160, 1.0))
            if below < 4:
                colour = mix(colour, (160, 140, 90), 0.6 * (1 - below / 4))  # rim light from the sun
            shade = (grass_row[x] - 0.5) * 36
            colour = (colour[0] + shade, colour[1] + shade, colour[2] + shade * 0.5)
            put(row, x, colour, grain(x, y))
    # The tree, a silhouette against the lake and the sky: a tapering trunk,
    # two branches and a crown of overlapping round clumps.
    limbs = [
        ((tree_x, ground + 4), (tree_x + 6, ground - 250), 8, 3),
        ((tree_x + 3, ground - 140), (tree_x - 70, ground - 235), 4, 2),
        ((tree_x + 4, ground - 170), (tree_x + 75, ground - 250), 4, 2),
    ]
    crown = [
        (tree_x + int((hash01(k, 1, 61) - 0.5) * 230), ground - 290 + int((hash01(k, 2, 61) - 0.5) * 150),
         26 + int(hash01(k, 3, 61) * 34))
        for k in range(26)
    ]
    dark = (14, 18, 14)
    for y in range(ground - 420, ground + 6):
        row = rows[y]
        for x in range(tree_x - 200, tree_x + 200):
            inside = any(segment_distance(x, y, a, b) < thick_a + (thick_b - thick_a) * along(x, y, a, b)
                         for a, b, thick_a, thick_b in limbs)
            inside = inside or any((x - cx) ** 2 + (y - cy) ** 2 < r * r for cx, cy, r in crown)
            if inside:
                put(row, x, dark, grain(x, y))


def along(x, y, a, b):
    """How far the point (x, y) is along the segment from a to b, from 0 to 1."""
    dx, dy = b[0] - a[0], b[1] - a[1]
    return min(max(((x - a[0]) * dx + (y - a[1]) * dy) / (dx * dx + dy * dy), 0.0), 1.0)


def segment_distance(x, y, a, b):
    t = along(x, y, a, b)
    return math.hypot(x - a[0] - t * (b[0] - a[0]), y - a[1] - t * (b[1] - a[1]))


def put(row, x, colour, noise):
    for k in range(3):
        row[3 * x + k] = min(max(int(colour[k] + noise + 0.5), 0), 255)


def main():
    rows = [bytearray(3 * WIDTH) for _ in range(HEIGHT)]

    def grain(x, y):
        return (hash01(x, y, 3) - 0.5) * 7

    shore = [
        int(ridge(x, 960 - 170 * math.cos(x / 560 + 0.35), (26, 6), (170, 30), 71)) for x in range(WIDTH)
    ]
    scene_above_horizon(rows, grain)
    lake(rows, grain, shore)
    hill_and_tree(rows, grain, shore)
    out = sys.stdout.buffer
    out.write(f"P6\n# a lake among mountains at sunset, drawn by make_photo.py\n{WIDTH} {HEIGHT}\n255\n".encode())
    for row in rows:
        out.write(row)
    return 0


if __name__ == "__main__":
    sys.exit(main())
