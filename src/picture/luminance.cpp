// SPDX-License-Identifier: MIT
#include "picture/luminance.h"

#include <bit>

namespace {

// The tables are computed in fixed point with FRACTION_BITS after the point,
// in 64-bit integers: unlike a floating-point power function, whose last bit
// may differ between C runtimes (and whose x87 evaluation differs again),
// integer arithmetic gives the same tables on every machine. 30 bits keep a
// table entry within a hundredth of a step of the exact curve, and every
// product below within 63 bits.
constexpr int FRACTION_BITS = 30;
constexpr std::int64_t FIXED_ONE = std::int64_t{1} << FRACTION_BITS;
constexpr std::int64_t LN_2 = 744261118; // ln 2 * 2^30, rounded

// Luminance weights of the sRGB primaries, * 65536, rounded so that they sum
// to exactly 65536: equal R, G and B give that value back unchanged.
constexpr std::uint32_t WEIGHT_RED = 13933;   // 0.2126
constexpr std::uint32_t WEIGHT_GREEN = 46871; // 0.7152
constexpr std::uint32_t WEIGHT_BLUE = 4732;   // 0.0722
static_assert(WEIGHT_RED + WEIGHT_GREEN + WEIGHT_BLUE == 65536);

constexpr std::uint32_t OPAQUE = 65536;   // an opacity of 1, so that a full alpha keeps the pixel exactly
constexpr std::size_t TABLE_SIZE = 65536; // every 16-bit sample
constexpr std::uint32_t ROUND_16 = 32768; // half of the 16 bits the weighted sums drop

// log2(x) for an integer x >= 1, in fixed point: the integer part from the
// highest set bit, the fraction bit by bit by squaring the mantissa (each
// squaring that reaches 2 is a set bit).
std::int64_t log2_fixed(std::uint64_t x) {
    const int top = static_cast<int>(std::bit_width(x)) - 1;                       // x < 2^31 here
    std::int64_t mantissa = static_cast<std::int64_t>(x << (FRACTION_BITS - top)); // in [1, 2)
    std::int64_t result = static_cast<std::int64_t>(top) << FRACTION_BITS;
    for (int bit = FRACTION_BITS - 1; bit >= 0; --bit) {
        mantissa = (mantissa * mantissa) >> FRACTION_BITS;
        if (mantissa >= 2 * FIXED_ONE) {
            mantissa >>= 1;
            result += std::int64_t{1} << bit;
        }
    }
    return result;
}

// 2^y for y <= 0 in fixed point: 2^-n by a shift, 2^-f for the fraction
// f < 1 by the series of e^(-f ln 2), whose terms fall below the last bit
// by the 14th.
std::int64_t exp2_fixed(std::int64_t y) {
    const std::int64_t x = -y;
    const std::int64_t whole = x >> FRACTION_BITS;
    if (whole > FRACTION_BITS) {
        return 0;
    }
    const std::int64_t z = ((x & (FIXED_ONE - 1)) * LN_2) >> FRACTION_BITS;
    std::int64_t term = FIXED_ONE;
    std::int64_t sum = FIXED_ONE;
    for (std::int64_t k = 1; k <= 14; ++k) {
        term = -((term * z) >> FRACTION_BITS) / k;
        sum += term;
    }
    return sum >> whole;
}

// A fixed-point fraction 0 .. 1 as 0 .. 65535, rounded.
std::uint16_t to_linear_16(std::int64_t fraction) {
    return static_cast<std::uint16_t>((fraction * LINEAR_WHITE + FIXED_ONE / 2) >> FRACTION_BITS);
}

// round(65535 * numerator / denominator), numerator <= denominator.
std::uint16_t ratio_16(std::int64_t numerator, std::int64_t denominator) {
    return static_cast<std::uint16_t>((2 * LINEAR_WHITE * numerator + denominator) / (2 * denominator));
}

} // namespace

std::uint16_t luminance_of_sample(std::uint32_t sample, const sample_format& format) {
    const std::int64_t s = sample;
    const std::int64_t m = format.maxval;
    if (s >= m) {
        return LINEAR_WHITE;
    }
    if (s == 0) {
        return 0;
    }
    if (format.transfer == transfer_curve::linear) {
        return ratio_16(s, m);
    }
    if (format.transfer == transfer_curve::gamma && format.gamma_1e5 != 0) {
        // The file stores light^gamma: light is sample^(1 / gamma).
        const std::int64_t log_value =
            log2_fixed(static_cast<std::uint64_t>(s)) - log2_fixed(static_cast<std::uint64_t>(m));
        return to_linear_16(exp2_fixed(log_value * 100000 / format.gamma_1e5));
    }
    // sRGB: a straight line up to 0.04045, then ((v + 0.055) / 1.055)^2.4,
    // with v = s / m and every constant as an exact ratio of integers.
    if (s * 100000 <= 4045 * m) {
        return ratio_16(s * 100, 1292 * m);
    }
    const std::int64_t log_value =
        log2_fixed(static_cast<std::uint64_t>(1000 * s + 55 * m)) - log2_fixed(static_cast<std::uint64_t>(1055 * m));
    return to_linear_16(exp2_fixed(log_value * 12 / 5));
}

void luminance_start(luminance_table* table, const sample_format& format, background_colour background) {
    table->channels = format.channels;
    table->background = background == background_colour::white ? LINEAR_WHITE : 0;
    table->linear.assign(TABLE_SIZE, LINEAR_WHITE);
    for (std::uint32_t s = 0; s < format.maxval && s < TABLE_SIZE; ++s) {
        table->linear[s] = luminance_of_sample(s, format);
    }
    table->opacity.clear();
    if (format.channels == 2 || format.channels == 4) {
        table->opacity.assign(TABLE_SIZE, OPAQUE);
        const std::uint64_t m = format.maxval;
        for (std::uint64_t a = 0; a < m; ++a) {
            table->opacity[a] = static_cast<std::uint32_t>((2 * OPAQUE * a + m) / (2 * m));
        }
    }
}

namespace {

// Colour to luminance; the sum stays below 2^32 (65535 * 65536 + 32768).
std::uint32_t weighted(const std::uint16_t* linear, const std::uint16_t* pixel) {
    return (WEIGHT_RED * linear[pixel[0]] + WEIGHT_GREEN * linear[pixel[1]] + WEIGHT_BLUE * linear[pixel[2]] +
            ROUND_16) >>
           16;
}

// The pixel over the background, both linear, by an opacity of 0 .. 65536;
// below 2^32 like the sum above.
std::uint16_t over(std::uint32_t value, std::uint32_t opacity, std::uint32_t background) {
    return static_cast<std::uint16_t>((value * opacity + background * (OPAQUE - opacity) + ROUND_16) >> 16);
}

} // namespace

void luminance_row(const luminance_table& table, std::span<const std::uint16_t> samples,
                   std::span<std::uint16_t> linear) {
    const std::uint16_t* lookup = table.linear.data();
    const std::uint16_t* in = samples.data();
    std::uint16_t* out = linear.data();
    const std::size_t width = linear.size();
    switch (table.channels) {
    case 1: {
        // Four at a time: a third of the loop's own instructions.
        std::size_t x = 0;
        for (; x + 4 <= width; x += 4) {
            out[x] = lookup[in[x]];
            out[x + 1] = lookup[in[x + 1]];
            out[x + 2] = lookup[in[x + 2]];
            out[x + 3] = lookup[in[x + 3]];
        }
        for (; x < width; ++x) {
            out[x] = lookup[in[x]];
        }
        break;
    }
    case 2:
        for (std::size_t x = 0; x < width; ++x) {
            out[x] = over(lookup[in[2 * x]], table.opacity[in[2 * x + 1]], table.background);
        }
        break;
    case 3:
        for (std::size_t x = 0; x < width; ++x) {
            out[x] = static_cast<std::uint16_t>(weighted(lookup, in + 3 * x));
        }
        break;
    default:
        for (std::size_t x = 0; x < width; ++x) {
            out[x] = over(weighted(lookup, in + 4 * x), table.opacity[in[4 * x + 3]], table.background);
        }
        break;
    }
}
