// SPDX-License-Identifier: MIT
#include "halftone/luminance.h"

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

constexpr std::int64_t INVERSE_LN_2 = 1549082005; // 2^30 / ln 2, rounded

// log2(x) for an integer x >= 1, in fixed point: the integer part from the
// highest set bit, the fraction bit by bit by squaring the mantissa (each
// squaring that reaches 2 is a set bit). Thirty squarings: used at compile
// time, for the step tables below.
constexpr std::int64_t log2_by_squaring(std::uint64_t x) {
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

// 2^-f for a fraction 0 <= f < 1 in fixed point, by the series of
// e^(-f ln 2), whose terms fall below the last bit by the 14th. Used at
// compile time, for the step tables below.
constexpr std::int64_t exp2_by_series(std::int64_t f) {
    const std::int64_t z = (f * LN_2) >> FRACTION_BITS;
    std::int64_t term = FIXED_ONE;
    std::int64_t sum = FIXED_ONE;
    for (std::int64_t k = 1; k <= 14; ++k) {
        term = -((term * z) >> FRACTION_BITS) / k;
        sum += term;
    }
    return sum;
}

// The curves take a logarithm and a power for every table entry: 65536 of
// them for 16-bit samples. Each starts from a table of 64 steps (made at
// compile time, so every compiler makes the same), and a few terms of a
// series finish it within the last bit.
constexpr int STEP_BITS = 6;
constexpr int STEPS = 1 << STEP_BITS;
constexpr int STEP_SHIFT = FRACTION_BITS - STEP_BITS;

struct step_tables {
    std::int64_t log2_of[STEPS]; // log2(1 + i / 64)
    std::int64_t exp2_of[STEPS]; // 2^(-i / 64)
};

constexpr step_tables make_step_tables() {
    step_tables tables{};
    for (int i = 0; i < STEPS; ++i) {
        tables.log2_of[i] =
            log2_by_squaring(static_cast<std::uint64_t>(STEPS + i)) - (std::int64_t{STEP_BITS} << FRACTION_BITS);
        tables.exp2_of[i] = exp2_by_series(std::int64_t{i} << STEP_SHIFT);
    }
    return tables;
}

constexpr step_tables STEP_TABLES = make_step_tables();

// log2(x) for an integer 1 <= x < 2^31, in fixed point: the highest set
// bit, the step the mantissa m starts in, and ln(1 + d) for the rest,
// d = m / step - 1 < 1/64, whose fifth term is below the last bit.
std::int64_t log2_fixed(std::uint64_t x) {
    const int top = static_cast<int>(std::bit_width(x)) - 1;
    const auto mantissa = static_cast<std::int64_t>(x << (FRACTION_BITS - top)); // in [1, 2)
    const std::int64_t step = (mantissa >> STEP_SHIFT) & (STEPS - 1);
    const std::int64_t base = (STEPS + step) << STEP_SHIFT;
    const std::int64_t d = ((mantissa - base) << FRACTION_BITS) / base;
    const std::int64_t d2 = (d * d) >> FRACTION_BITS;
    const std::int64_t d3 = (d2 * d) >> FRACTION_BITS;
    const std::int64_t d4 = (d3 * d) >> FRACTION_BITS;
    const std::int64_t ln = d - d2 / 2 + d3 / 3 - d4 / 4;
    return (std::int64_t{top} << FRACTION_BITS) + STEP_TABLES.log2_of[step] + ((ln * INVERSE_LN_2) >> FRACTION_BITS);
}

// 2^y for y <= 0 in fixed point: 2^-n by a shift, the step of the fraction
// from the table, e^(-g ln 2) for the rest g < 1/64 by its series, whose
// fifth term is below the last bit.
std::int64_t exp2_fixed(std::int64_t y) {
    const std::int64_t x = -y;
    const std::int64_t whole = x >> FRACTION_BITS;
    if (whole > FRACTION_BITS) {
        return 0;
    }
    const std::int64_t step = (x >> STEP_SHIFT) & (STEPS - 1);
    const std::int64_t z = ((x & ((std::int64_t{1} << STEP_SHIFT) - 1)) * LN_2) >> FRACTION_BITS;
    const std::int64_t z2 = (z * z) >> FRACTION_BITS;
    const std::int64_t z3 = (z2 * z) >> FRACTION_BITS;
    const std::int64_t z4 = (z3 * z) >> FRACTION_BITS;
    const std::int64_t rest = FIXED_ONE - z + z2 / 2 - z3 / 6 + z4 / 24;
    return ((STEP_TABLES.exp2_of[step] * rest) >> FRACTION_BITS) >> whole;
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

namespace {

// A transfer curve prepared for one maxval: what every sample of the
// picture shares, worked out once.
struct curve {
    transfer_curve transfer = transfer_curve::srgb;
    std::int64_t maxval = 1;
    std::uint32_t gamma_1e5 = 0;
    std::int64_t log_denominator = 0; // log2 of what the curve divides a sample by
};

curve curve_of(const sample_format& format) {
    curve c;
    c.maxval = format.maxval;
    c.gamma_1e5 = format.gamma_1e5;
    c.transfer =
        format.transfer == transfer_curve::gamma && format.gamma_1e5 == 0 ? transfer_curve::srgb : format.transfer;
    if (c.transfer == transfer_curve::gamma) {
        c.log_denominator = log2_fixed(static_cast<std::uint64_t>(c.maxval));
    } else if (c.transfer == transfer_curve::srgb) {
        c.log_denominator = log2_fixed(static_cast<std::uint64_t>(1055 * c.maxval));
    }
    return c;
}

std::uint16_t curve_value(const curve& c, std::uint32_t sample) {
    const std::int64_t s = sample;
    const std::int64_t m = c.maxval;
    if (s >= m) {
        return LINEAR_WHITE;
    }
    if (s == 0) {
        return 0;
    }
    switch (c.transfer) {
    case transfer_curve::linear:
        return ratio_16(s, m);
    case transfer_curve::gamma:
        // The file stores light^gamma: light is sample^(1 / gamma).
        return to_linear_16(
            exp2_fixed((log2_fixed(static_cast<std::uint64_t>(s)) - c.log_denominator) * 100000 / c.gamma_1e5));
    case transfer_curve::srgb:
        break;
    }
    // sRGB: a straight line up to 0.04045, then ((v + 0.055) / 1.055)^2.4,
    // with v = s / m and every constant as an exact ratio of integers.
    if (s * 100000 <= 4045 * m) {
        return ratio_16(s * 100, 1292 * m);
    }
    const std::int64_t log_value = log2_fixed(static_cast<std::uint64_t>(1000 * s + 55 * m)) - c.log_denominator;
    return to_linear_16(exp2_fixed(log_value * 12 / 5));
}

} // namespace

std::uint16_t luminance_of_sample(std::uint32_t sample, const sample_format& format) {
    return curve_value(curve_of(format), sample);
}

void srgb_coded_table(std::vector<std::uint16_t>* table) {
    table->resize(TABLE_SIZE);
    const std::int64_t log_white = log2_fixed(LINEAR_WHITE);
    for (std::uint32_t l = 0; l < TABLE_SIZE; ++l) {
        std::uint16_t coded = 0;
        if (l == 0 || l == LINEAR_WHITE) {
            coded = static_cast<std::uint16_t>(l);
        } else if (std::int64_t{l} * 10000000 <= std::int64_t{31308} * LINEAR_WHITE) {
            // The straight line at the bottom: 12.92 times the light.
            coded = ratio_16(std::int64_t{l} * 1292, std::int64_t{LINEAR_WHITE} * 100);
        } else {
            // 1.055 * light^(1 / 2.4) - 0.055.
            const std::int64_t root = exp2_fixed((log2_fixed(l) - log_white) * 5 / 12);
            coded = to_linear_16((1055 * root - 55 * FIXED_ONE) / 1000);
        }
        (*table)[l] = coded;
    }
}

void luminance_start(luminance_table* table, const sample_format& format, background_colour background) {
    table->channels = format.channels;
    table->background = background == background_colour::white ? LINEAR_WHITE : 0;
    table->linear.assign(TABLE_SIZE, LINEAR_WHITE);
    const curve c = curve_of(format);
    for (std::uint32_t s = 0; s < format.maxval && s < TABLE_SIZE; ++s) {
        table->linear[s] = curve_value(c, s);
    }
    table->opacity.clear();
    if (format.channels == 2 || format.channels == 4) {
        table->opacity.assign(TABLE_SIZE, OPAQUE);
        const std::uint64_t m = format.maxval;
        for (std::uint32_t a = 0; a < format.maxval && a < TABLE_SIZE; ++a) {
            table->opacity[a] = static_cast<std::uint32_t>((2 * std::uint64_t{OPAQUE} * a + m) / (2 * m));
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
