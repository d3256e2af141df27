// SPDX-License-Identifier: MIT
#include "picture/fit.h"

#include <algorithm>
#include <utility>

namespace {

constexpr int WEIGHT_BITS = 16;
constexpr std::uint32_t WEIGHT_ONE = std::uint32_t{1} << WEIGHT_BITS; // a whole output pixel
constexpr std::uint64_t ROUND_32 = std::uint64_t{1} << 31;            // half of what fit_take_row drops

// How much of an output pixel (of `span` input units) lies before `offset`
// units from its start, in WEIGHT_ONE parts, rounded. An input pixel's
// weight is the difference between this at its two edges, so the weights of
// one output pixel always sum to exactly WEIGHT_ONE.
std::uint32_t covered(std::int64_t offset, std::int64_t span) {
    return static_cast<std::uint32_t>((offset * 2 * WEIGHT_ONE + span) / (2 * span));
}

// Input pixel `i` of `in` (each `out` units long) within output pixels of
// `in` units each: the output pixel its start falls in, and its weight
// there and in the next.
fit_column place(std::int64_t i, std::int64_t in, std::int64_t out) {
    const std::int64_t start = i * out;
    const std::int64_t end = start + out;
    const std::int64_t first = start / in;
    const std::int64_t first_start = first * in;
    const std::int64_t boundary = first_start + in;
    fit_column column;
    column.first = static_cast<std::uint32_t>(first);
    if (end <= boundary) {
        column.weight_first = covered(end - first_start, in) - covered(start - first_start, in);
    } else {
        column.weight_first = WEIGHT_ONE - covered(start - first_start, in);
        column.weight_next = covered(end - boundary, in);
    }
    return column;
}

} // namespace

void fit_size(std::int32_t in_w, std::int32_t in_h, std::int32_t box_w, std::int32_t box_h, std::int32_t* out_w,
              std::int32_t* out_h) {
    *out_w = in_w;
    *out_h = in_h;
    const bool wide = box_w > 0 && in_w > box_w;
    const bool tall = box_h > 0 && in_h > box_h;
    if (in_w <= 0 || in_h <= 0 || (!wide && !tall)) {
        return;
    }
    const std::int64_t w = in_w;
    const std::int64_t h = in_h;
    // The width limits when box_w / in_w <= box_h / in_h.
    if (wide && (box_h <= 0 || std::int64_t{box_w} * h <= std::int64_t{box_h} * w)) {
        *out_w = box_w;
        *out_h = static_cast<std::int32_t>(std::max<std::int64_t>(1, (2 * h * box_w + w) / (2 * w)));
    } else {
        *out_h = box_h;
        *out_w = static_cast<std::int32_t>(std::max<std::int64_t>(1, (2 * w * box_h + h) / (2 * h)));
    }
}

void fit_start(fit_state* state, std::int32_t in_w, std::int32_t in_h, std::int32_t out_w, std::int32_t out_h) {
    state->in_w = in_w;
    state->in_h = in_h;
    state->out_w = out_w;
    state->out_h = out_h;
    state->rows_in = 0;
    state->ready = false;
    const auto width_in = static_cast<std::size_t>(std::max(in_w, 0));
    const auto width_out = static_cast<std::size_t>(std::max(out_w, 0));
    state->columns.resize(width_in);
    for (std::size_t i = 0; i < width_in; ++i) {
        state->columns[i] = place(static_cast<std::int64_t>(i), in_w, out_w);
    }
    state->across.assign(width_out + 1, 0); // + 1: the last column's zero weight to the next lands here
    state->current.assign(width_out, 0);
    state->next.assign(width_out, 0);
}

bool fit_push_row(fit_state* state, std::span<const std::uint16_t> linear_in) {
    if (state->rows_in >= state->in_h || state->out_w <= 0) {
        return false;
    }
    // Across: each input pixel into its one or two output pixels. The sums
    // stay below 2^32: at most 65535 * WEIGHT_ONE.
    std::uint32_t* across = state->across.data();
    const fit_column* columns = state->columns.data();
    const std::size_t width_in = static_cast<std::size_t>(state->in_w);
    for (std::size_t i = 0; i < width_in; ++i) {
        const std::uint32_t value = linear_in[i];
        across[columns[i].first] += value * columns[i].weight_first;
        across[columns[i].first + 1] += value * columns[i].weight_next;
    }

    // Down: the row into the output row it starts in and, past that row's
    // lower edge, the next one.
    const fit_column row = place(state->rows_in++, state->in_h, state->out_h);
    const std::size_t width_out = static_cast<std::size_t>(state->out_w);
    std::uint64_t* current = state->current.data();
    std::uint64_t* next = state->next.data();
    // The row across is cleared on the way, for the next input row.
    if (row.weight_next != 0) {
        for (std::size_t x = 0; x < width_out; ++x) {
            current[x] += std::uint64_t{across[x]} * row.weight_first;
            next[x] += std::uint64_t{across[x]} * row.weight_next;
            across[x] = 0;
        }
    } else {
        for (std::size_t x = 0; x < width_out; ++x) {
            current[x] += std::uint64_t{across[x]} * row.weight_first;
            across[x] = 0;
        }
    }
    across[width_out] = 0;
    // The output row is finished when this input row reaches its lower edge:
    // the next row starts in another output row, or there is none.
    const std::int64_t end = state->rows_in * state->out_h;
    state->ready = end >= (std::int64_t{row.first} + 1) * state->in_h;
    return state->ready;
}

void fit_take_row(fit_state* state, std::span<std::uint16_t> linear_out) {
    const std::size_t width_out = static_cast<std::size_t>(state->out_w);
    // The row taken is cleared on the way and becomes the one after next.
    std::uint64_t* current = state->current.data();
    for (std::size_t x = 0; x < width_out; ++x) {
        linear_out[x] = static_cast<std::uint16_t>((current[x] + ROUND_32) >> 32);
        current[x] = 0;
    }
    std::swap(state->current, state->next);
    state->ready = false;
}
