// SPDX-License-Identifier: MIT
#include "halftone/fit.h"

#include <algorithm>
#include <utility>

namespace {

constexpr int WEIGHT_BITS = 16;
constexpr std::uint32_t WEIGHT_ONE = std::uint32_t{1} << WEIGHT_BITS; // a whole output pixel
constexpr std::uint64_t ROUND_48 = std::uint64_t{1} << 47;            // half of what fit_take_row drops

// How much of an output pixel (of `span` input units) lies before `offset`
// units from its start, in WEIGHT_ONE parts, rounded. An input pixel's
// weight is the difference between this at its two edges, so the weights of
// one output pixel always sum to exactly WEIGHT_ONE.
std::uint32_t covered(std::int64_t offset, std::int64_t span) {
    return static_cast<std::uint32_t>((offset * 2 * WEIGHT_ONE + span) / (2 * span));
}

// Where an input row goes: to the output row `first` with `weight_first`
// (of WEIGHT_ONE) and to the next with `weight_next`; an input row is never
// taller than an output row, so it meets at most two.
struct fit_row {
    std::int64_t first = 0;
    std::uint32_t weight_first = 0;
    std::uint32_t weight_next = 0;
};

// Input row `i` of `in` (each `out` units tall) within output rows of `in`
// units each.
fit_row place(std::int64_t i, std::int64_t in, std::int64_t out) {
    const std::int64_t start = i * out;
    const std::int64_t end = start + out;
    const std::int64_t first = start / in;
    const std::int64_t first_start = first * in;
    const std::int64_t boundary = first_start + in;
    fit_row row;
    row.first = first;
    if (end <= boundary) {
        row.weight_first = covered(end - first_start, in) - covered(start - first_start, in);
    } else {
        row.weight_first = WEIGHT_ONE - covered(start - first_start, in);
        row.weight_next = covered(end - boundary, in);
    }
    return row;
}

// The left edge of output pixel `j` of `out` (each `in` units wide) among
// input pixels of `out` units each.
fit_edge edge_of(std::int64_t j, std::int64_t in, std::int64_t out) {
    const std::int64_t units = j * in;
    fit_edge edge;
    edge.column = static_cast<std::uint32_t>(units / out);
    edge.part = static_cast<std::uint32_t>(units % out);
    return edge;
}

// Adds a row into the column sums by `weight` (at most WEIGHT_ONE). A
// weight below WEIGHT_ONE fits 16 bits, and 16 x 16 bits is a product the
// common vector units make eight at a time.
void add_down(std::uint32_t* columns, const std::uint16_t* in, std::size_t width, std::uint32_t weight) {
    if (weight == WEIGHT_ONE) {
        for (std::size_t i = 0; i < width; ++i) {
            columns[i] += std::uint32_t{in[i]} << WEIGHT_BITS;
        }
        return;
    }
    const auto share = static_cast<std::uint16_t>(weight);
    for (std::size_t i = 0; i < width; ++i) {
        columns[i] += static_cast<std::uint32_t>(in[i]) * share;
    }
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
    const auto width_out = static_cast<std::size_t>(std::max(out_w, 0));
    state->reciprocal = in_w > 0 ? ((std::uint64_t{1} << 49) / static_cast<std::uint64_t>(in_w) + 1) / 2 : 0;
    const auto width_in = static_cast<std::size_t>(std::max(in_w, 0));
    state->edges.resize(width_out + 1);
    for (std::size_t j = 0; j <= width_out; ++j) {
        state->edges[j] = edge_of(static_cast<std::int64_t>(j), in_w, out_w);
    }
    // + 2: the right edge of the last output pixel lies 0 units into a
    // column past the row, whose sum is 0.
    state->sums.assign(width_in + 2, 0);
    state->current.assign(width_in, 0);
    state->next.assign(width_in, 0);
}

bool fit_push_row(fit_state* state, std::span<const std::uint16_t> linear_in) {
    if (state->rows_in >= state->in_h || state->out_w <= 0) {
        return false;
    }
    // Down first, column by column, into the output row this input row
    // starts in and, past that row's lower edge, the next one: a plain
    // multiply-add over the row that the compiler does several columns at a
    // time. A column's sum stays below 2^32 (its weights sum to WEIGHT_ONE).
    const fit_row row = place(state->rows_in++, state->in_h, state->out_h);
    const std::uint16_t* in = linear_in.data();
    std::uint32_t* current = state->current.data();
    std::uint32_t* next = state->next.data();
    const auto width_in = static_cast<std::size_t>(state->in_w);
    add_down(current, in, width_in, row.weight_first);
    if (row.weight_next != 0) {
        add_down(next, in, width_in, row.weight_next);
    }
    // The output row is finished when this input row reaches its lower edge:
    // the next row starts in another output row, or there is none.
    const std::int64_t end = state->rows_in * state->out_h;
    state->ready = end >= (row.first + 1) * state->in_h;
    return state->ready;
}

void fit_take_row(fit_state* state, std::span<std::uint16_t> linear_out) {
    // Across, once per output row: the columns' running sums, then each
    // output pixel as the difference of what lies left of its two edges,
    // with the columns cut by an edge counted by the units on each side.
    // The columns are cleared on the way (the row becomes the one after
    // next); a column's own sum is the difference of two running sums.
    std::uint32_t* columns = state->current.data();
    std::uint64_t* sums = state->sums.data();
    const auto width_in = static_cast<std::size_t>(state->in_w);
    std::uint64_t running = 0;
    for (std::size_t i = 0; i < width_in; ++i) {
        sums[i + 1] = running += columns[i];
        columns[i] = 0;
    }
    sums[width_in + 1] = running; // the column past the row is 0
    // What lies left of an edge can pass 2^64 on the widest rows; the
    // differences, below 2^48 (mean * in_w * WEIGHT_ONE), come out right
    // all the same in unsigned arithmetic. Dropping the 16 bits of the
    // weights keeps the product with the reciprocal of in_w (2^48 / in_w)
    // below 2^64: each mean is exact to within 1/in_w of a step, and a flat
    // picture exactly flat.
    const fit_edge* edges = state->edges.data();
    const std::size_t width_out = static_cast<std::size_t>(state->out_w);
    const auto whole = static_cast<std::uint64_t>(state->out_w);
    const std::uint64_t reciprocal = state->reciprocal;
    std::uint64_t left = 0; // left of the first edge: nothing
    for (std::size_t j = 0; j < width_out; ++j) {
        const fit_edge edge = edges[j + 1];
        const std::uint64_t cut = sums[edge.column + 1] - sums[edge.column];
        const std::uint64_t right = sums[edge.column] * whole + edge.part * cut;
        const std::uint64_t mean = (right - left + WEIGHT_ONE / 2) >> WEIGHT_BITS;
        linear_out[j] = static_cast<std::uint16_t>((mean * reciprocal + ROUND_48) >> 48);
        left = right;
    }
    std::swap(state->current, state->next);
    state->ready = false;
}
