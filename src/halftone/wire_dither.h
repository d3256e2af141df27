// SPDX-License-Identifier: MIT
// The dither made for the line code: a search over the whole fitted picture
// for the dots b (1 black, 0 white) that make the least
//
//     J(b) = E(b) + lambda * B(b)
//
//     B(b) = the exact bytes of b's stream
//     E(b) = sum over pixels p, q of  e(p) * C(p - q) * e(q),  the blurred error
//     e(p) = the light of b at p (white 1, black 0) less the picture's grey at p
//     C    = 1 * A1 + 16 * A2 + 50 * A3
//
// where Ak is the autocorrelation of a Gaussian of k pixels (radius 4k),
// so that E is the sum of the weighted squared differences between the
// dots and the picture, both blurred by those Gaussians: the eye sees a
// dot pattern blurred, from nearer or further. A blur of 1 alone would pay for leaving out the
// few dots a dark area needs; the wider blurs keep the tone. A fine
// grain's error shrinks fast as the blur widens, so the wider blurs are
// weighted up (16 and 50) for the tone seen from further away to lead,
// with the nearest keeping detail. Measured on photos, drawings and
// screenshots, the weights 1, 4, 8 do about as well (a little better at a
// blur of 1); 1, 16, 50 are the ones the golden streams pin.
//
// In the code, `filtered_error` is C convolved with e: turning pixel p (its
// light moves by d, +1 or -1) changes E by 2 d (C e)(p) + C(0), and two
// pixels turned together add their 2 d d' C(p - p'). `lambda` is lambda,
// in the units of E (lambda_units); the stream's bytes B are kept exactly
// as `total`, and a candidate is taken when its change in E plus lambda
// times its change in B is below zero.
//
// The line code makes a difference map cheap when its bytes repeat in runs
// or equal the last record's, so the search moves bytes towards the row
// above, the runs beside them and the map before, wherever that costs
// little error. It starts from the 8 x 8 Bayer screen and, pass after pass,
// gives every byte of every row the best of a few candidates (each dot
// turned, two unlike neighbours swapped, the bytes above and below, the
// bytes that join a run or repeat the map before), and every row the row
// above or the one above that, stopping early when a pass changes nothing.
// B is known exactly all the while: each row's map, the coded length of
// each map (stream/line_cost.h) and which rows repeat the last record,
// counted as stream/stream_writer.h counts a stream.
//
// Integer arithmetic only, so every machine gives the same dots.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

// Lambda, the weight of one stream byte against the blurred error, goes in
// steps of an eighth of an octave, and is named by its step's number (a
// wire_settings::lambda_step), not by its value: from 0.003 at
// WIRE_LAMBDA_STEP_LEAST to about 3 at WIRE_LAMBDA_STEP_MOST, the error
// counted with black and white 1 apart.
constexpr std::int32_t WIRE_LAMBDA_STEP_LEAST = 0;
constexpr std::int32_t WIRE_LAMBDA_STEP_MOST = 80;
// The default: close to Floyd-Steinberg's blurred quality in well under
// half its bytes.
constexpr std::int32_t WIRE_LAMBDA_STEP_DEFAULT = 40;
// For the tone left in a picture that is mostly text and lines: four times
// the default's, a quarter of the error for a byte.
constexpr std::int32_t WIRE_LAMBDA_STEP_TEXT = WIRE_LAMBDA_STEP_DEFAULT + 16;
constexpr std::int32_t WIRE_PASSES_DEFAULT = 5;

// The lambda of step `step` (WIRE_LAMBDA_STEP_LEAST to
// WIRE_LAMBDA_STEP_MOST), as a number: for messages only.
double wire_lambda_value(std::int32_t step);

struct wire_settings {
    std::int32_t lambda_step = WIRE_LAMBDA_STEP_DEFAULT;
    std::int32_t passes = WIRE_PASSES_DEFAULT; // at most; at least 1
    // Called as each pass starts (pass counted from 1); may be null.
    void (*on_pass)(void* context, std::int32_t pass, std::int32_t passes) = nullptr;
    void* context = nullptr;
};

// A held picture: `grey` holds width x height values in linear light, 0
// black to 65535 white, row after row.
struct wire_picture {
    std::span<const std::uint16_t> grey;
    std::int32_t width = 0;
    std::int32_t height = 0;
    // Pixels decided before the search (halftone/look.h), packed as the
    // rows: where `set` has a bit, the dot is `dots`'s and stays; the
    // search neither moves it nor counts an error there. Empty: none.
    std::span<const std::uint8_t> set;
    std::span<const std::uint8_t> dots;
};

// Black and white rows, packed as the stream carries them: (width + 7) / 8
// bytes a row, the first pixel in the high bit, a set bit black, pad bits
// clear; and the exact bytes of the stream they make.
struct wire_rows {
    std::vector<std::uint8_t> bytes;
    std::int64_t stream_bytes = 0;
    std::int32_t passes = 0; // passes the search made
};

// The search on `picture` into `*rows`.
void wire_search(const wire_picture& picture, const wire_settings& settings, wire_rows* rows);

// The Bayer screen of side `side` (8, 4, 2, or 1: a plain threshold at half
// of white), with its stream's bytes.
void wire_screen(const wire_picture& picture, std::int32_t side, wire_rows* rows);

// The exact bytes of the stream of packed rows (as in wire_rows).
std::int64_t wire_stream_bytes(std::span<const std::uint8_t> rows, std::int32_t width, std::int32_t height);
