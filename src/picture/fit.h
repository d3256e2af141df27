// SPDX-License-Identifier: MIT
// Scaling down by area averaging in linear light, a row at a time.
//
// Each output pixel is the mean of the input area it covers, input pixels
// cut by its edges counting by the part inside: the exact box filter, which
// keeps the picture's brightness and suits any ratio (1920 to 1056 as well
// as 4000 to 1056). Weights are fractions of an output pixel in 16-bit fixed
// point, made to sum to exactly 1 for every output pixel, so a flat picture
// stays exactly flat and no machine rounds differently.
//
// Streaming: each input row is averaged across first, then added to the one
// or two output rows it overlaps; an output row is handed out as soon as its
// last input row has arrived. The state holds a few rows and a table as wide
// as the input, and nothing that grows with the height.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

// The size that fits (in_w x in_h) into (box_w x box_h), keeping the aspect
// ratio and never enlarging; a box side of 0 is unbounded. The side that
// limits gets the box's size exactly, the other is rounded to the nearest
// pixel and is at least 1. A picture already inside the box (or with a side
// of 0) keeps its size.
void fit_size(std::int32_t in_w, std::int32_t in_h, std::int32_t box_w, std::int32_t box_h, std::int32_t* out_w,
              std::int32_t* out_h);

// Where an input column's pixel goes: to the output pixel `first` with
// weight `weight_first`, and to the next one with `weight_next` (an input
// pixel is never wider than an output pixel, so it meets at most two).
struct fit_column {
    std::uint32_t first = 0;
    std::uint32_t weight_first = 0;
    std::uint32_t weight_next = 0;
};

struct fit_state {
    std::int32_t in_w = 0, in_h = 0, out_w = 0, out_h = 0;
    std::int64_t rows_in = 0;           // input rows pushed so far
    bool ready = false;                 // `current` holds a finished output row
    std::vector<fit_column> columns;    // in_w
    std::vector<std::uint32_t> across;  // out_w + 1: one input row averaged across, * 65536
    std::vector<std::uint64_t> current; // out_w: the output row being summed, * 2^32
    std::vector<std::uint64_t> next;    // out_w: the part of the row after it already summed
};

// Prepares scaling in_w x in_h to out_w x out_h, 1 <= out <= in both ways
// (from fit_size). The only allocations of the module happen here.
void fit_start(fit_state* state, std::int32_t in_w, std::int32_t in_h, std::int32_t out_w, std::int32_t out_h);

// Adds the next input row (in_w linear values). Returns true when an output
// row is finished: take it with fit_take_row before pushing again. Rows past
// in_h are ignored.
bool fit_push_row(fit_state* state, std::span<const std::uint16_t> linear_in);

// The finished output row (out_w linear values).
void fit_take_row(fit_state* state, std::span<std::uint16_t> linear_out);
