// SPDX-License-Identifier: MIT
// Scaling down by area averaging in linear light, a row at a time.
//
// Each output pixel is the mean of the input area it covers, input pixels
// cut by its edges counting by the part inside: the exact box filter, which
// keeps the picture's brightness and suits any ratio (1920 to 1056 as well
// as 4000 to 1056). All in integers, so no machine rounds differently:
//
//  - down, each input row goes into the one or two output rows it overlaps,
//    column by column, by its share of them in 16-bit fixed point, the
//    shares of one output row made to sum to exactly 1;
//  - across, once an output row is complete, the weights are exact: with an
//    output pixel in_w units wide and an input pixel out_w units, each input
//    pixel counts by the whole units it shares with the output pixel;
//  - each output pixel is divided out once, by a reciprocal: a flat picture
//    stays exactly flat.
//
// Streaming: an output row is handed out as soon as its last input row has
// arrived. The state holds a few rows and tables as wide as the input, and
// nothing that grows with the height.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

// The widest input row: an output pixel's weighted sum, at most
// 65535 * 65536 * in_w, stays within 48 bits.
constexpr std::int32_t FIT_MAX_WIDTH = 65536;

// The size that fits (in_w x in_h) into (box_w x box_h), keeping the aspect
// ratio and never enlarging; a box side of 0 is unbounded. The side that
// limits gets the box's size exactly, the other is rounded to the nearest
// pixel and is at least 1. A picture already inside the box (or with a side
// of 0) keeps its size.
void fit_size(std::int32_t in_w, std::int32_t in_h, std::int32_t box_w, std::int32_t box_h, std::int32_t* out_w,
              std::int32_t* out_h);

// Where an output pixel's left edge falls among the input columns, with an
// output pixel in_w units wide and an input pixel out_w units: `part` units
// into column `column`. Everything left of an edge, in whole units, is
// sums[column] * out_w + part * (the column's own sum); an output pixel is the
// difference between its two edges.
struct fit_edge {
    std::uint32_t column = 0;
    std::uint32_t part = 0;
};

struct fit_state {
    std::int32_t in_w = 0, in_h = 0, out_w = 0, out_h = 0;
    std::int64_t rows_in = 0;           // input rows pushed so far
    bool ready = false;                 // `current` holds a finished output row, summed down
    std::uint64_t reciprocal = 0;       // 2^48 / in_w, rounded: from an output pixel's in_w units to 2^48
    std::vector<fit_edge> edges;        // out_w + 1
    std::vector<std::uint32_t> current; // in_w: the output row being summed down, column by column, * 65536
    std::vector<std::uint32_t> next;    // in_w: the part of the row after it already summed
    std::vector<std::uint64_t> sums;    // in_w + 2: running sums of a finished row's columns, sums[0] = 0
};

// Prepares scaling in_w x in_h to out_w x out_h, 1 <= out <= in both ways
// (from fit_size), in_w at most FIT_MAX_WIDTH. The only allocations of the
// streaming fit happen here.
void fit_start(fit_state* state, std::int32_t in_w, std::int32_t in_h, std::int32_t out_w, std::int32_t out_h);

// Adds the next input row (in_w linear values). Returns true when an output
// row is finished: take it with fit_take_row before pushing again. Rows past
// in_h are ignored.
bool fit_push_row(fit_state* state, std::span<const std::uint16_t> linear_in);

// The finished output row (out_w linear values).
void fit_take_row(fit_state* state, std::span<std::uint16_t> linear_out);

// Two-level decisions made on a picture at its own size (the look's: which
// pixels are decided, and which of those are black), carried down with the
// picture to out_w x out_h. Each is area averaged as the picture is, into
// the share of a fitted pixel that is decided and the share that is black;
// a fitted pixel at least half decided is decided, black where black is the
// larger part of what is decided there.
//
// Averaging alone would lose small text: a one-pixel stem shrunk by 1.3
// lands as 0.4 and 0.37 of two pixels, each less than half, and is gone. So
// a pixel where the other colour is at least a quarter of what is decided,
// and more than in the pixels on either side of it across a row or down a
// column, takes that colour: the pixel that carries most of a thin stroke
// (or of a thin gap between two) keeps it, the same one down the stroke's
// length, so a stem stays straight and one pixel wide; a stroke split
// evenly goes to the left or upper pixel. Up to half size a stroke one
// pixel wide keeps a quarter or more of some pixel across it.
//
// `set` and `black` are packed as the stream's rows ((width + 7) / 8 bytes a
// row, the first pixel in the high bit), in_w x in_h, black meaningful
// where set; `out_set` and `out_black` the same at out_w x out_h, cleared
// first. Returns the fitted pixels decided. Allocates a few rows as wide as
// the input, once; integer arithmetic only.
std::int64_t fit_marks(std::span<const std::uint8_t> set, std::span<const std::uint8_t> black, std::int32_t in_w,
                       std::int32_t in_h, std::int32_t out_w, std::int32_t out_h, std::span<std::uint8_t> out_set,
                       std::span<std::uint8_t> out_black);
