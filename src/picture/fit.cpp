// SPDX-License-Identifier: MIT
#include "picture/fit.h"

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

// Output column `j` of `out` (each `in` units wide) over input pixels of
// `out` units each.
fit_span span_of(std::int64_t j, std::int64_t in, std::int64_t out) {
    const std::int64_t start = j * in;
    const std::int64_t end = start + in;
    fit_span span;
    span.first = static_cast<std::uint32_t>(start / out);
    span.last = static_cast<std::uint32_t>((end - 1) / out);
    span.inside = span.first == span.last ? span.last : span.first + 1;
    if (span.first == span.last) {
        span.weight_first = static_cast<std::uint32_t>(in); // the same size: one pixel each
    } else {
        span.weight_first = static_cast<std::uint32_t>((std::int64_t{span.first} + 1) * out - start);
        span.weight_last = static_cast<std::uint32_t>(end - std::int64_t{span.last} * out);
    }
    return span;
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
    state->spans.resize(width_out);
    state->sums.assign(static_cast<std::size_t>(std::max(in_w, 0)) + 1, 0);
    for (std::size_t j = 0; j < width_out; ++j) {
        state->spans[j] = span_of(static_cast<std::int64_t>(j), in_w, out_w);
    }
    state->current.assign(width_out, 0);
    state->next.assign(width_out, 0);
}

bool fit_push_row(fit_state* state, std::span<const std::uint16_t> linear_in) {
    if (state->rows_in >= state->in_h || state->out_w <= 0) {
        return false;
    }
    // The row's running sums first, so that the whole pixels of any span
    // cost one subtraction, however many they are. They stay within 32 bits
    // (at most 65535 * FIT_MAX_WIDTH), as does each span's weighted sum.
    const std::uint16_t* in = linear_in.data();
    std::uint32_t* sums = state->sums.data();
    const auto width_in = static_cast<std::size_t>(state->in_w);
    std::uint32_t running = 0;
    std::size_t i = 0;
    for (; i + 4 <= width_in; i += 4) { // four at a time: a third of the loop's own instructions
        sums[i + 1] = running += in[i];
        sums[i + 2] = running += in[i + 1];
        sums[i + 3] = running += in[i + 2];
        sums[i + 4] = running += in[i + 3];
    }
    for (; i < width_in; ++i) {
        sums[i + 1] = running += in[i];
    }
    // Each output pixel's span with its exact weights, added down into the
    // output row this input row starts in and, past that row's lower edge,
    // the next one. The sums are brought to 0 .. 65535 once per output row,
    // in fit_take_row.
    const fit_row row = place(state->rows_in++, state->in_h, state->out_h);
    const fit_span* spans = state->spans.data();
    std::uint64_t* current = state->current.data();
    std::uint64_t* next = state->next.data();
    const std::size_t width_out = static_cast<std::size_t>(state->out_w);
    const auto whole = static_cast<std::uint32_t>(state->out_w);
    const auto span_sum = [&](std::size_t j) -> std::uint64_t {
        const fit_span span = spans[j];
        return span.weight_first * in[span.first] + whole * (sums[span.last] - sums[span.inside]) +
               span.weight_last * in[span.last];
    };
    if (row.weight_next != 0) {
        for (std::size_t j = 0; j < width_out; ++j) {
            const std::uint64_t sum = span_sum(j);
            current[j] += sum * row.weight_first;
            next[j] += sum * row.weight_next;
        }
    } else {
        for (std::size_t j = 0; j < width_out; ++j) {
            current[j] += span_sum(j) * row.weight_first;
        }
    }
    // The output row is finished when this input row reaches its lower edge:
    // the next row starts in another output row, or there is none.
    const std::int64_t end = state->rows_in * state->out_h;
    state->ready = end >= (row.first + 1) * state->in_h;
    return state->ready;
}

void fit_take_row(fit_state* state, std::span<std::uint16_t> linear_out) {
    const std::size_t width_out = static_cast<std::size_t>(state->out_w);
    // An output pixel's total is its mean * in_w * WEIGHT_ONE, below 2^48.
    // Dropping the 16 bits of the weights first keeps the product with the
    // reciprocal of in_w (2^48 / in_w) below 2^64; the mean comes out exact
    // to within 1/in_w of a step, and a flat picture exactly flat. The row
    // taken is cleared on the way and becomes the one after next.
    std::uint64_t* current = state->current.data();
    const std::uint64_t reciprocal = state->reciprocal;
    for (std::size_t x = 0; x < width_out; ++x) {
        const std::uint64_t total = (current[x] + WEIGHT_ONE / 2) >> WEIGHT_BITS;
        linear_out[x] = static_cast<std::uint16_t>((total * reciprocal + ROUND_48) >> 48);
        current[x] = 0;
    }
    std::swap(state->current, state->next);
    state->ready = false;
}
