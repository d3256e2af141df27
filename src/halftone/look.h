// SPDX-License-Identifier: MIT
// The look that tells drawn parts from tone: before a held picture is
// dithered, each part of it is looked at and the parts drawn with few tones
// and sharp edges (text, lines, the chrome of a screen, charts, flat fills
// around them) are set to black and white here, while the parts of
// continuous tone (photographs, gradients, painted art) are left to the
// dither.
//
// A dither cuts a letter: its strokes are two or three pixels of contrast,
// and a dot pattern laid over a mid-tone ground breaks them. A drawn part is
// two levels and the pixels between them (anti-aliased edges), so it is
// rendered as two levels taken from its own surroundings: the lighter of
// the two becomes white and the darker black, whichever is the ground (dark
// on light stays dark on light, light on dark becomes white on black, grey
// on grey stays legible). A pixel between the levels goes to the nearer one,
// except that the pixel that carries a thin stroke (the most ink across the
// stroke) keeps it, so that a one-pixel stem, the dot of an i and a thin
// serif stay whole without growing.
//
// A ground of a middle grey that is not the picture's paper and is mostly
// empty around its text (a chart's bar, a diagram's box) is a fill: it
// keeps its tone as a fixed pattern of its share of dots, solid in the
// blocks beside text and two pixels around anything else, so distinct greys stay
// distinct and fills of one grey come out alike. A window of several flat
// greys in a fine pattern (a chequer of four) is tone.
//
// A file's noise (a JPEG's ringing, a scan's grain) and a tint that drifts
// across a page are taken out first: each pixel within the noise of its
// neighbourhood from a ground nearby is put on that ground's one level
// (see quieten in look.cpp). A picture without noise is looked at as it is.
//
// The picture is looked at in blocks of 8 x 8 pixels, each with the 16 x 16
// around it:
//   - drawn: a ground of one exact level (within a step of 255) covers much
//     of it, and some pixels differ from the ground strongly: text, lines;
//   - flat: nearly all of it one exact level; a flat block that joins a
//     drawn one of the same ground is part of it (the rest of a panel, the
//     page around the text), since a ground that changed from white to a
//     dot pattern there would show as a box around each word;
//   - two fills: the border of two grounds, or two greys woven pixel by
//     pixel (the pattern of a pressed button), with ink on them;
//   - tone: everything else.
// Photographs rarely hold an exact level over half a block, and where they
// do (a clipped sky) the few drawn blocks found alone are given back to the
// tone.
//
// Integer arithmetic only, so every machine gives the same dots.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

struct look_result {
    // Packed as the stream carries rows ((width + 7) / 8 bytes a row, the
    // first pixel in the high bit): `set` marks the pixels the look decided,
    // `dots` their dots (a set bit black). Pixels left to the dither are
    // clear in both.
    std::vector<std::uint8_t> set;
    std::vector<std::uint8_t> dots;
    std::int64_t drawn_pixels = 0; // pixels the look decided
};

// Looks at `grey` (width x height, linear light, 0 black to 65535 white,
// row after row) and decides its drawn parts into `*result`.
void look_picture(std::span<const std::uint16_t> grey, std::int32_t width, std::int32_t height,
                  look_result* result);
