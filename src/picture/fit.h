// SPDX-License-Identifier: MIT
// Scaling down by area averaging in linear light, a row at a time.
//
// Each output pixel is the mean of the input area it covers, input pixels
// cut by its edges counting by the part inside: the exact box filter, which
// keeps the picture's brightness and suits any ratio (1920 to 1056 as well
// as 4000 to 1056). All in integers, so no machine rounds differently:
//
//  - across, the weights are exact: with an output pixel in_w units wide
//    and an input pixel out_w units, each input pixel counts by the whole
//    units it shares with the output pixel;
//  - down, each input row goes into the one or two output rows it overlaps
//    by its share of them in 16-bit fixed point, the shares of one output row
//    made to sum to exactly 1;
//  - each output row is divided out once, by a reciprocal, when it is taken:
//    a flat picture stays exactly flat.
//
// Streaming: an output row is handed out as soon as its last input row has
// arrived. The state holds a few rows and tables as wide as the input, and
// nothing that grows with the height.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

// The widest input row: a span's weighted sum, at most 65535 * in_w, stays
// within 32 bits.
constexpr std::int32_t FIT_MAX_WIDTH = 65536;

// The size that fits (in_w x in_h) into (box_w x box_h), keeping the aspect
// ratio and never enlarging; a box side of 0 is unbounded. The side that
// limits gets the box's size exactly, the other is rounded to the nearest
// pixel and is at least 1. A picture already inside the box (or with a side
// of 0) keeps its size.
void fit_size(std::int32_t in_w, std::int32_t in_h, std::int32_t box_w, std::int32_t box_h, std::int32_t* out_w,
              std::int32_t* out_h);

// The input pixels of one output column, with the output pixel `in_w`
// units wide and each input pixel `out_w` units: `first` with
// `weight_first` units, the whole pixels from `inside` up to `last`
// (`out_w` units each; none when inside == last), and `last` with
// `weight_last`. The weights are exact integers that sum to in_w.
struct fit_span {
    std::uint32_t first = 0;
    std::uint32_t inside = 0;
    std::uint32_t last = 0;
    std::uint32_t weight_first = 0;
    std::uint32_t weight_last = 0;
};

struct fit_state {
    std::int32_t in_w = 0, in_h = 0, out_w = 0, out_h = 0;
    std::int64_t rows_in = 0;           // input rows pushed so far
    bool ready = false;                 // `current` holds a finished output row
    std::uint64_t reciprocal = 0;       // 2^48 / in_w, rounded: from a span's weights (in_w in all) to 2^48
    std::vector<fit_span> spans;        // out_w
    std::vector<std::uint32_t> sums;    // in_w + 1: the row's running sum, sums[i] = in[0] + ... + in[i - 1]
    std::vector<std::uint64_t> current; // out_w: the output row being summed, * in_w * 65536
    std::vector<std::uint64_t> next;    // out_w: the part of the row after it already summed
};

// Prepares scaling in_w x in_h to out_w x out_h, 1 <= out <= in both ways
// (from fit_size), in_w at most FIT_MAX_WIDTH. The only allocations of the module happen here.
void fit_start(fit_state* state, std::int32_t in_w, std::int32_t in_h, std::int32_t out_w, std::int32_t out_h);

// Adds the next input row (in_w linear values). Returns true when an output
// row is finished: take it with fit_take_row before pushing again. Rows past
// in_h are ignored.
bool fit_push_row(fit_state* state, std::span<const std::uint16_t> linear_in);

// The finished output row (out_w linear values).
void fit_take_row(fit_state* state, std::span<std::uint16_t> linear_out);
