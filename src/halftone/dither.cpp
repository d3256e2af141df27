// SPDX-License-Identifier: MIT
#include "halftone/dither.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "halftone/bayer.h"
#include "halftone/luminance.h"

namespace {

constexpr std::int32_t WHITE = 65535;
constexpr std::int32_t MIDDLE = 32768; // where diffusion decides: errors then stay within half of white
constexpr std::int32_t MATRIX_SIDE = BAYER_SIDE;
constexpr std::int32_t MATRIX_LEVELS = BAYER_LEVELS;
constexpr std::int32_t ROW_CYCLE = 24;

// The Bayer screen's thresholds (bayer.h).
void make_matrix(std::vector<std::uint16_t>* matrix) {
    matrix->resize(static_cast<std::size_t>(MATRIX_LEVELS));
    for (std::int32_t y = 0; y < BAYER_SIDE; ++y) {
        for (std::int32_t x = 0; x < BAYER_SIDE; ++x) {
            (*matrix)[static_cast<std::size_t>(y * BAYER_SIDE + x)] =
                bayer_threshold(bayer_rank(BAYER_SIDE, y, x), MATRIX_LEVELS);
        }
    }
}

// What a pixel's value is measured against once it is decided: 0 for
// black (index 1), white for white (index 0).
constexpr std::int32_t DECIDED[2] = {WHITE, 0};

// 1 when `value` is below the middle, else 0: the sign bit of the
// difference, without a branch that the noise of a photo would mispredict.
inline std::uint32_t below_middle(std::int32_t value) {
    return static_cast<std::uint32_t>(value - MIDDLE) >> 31;
}

// Where a row's values come from: linear light as it is, or grey samples
// looked up in a luminance table on the way (one pass instead of two).
struct linear_values {
    const std::uint16_t* values;
    std::int32_t operator()(std::ptrdiff_t x) const {
        return values[x];
    }
};
struct looked_up_samples {
    const std::uint16_t* samples;
    const std::uint16_t* to_linear;
    std::int32_t operator()(std::ptrdiff_t x) const {
        return to_linear[samples[x]];
    }
};
// Linear light from a source, coded on the sRGB scale on the way.
template <typename Source>
struct srgb_coded {
    Source in;
    const std::uint16_t* coded;
    std::int32_t operator()(std::ptrdiff_t x) const {
        return coded[in(x)];
    }
};

// One Floyd-Steinberg pixel: decides it, and returns its error.
inline std::int32_t floyd_steinberg_pixel(std::int32_t in, std::uint8_t* out, std::int32_t below, std::int32_t right) {
    const std::int32_t value = in + ((below + right) >> 4);
    const std::uint32_t black = below_middle(value);
    *out = static_cast<std::uint8_t>(black);
    return value - DECIDED[black];
}

// One Floyd-Steinberg row in the direction STEP (+1 left to right, -1
// right to left). `errors` holds one entry a pixel plus one on each side,
// the error coming from the row above, * 16 (the weights' denominator, so the
// parts add up exactly). As the row goes the entries behind the pixel are
// overwritten with what goes to the row below; the entries still being
// summed travel in registers. The 8 that rounds the sixteenths rides with
// the 7/16 to the right. Two pixels a turn, so that the registers trade
// roles instead of values, and one index for every array.
template <int STEP, typename Source>
void floyd_steinberg_row(Source in, std::uint8_t* out, std::int32_t* errors, std::int32_t width) {
    std::int32_t* below = errors + 1; // below[x]: the entry of pixel x
    std::ptrdiff_t x = STEP > 0 ? 0 : width - 1;
    const std::ptrdiff_t pairs_end = x + STEP * (width / 2 * 2);
    std::int32_t right = 8;  // 7/16 of the last error (+ 8), to this pixel
    std::int32_t behind = 0; // the row below at the last pixel
    std::int32_t ahead = 0;  // the row below at this pixel
    for (; x != pairs_end; x += 2 * STEP) {
        const std::int32_t a = floyd_steinberg_pixel(in(x), out + x, below[x], right);
        const std::int32_t three_a = 3 * a;
        below[x - STEP] = behind + three_a;
        const std::int32_t b =
            floyd_steinberg_pixel(in(x + STEP), out + x + STEP, below[x + STEP], three_a + 4 * a + 8);
        const std::int32_t three_b = 3 * b;
        below[x] = ahead + 5 * a + three_b;
        behind = a + 5 * b;
        ahead = b;
        right = three_b + 4 * b + 8;
    }
    if (x != pairs_end + STEP * (width % 2)) {
        const std::int32_t a = floyd_steinberg_pixel(in(x), out + x, below[x], right);
        below[x - STEP] = behind + 3 * a;
        behind = ahead + 5 * a;
        x += STEP;
    }
    below[x - STEP] = behind;
}

// Swaps black and white in a row already dithered (a pass the compiler does
// many bytes at a time, cheaper than a step in the diffusion's loop).
void invert_row(std::uint8_t* out, std::int32_t width) {
    for (std::int32_t x = 0; x < width; ++x) {
        out[x] ^= 1;
    }
}

// One Atkinson row, left to right: an eighth of the error to the next two
// pixels, to three in the row below and one in the row after. `below` and
// `after` have one entry a pixel plus one before and two after, the first
// pixel at [1]; `here` holds what reached this row.
template <typename Source>
void atkinson_row(Source in, std::uint8_t* out, std::int32_t* here, std::int32_t* below, std::int32_t* after,
                  std::int32_t width) {
    std::int32_t next = 0;     // to this pixel from the two before it
    std::int32_t next_two = 0; // to the pixel after it
    for (std::int32_t x = 0; x < width; ++x) {
        const std::int32_t value = in(x) + here[x + 1] + next;
        here[x + 1] = 0; // cleared on the way: it becomes the row after next
        const std::uint32_t black = below_middle(value);
        const std::int32_t eighth = (value - DECIDED[black] + 4) >> 3;
        out[x] = static_cast<std::uint8_t>(black);
        next = next_two + eighth;
        next_two = eighth;
        below[x] += eighth;
        below[x + 1] += eighth;
        below[x + 2] += eighth;
        after[x + 1] += eighth;
    }
}

// Black where a value is below its threshold, the thresholds repeating every
// MATRIX_SIDE pixels: a row of the ordered matrix, or one level 8 times. A
// block of COMPARE_BLOCK pixels at a time (the row's thresholds twice), in
// local arrays that nothing else can reach (the output bytes could alias
// anything), so that the compiler does the sixteen comparisons in a few
// wide operations.
constexpr std::int32_t COMPARE_BLOCK = 2 * MATRIX_SIDE;

template <typename Source>
void compare_row(Source in, std::uint8_t* out, const std::uint16_t* threshold_row, std::int32_t width,
                 std::uint8_t invert) {
    std::array<std::uint16_t, COMPARE_BLOCK> thresholds;
    for (std::size_t k = 0; k < COMPARE_BLOCK; ++k) {
        thresholds[k] = threshold_row[k % MATRIX_SIDE];
    }
    std::array<std::uint16_t, COMPARE_BLOCK> values;
    std::array<std::uint8_t, COMPARE_BLOCK> block;
    std::int32_t x = 0;
    for (; x + COMPARE_BLOCK <= width; x += COMPARE_BLOCK) {
        for (std::size_t k = 0; k < COMPARE_BLOCK; ++k) {
            values[k] = static_cast<std::uint16_t>(in(x + static_cast<std::ptrdiff_t>(k)));
        }
        for (std::size_t k = 0; k < COMPARE_BLOCK; ++k) {
            block[k] = static_cast<std::uint8_t>((values[k] < thresholds[k] ? 1 : 0) ^ invert);
        }
        std::memcpy(out + x, block.data(), sizeof block);
    }
    for (std::size_t k = 0; x < width; ++x, ++k) {
        out[x] = static_cast<std::uint8_t>((in(x) < thresholds[k] ? 1 : 0) ^ invert);
    }
}

// The thresholds `matrix` holds in linear light, moved into the scale of
// the samples that `to_linear` looks up: each becomes the first sample whose
// linear value reaches it. Where the table never falls, a sample is below
// that exactly when its linear value is below the threshold, so ordered and
// threshold compare grey rows as they are read, without the lookup that is
// most of their cost. False, and nothing to use, where the table falls or
// some threshold is beyond it.
bool make_sample_matrix(std::span<const std::uint16_t> to_linear, const std::vector<std::uint16_t>& matrix,
                        std::vector<std::uint16_t>* sample_matrix) {
    // No early way out, and each step down in the samples' own width (a
    // subtraction that stops at 0), so that the whole table goes eight
    // entries an instruction.
    std::uint16_t falls = 0;
    for (std::size_t s = 1; s < to_linear.size(); ++s) {
        const std::uint16_t before = to_linear[s - 1];
        const std::uint16_t here = to_linear[s];
        falls |= static_cast<std::uint16_t>(before > here ? before - here : 0);
    }
    if (falls != 0 || to_linear.empty() || to_linear.size() > std::size_t{WHITE} + 1) {
        return false;
    }
    for (std::size_t i = 0; i < matrix.size(); ++i) {
        const auto first = std::lower_bound(to_linear.begin(), to_linear.end(), matrix[i]);
        if (first == to_linear.end()) {
            return false;
        }
        (*sample_matrix)[i] = static_cast<std::uint16_t>(first - to_linear.begin());
    }
    return true;
}

template <typename Source>
void dither_from(dither_state* state, Source in, std::uint8_t* out, const std::uint16_t* matrix) {
    const std::int32_t width = state->width;
    switch (state->method) {
    case dither_method::floyd_steinberg:
        if (state->row % 2 == 0) {
            floyd_steinberg_row<1>(in, out, state->errors.data(), width);
        } else {
            floyd_steinberg_row<-1>(in, out, state->errors.data(), width);
        }
        if (state->invert != 0) {
            invert_row(out, width);
        }
        break;
    case dither_method::atkinson: {
        // Three rows of entries in turn: this row's, the next, the one after.
        const auto entries = static_cast<std::size_t>(width) + 3;
        const std::size_t turn = static_cast<std::size_t>(state->row % 3);
        std::int32_t* here = state->errors.data() + turn * entries;
        std::int32_t* below = state->errors.data() + (turn + 1) % 3 * entries;
        std::int32_t* after = state->errors.data() + (turn + 2) % 3 * entries;
        atkinson_row(srgb_coded<Source>{in, state->coded.data()}, out, here, below, after, width);
        if (state->invert != 0) {
            invert_row(out, width);
        }
        // What fell off the sides, never read, must not pile up.
        here[0] = 0;
        here[entries - 2] = 0;
        here[entries - 1] = 0;
        break;
    }
    case dither_method::ordered:
        compare_row(in, out, matrix + state->row % MATRIX_SIDE * MATRIX_SIDE, width, state->invert);
        break;
    case dither_method::threshold:
        compare_row(in, out, matrix, width, state->invert);
        break;
    }
    // Rows counted round the least common multiple of the serpentine's 2,
    // Atkinson's 3 rows and the matrix's 8: any height, no overflow.
    state->row = (state->row + 1) % ROW_CYCLE;
}

} // namespace

void dither_start(dither_state* state, std::int32_t width, dither_method method, int threshold_percent, bool invert) {
    state->method = method;
    state->width = std::max(width, 0);
    state->row = 0;
    state->invert = invert ? 1 : 0;
    // The percentage is of the sRGB-coded scale, which the eye sees as even
    // steps: its level in linear light (50 % is 21 % of linear white).
    const auto percent = static_cast<std::uint32_t>(std::clamp(threshold_percent, 0, 100));
    const std::int32_t linear = luminance_of_sample(percent, {1, 100, transfer_curve::srgb, 0});
    state->level = static_cast<std::uint16_t>(std::clamp(linear, 1, WHITE));
    const auto entries = static_cast<std::size_t>(state->width) + 3;
    state->errors.clear();
    state->coded.clear();
    state->matrix.clear();
    state->sample_matrix.clear();
    state->sample_matrix_table = nullptr;
    state->sample_matrix_usable = false;
    switch (method) {
    case dither_method::floyd_steinberg:
        state->errors.assign(entries, 0);
        break;
    case dither_method::atkinson:
        state->errors.assign(3 * entries, 0); // this row's, the next and the one after
        srgb_coded_table(&state->coded);
        break;
    case dither_method::ordered:
        make_matrix(&state->matrix);
        break;
    case dither_method::threshold:
        state->matrix.assign(MATRIX_SIDE, state->level); // one row of the same level
        break;
    }
    state->sample_matrix.resize(state->matrix.size());
}

void dither_row(dither_state* state, std::span<const std::uint16_t> linear, std::span<std::uint8_t> pixels) {
    dither_from(state, linear_values{linear.data()}, pixels.data(), state->matrix.data());
}

void dither_grey_row(dither_state* state, std::span<const std::uint16_t> samples,
                     std::span<const std::uint16_t> to_linear, std::span<std::uint8_t> pixels) {
    if (!state->sample_matrix.empty()) {
        if (state->sample_matrix_table != to_linear.data()) {
            state->sample_matrix_table = to_linear.data();
            state->sample_matrix_usable = make_sample_matrix(to_linear, state->matrix, &state->sample_matrix);
        }
        if (state->sample_matrix_usable) {
            // The samples against thresholds in their own scale, as they are.
            dither_from(state, linear_values{samples.data()}, pixels.data(), state->sample_matrix.data());
            return;
        }
    }
    dither_from(state, looked_up_samples{samples.data(), to_linear.data()}, pixels.data(), state->matrix.data());
}
