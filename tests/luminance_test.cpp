// SPDX-License-Identifier: MIT
#include "halftone/luminance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// The curves in floating point, for reference only: the module must not
// depend on a C runtime's pow, the tests may.
double srgb_to_linear(double v) {
    // Samples at or below 0.04045 take the straight segment and the rest take the 2.4 power, so
    // 10/255 (about 0.0392) gives about 0.00304 and 128/255 gives about 0.21586.
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// Returns one value per pixel: 6 samples of 3 channels give 2 values, and samples left over from a
// partial pixel are dropped by the integer division.
std::vector<std::uint16_t> convert(const sample_format& format, const std::vector<std::uint16_t>& samples,
                                   background_colour background = background_colour::white) {
    luminance_table table;
    // The table must be filled here before luminance_row reads it.
    luminance_start(&table, format, background);
    std::vector<std::uint16_t> linear(samples.size() / static_cast<std::size_t>(format.channels));
    luminance_row(table, samples, linear);
    return linear;
}

// Every entry of a table is the curve's value rounded to the nearest 16-bit
// step. The tables are computed in 30-bit fixed point, within a few
// ten-thousandths of a step of the curve: an entry that close to half a step
// may round either way, on every machine the same.
void expect_nearest(const sample_format& format, double (*curve)(double)) {
    luminance_table table;
    luminance_start(&table, format, background_colour::white);
    int off = 0;
    // The bound includes maxval itself, and a 32-bit counter keeps the 65535 case from wrapping.
    for (std::uint32_t s = 0; s <= format.maxval; ++s) {
        const double exact = curve(static_cast<double>(s) / format.maxval) * 65535.0;
        // The short circuit counts only entries farther than half a step plus 1/1024 from the
        // curve, and it prints at most five of them.
        if (std::abs(table.linear[s] - exact) > 0.5 + 1.0 / 1024 && ++off <= 5) {
            ADD_FAILURE() << "sample " << s << " of " << format.maxval << ": " << table.linear[s] << ", not " << exact;
        }
    }
    // Every entry out of range counts here, including those whose messages were not printed.
    EXPECT_EQ(off, 0);
}

} // namespace

TEST(luminance, srgb_tables_hold_the_nearest_step_at_8_and_16_bits) {
    // 1023 and 100 are checked because they are not 8- or 16-bit depths, so samples do not fall on
    // round fractions.
    for (const std::uint32_t maxval : {255u, 65535u, 1023u, 100u}) {
        SCOPED_TRACE(maxval);
        expect_nearest({1, maxval, transfer_curve::srgb, 0}, srgb_to_linear);
    }
    // 128/255 maps to 0.21586 of full scale, and 0.21586 × 65535 rounds to about 14146.
    EXPECT_EQ(convert({1, 255, transfer_curve::srgb, 0}, {0, 128, 255}),
              (std::vector<std::uint16_t>{0, static_cast<std::uint16_t>(std::lround(0.21586 * 65535)), 65535}));
}

TEST(luminance, power_curve_and_linear_samples) {
    // The reference raises v to 100000/45455, about 2.2, and a field of 100000 makes the reference
    // the identity.
    expect_nearest({1, 255, transfer_curve::gamma, 45455}, [](double v) { return std::pow(v, 100000.0 / 45455); });
    expect_nearest({1, 65535, transfer_curve::gamma, 45455}, [](double v) { return std::pow(v, 100000.0 / 45455); });
    expect_nearest({1, 255, transfer_curve::gamma, 100000}, [](double v) { return v; });
    expect_nearest({1, 4095, transfer_curve::linear, 0}, [](double v) { return v; });
    // 16-bit linear samples are kept to the last bit.
    luminance_table table;
    luminance_start(&table, {1, 65535, transfer_curve::linear, 0}, background_colour::white);
    // ASSERT stops at the first mismatch, so a broken table does not report 65536 failures.
    for (std::uint32_t s = 0; s <= 65535; ++s) {
        ASSERT_EQ(table.linear[s], s);
    }
}

TEST(luminance, black_and_white_samples_stay_exact_on_every_curve) {
    for (const auto transfer : {transfer_curve::srgb, transfer_curve::linear, transfer_curve::gamma}) {
        for (const std::uint32_t maxval : {1u, 255u, 65535u}) {
            SCOPED_TRACE(maxval);
            const auto white = static_cast<std::uint16_t>(maxval);
            // maxval 1 is the two-level case: each sample is either black or white.
            EXPECT_EQ(convert({1, maxval, transfer, 45455}, {0, white, 0}), (std::vector<std::uint16_t>{0, 65535, 0}));
            // Six samples at three channels form two pixels, black then white.
            EXPECT_EQ(convert({3, maxval, transfer, 45455}, {0, 0, 0, white, white, white}),
                      (std::vector<std::uint16_t>{0, 65535}));
        }
    }
}

TEST(luminance, colour_weighs_the_primaries_in_linear_light) {
    const sample_format rgb = {3, 255, transfer_curve::srgb, 0};
    // The five pixels are pure red, green and blue, mid grey, and yellow (red plus green).
    const std::vector<std::uint16_t> y = convert(rgb, {255, 0, 0, 0, 255, 0, 0, 0, 255, 128, 128, 128, 255, 255, 0});
    EXPECT_NEAR(y[0], 0.2126 * 65535, 1.0);
    EXPECT_NEAR(y[1], 0.7152 * 65535, 1.0);
    EXPECT_NEAR(y[2], 0.0722 * 65535, 1.0);
    // The weights sum to one, so equal channels give the same value as a single grey channel.
    EXPECT_EQ(y[3], convert({1, 255, transfer_curve::srgb, 0}, {128})[0]); // grey keeps its exact value
    EXPECT_NEAR(y[4], (0.2126 + 0.7152) * 65535, 1.0);
}

TEST(luminance, alpha_mixes_with_the_background_in_linear_light) {
    // This is the linear light of sample 100 on the 16-bit scale, about 8356.
    const double grey = srgb_to_linear(100.0 / 255) * 65535;
    // The alpha value does not pass through the sRGB curve: 128/255 is about 0.502.
    const double half = 128.0 / 255; // alpha is linear
    struct alpha_case {
        int channels;
        std::uint32_t maxval;
        std::vector<std::uint16_t> samples;
        background_colour background;
        double expected;
    };
    // Alpha 0 yields the background and full alpha yields the colour. With 100 at alpha 128 over
    // white, 8356 × 0.502 + 65535 × 0.498 is about 36830. The last sample of each case is its
    // alpha.
    const alpha_case cases[] = {
        {2, 255, {100, 0}, background_colour::white, 65535},
        {2, 255, {100, 0}, background_colour::black, 0},
        {2, 255, {100, 255}, background_colour::white, grey},
        {2, 255, {100, 255}, background_colour::black, grey},
        {2, 255, {100, 128}, background_colour::white, grey * half + 65535 * (1 - half)},
        {2, 255, {100, 128}, background_colour::black, grey * half},
        {4, 255, {100, 100, 100, 128}, background_colour::white, grey * half + 65535 * (1 - half)},
        {4, 255, {255, 255, 255, 0}, background_colour::black, 0},
        {4, 255, {0, 0, 0, 0}, background_colour::white, 65535},
        {4, 255, {0, 0, 0, 255}, background_colour::white, 0},
        {2, 65535, {65535, 0}, background_colour::black, 0},
        {2, 65535, {0, 65535}, background_colour::white, 0},
        {2, 65535, {0, 32768}, background_colour::white, 65535 * (1 - 32768.0 / 65535)},
        {2, 1, {0, 1}, background_colour::white, 0},
        {2, 1, {1, 0}, background_colour::black, 0},
    };
    for (const alpha_case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.channels << " channels, maxval " << c.maxval << ", samples "
                                          << c.samples[0] << "/" << c.samples.back() << ", over "
                                          << (c.background == background_colour::white ? "white" : "black"));
        // Every case is converted with the sRGB curve, and its channels, maxval and background
        // come from the case.
        const std::vector<std::uint16_t> y =
            convert({c.channels, c.maxval, transfer_curve::srgb, 0}, c.samples, c.background);
        // One step of slack absorbs the rounding of both the table and the mixing.
        EXPECT_NEAR(y[0], c.expected, 1.0);
    }
}

// Linear light coded on the sRGB scale (what Atkinson and the threshold
// work on): each entry the curve's nearest step, and back through the
// forward curve the light it came from.
TEST(luminance, srgb_coding_holds_the_nearest_step_and_inverts_the_curve) {
    std::vector<std::uint16_t> coded;
    // The table maps each 16-bit linear value to its sRGB-coded sample.
    srgb_coded_table(&coded);
    ASSERT_EQ(coded.size(), 65536u);
    const sample_format sixteen_bit{1, 65535, transfer_curve::srgb, 0};
    int off = 0;
    for (std::uint32_t l = 0; l <= 65535; ++l) {
        const double v = l / 65535.0;
        // This is the inverse of the curve: below 0.0031308 it is the straight segment, and above
        // it the 1/2.4 power.
        const double exact = (v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055) * 65535.0;
        // Sending the coded value back through the forward table must land within one step of the
        // light it came from.
        const int back = luminance_of_sample(coded[l], sixteen_bit);
        if ((std::abs(coded[l] - exact) > 0.5 + 1.0 / 1024 || std::abs(back - static_cast<int>(l)) > 1) && ++off <= 5) {
            ADD_FAILURE() << "light " << l << ": coded " << coded[l] << ", not " << exact << "; back " << back;
        }
    }
    EXPECT_EQ(off, 0);
    // Both ends must be exact, so black and white survive the round trip.
    EXPECT_EQ(coded[0], 0);
    EXPECT_EQ(coded[65535], 65535);
}
