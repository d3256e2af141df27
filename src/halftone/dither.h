// SPDX-License-Identifier: MIT
// From linear light to black and white, a row at a time: one byte a pixel,
// 1 = black (a set bit in the packed row, a dot the terminal draws), 0 =
// white.
//
//  - floyd_steinberg: error diffusion to the right (7/16) and to the row
//    below (3/16, 5/16, 1/16), serpentine (rows alternate direction) so that
//    no drift builds up along one side;
//  - atkinson: error in eighths to six neighbours, two of them two steps
//    away, on the sRGB-coded scale it was made for (even steps to the eye)
//    rather than in linear light. Its dots follow the coded value, so the
//    middle tones come out lighter than in linear light and the shadows keep
//    their detail; the quarter of each error it drops gives clean, bright
//    pictures and turns the coded levels within 1/8 of black or white (sRGB
//    below about 32 or above about 223 of 255) into plain black or white;
//  - ordered: the 8 x 8 Bayer screen of halftone/bayer.h, 64 levels, no
//    state;
//  - threshold: black below a fixed level, a percentage of perceived
//    lightness (of the sRGB-coded scale: 50 is a middle grey).
//
// Everything is integer arithmetic, so every machine gives the same bytes.
// A pixel of 0 always comes out black and one of 65535 white, whatever the
// method: a picture holding only black and white comes out as it is.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

enum class dither_method { floyd_steinberg, atkinson, ordered, threshold };

constexpr int DITHER_THRESHOLD_DEFAULT = 50; // percent of perceived lightness: a middle grey

struct dither_state {
    dither_method method = dither_method::floyd_steinberg;
    std::int32_t width = 0;
    std::int32_t row = 0;              // rows done: the serpentine's direction and the matrix row
    std::uint16_t level = 0;           // threshold: pixels below it (in linear light) are black
    std::uint8_t invert = 0;           // 1 swaps black and white in the output
    std::vector<std::int32_t> errors;  // diffusion: error carried to the rows below
    std::vector<std::uint16_t> coded;  // Atkinson: linear light -> the sRGB-coded scale, 65536 entries
    std::vector<std::uint16_t> matrix; // ordered: 8 x 8 thresholds; threshold: 8 times the level
    // Ordered and threshold on grey samples (dither_grey_row): `matrix` in
    // the samples' own scale, made from the first table given, so that a row
    // is compared with no lookup; unusable when that table ever falls.
    std::vector<std::uint16_t> sample_matrix;
    const std::uint16_t* sample_matrix_table = nullptr;
    bool sample_matrix_usable = false;
};

// Prepares a picture of rows `width` pixels wide. `threshold_percent`
// (0 to 100, of perceived lightness) is used by the threshold method: 0
// makes only pure black black, 100 everything but pure white. The only allocations of the module happen
// here.
void dither_start(dither_state* state, std::int32_t width, dither_method method, int threshold_percent, bool invert);

// `linear` (width values, 0 black .. 65535 white) -> `pixels` (width bytes,
// 1 black, 0 white; the other way round with invert).
void dither_row(dither_state* state, std::span<const std::uint16_t> linear, std::span<std::uint8_t> pixels);

// The same for a row of grey samples (one channel, no alpha), each looked up
// in `to_linear` (a luminance_table's `linear`, 65536 entries) on the way:
// for a grey picture that is not fitted, one pass where luminance_row and
// dither_row take two. Gives exactly the pixels of the two. Every row of a
// picture is to come with the same table.
void dither_grey_row(dither_state* state, std::span<const std::uint16_t> samples,
                     std::span<const std::uint16_t> to_linear, std::span<std::uint8_t> pixels);
