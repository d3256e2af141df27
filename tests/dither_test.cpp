// SPDX-License-Identifier: MIT
#include "picture/dither.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "picture/luminance.h"

namespace {

using rows = std::vector<std::vector<std::uint16_t>>;
using pixels = std::vector<std::vector<std::uint8_t>>;

constexpr dither_method ALL_METHODS[] = {dither_method::floyd_steinberg, dither_method::atkinson,
                                         dither_method::ordered, dither_method::threshold};
// The methods that keep a flat grey's level; Atkinson by design does not.
constexpr dither_method LEVEL_KEEPING_METHODS[] = {dither_method::floyd_steinberg, dither_method::ordered};

const char* name_of(dither_method method) {
    switch (method) {
    case dither_method::floyd_steinberg:
        return "floyd_steinberg";
    case dither_method::atkinson:
        return "atkinson";
    case dither_method::ordered:
        return "ordered";
    case dither_method::threshold:
        return "threshold";
    }
    return "?";
}

pixels dither_all(const rows& in, dither_method method, bool invert = false, int percent = DITHER_THRESHOLD_DEFAULT) {
    dither_state state;
    dither_start(&state, static_cast<std::int32_t>(in[0].size()), method, percent, invert);
    pixels out;
    for (const auto& r : in) {
        std::vector<std::uint8_t> row(r.size(), 0xEE);
        dither_row(&state, r, row);
        out.push_back(row);
    }
    return out;
}

rows flat(std::uint16_t value, std::size_t side = 64) {
    return rows(side, std::vector<std::uint16_t>(side, value));
}

double black_fraction(const pixels& out) {
    double black = 0;
    double all = 0;
    for (const auto& r : out) {
        for (const auto p : r) {
            EXPECT_LE(p, 1);
            black += p;
            ++all;
        }
    }
    return black / all;
}

double flat_black_percent(double white_fraction, dither_method method) {
    const auto value = static_cast<std::uint16_t>(std::lround(white_fraction * 65535));
    return black_fraction(dither_all(flat(value), method)) * 100;
}

} // namespace

TEST(dither, flat_grey_gives_its_share_of_black_within_one_point) {
    for (const dither_method method : LEVEL_KEEPING_METHODS) {
        for (int percent = 0; percent <= 100; percent += 5) {
            SCOPED_TRACE(::testing::Message() << name_of(method) << " at " << percent << " % of linear white");
            EXPECT_NEAR(flat_black_percent(percent / 100.0, method), 100 - percent, 1.0);
        }
    }
}

TEST(dither, srgb_grey_levels_give_their_linear_share_of_black) {
    luminance_table table;
    luminance_start(&table, {1, 255, transfer_curve::srgb, 0}, background_colour::white);
    for (const dither_method method : LEVEL_KEEPING_METHODS) {
        for (int sample = 0; sample <= 255; sample += 15) {
            const double v = sample / 255.0;
            const double white = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
            SCOPED_TRACE(::testing::Message() << name_of(method) << " at sRGB " << sample);
            const std::vector<std::uint16_t> samples(64, static_cast<std::uint16_t>(sample));
            std::vector<std::uint16_t> linear(64);
            luminance_row(table, samples, linear);
            EXPECT_NEAR(black_fraction(dither_all(rows(64, linear), method)) * 100, (1 - white) * 100, 1.0);
        }
    }
}

// Atkinson passes on only six eighths of each error: the dropped quarter
// steepens the tones around the middle grey, which stays where it is, and
// levels within 1/8 of black or white become plain black or white. Its curve
// measured, so that a change to it shows.
TEST(dither, atkinson_steepens_the_tones_symmetrically_about_middle_grey) {
    const dither_method atkinson = dither_method::atkinson;
    EXPECT_NEAR(flat_black_percent(0.5, atkinson), 50, 1.0);
    double last = 100;
    for (int percent = 0; percent <= 100; percent += 5) {
        SCOPED_TRACE(::testing::Message() << percent << " % of linear white");
        const double black = flat_black_percent(percent / 100.0, atkinson);
        EXPECT_LE(black, last);
        last = black;
        EXPECT_NEAR(black + flat_black_percent(1 - percent / 100.0, atkinson), 100, 1.0);
        if (percent <= 10 || percent >= 90) {
            EXPECT_EQ(black, percent <= 10 ? 100 : 0);
        } else {
            // Darker below the middle, lighter above, by at most 10 points.
            EXPECT_GE((black - (100 - percent)) * (50 - percent), 0);
            EXPECT_LE(std::abs(black - (100 - percent)), 10.0);
        }
    }
}

TEST(dither, black_and_white_come_out_exactly_with_every_method) {
    std::mt19937 random(11);
    rows in(50, std::vector<std::uint16_t>(77));
    pixels expected(in.size(), std::vector<std::uint8_t>(77));
    for (std::size_t y = 0; y < in.size(); ++y) {
        for (std::size_t x = 0; x < in[y].size(); ++x) {
            expected[y][x] = static_cast<std::uint8_t>(random() % 2);
            in[y][x] = expected[y][x] == 1 ? 0 : 65535;
        }
    }
    pixels inverted = expected;
    for (auto& r : inverted) {
        for (auto& p : r) {
            p ^= 1;
        }
    }
    for (const dither_method method : ALL_METHODS) {
        for (const int percent : {0, 50, 100}) {
            SCOPED_TRACE(::testing::Message() << name_of(method) << ", threshold " << percent);
            EXPECT_EQ(dither_all(in, method, false, percent), expected);
            EXPECT_EQ(dither_all(in, method, true, percent), inverted);
        }
    }
}

TEST(dither, invert_swaps_every_pixel_of_a_grey_picture) {
    rows in(40, std::vector<std::uint16_t>(53));
    for (std::size_t y = 0; y < in.size(); ++y) {
        for (std::size_t x = 0; x < in[y].size(); ++x) {
            in[y][x] = static_cast<std::uint16_t>((x * 1237 + y * 977) % 65536);
        }
    }
    for (const dither_method method : ALL_METHODS) {
        SCOPED_TRACE(name_of(method));
        pixels swapped = dither_all(in, method, true);
        for (auto& r : swapped) {
            for (auto& p : r) {
                p ^= 1;
            }
        }
        EXPECT_EQ(dither_all(in, method), swapped);
    }
}

TEST(dither, threshold_is_a_percentage_of_linear_white) {
    struct threshold_case {
        int percent;
        std::uint16_t value;
        std::uint8_t pixel;
    };
    constexpr threshold_case CASES[] = {
        {50, 32767, 1},  {50, 32768, 0}, {0, 0, 1},      {0, 1, 0},  {100, 65534, 1},
        {100, 65535, 0}, {25, 16383, 1}, {25, 16384, 0}, {-5, 0, 1}, {250, 65535, 0},
    };
    for (const threshold_case& c : CASES) {
        SCOPED_TRACE(::testing::Message() << c.percent << " %, value " << c.value);
        EXPECT_EQ(
            dither_all(rows(2, std::vector<std::uint16_t>(20, c.value)), dither_method::threshold, false, c.percent),
            pixels(2, std::vector<std::uint8_t>(20, c.pixel)));
    }
}

TEST(dither, floyd_steinberg_runs_serpentine) {
    // Under a white row (no error to pass down) the second row runs right to
    // left: it comes out as the mirror of its mirror image dithered first.
    std::vector<std::uint16_t> ramp(97);
    for (std::size_t x = 0; x < ramp.size(); ++x) {
        ramp[x] = static_cast<std::uint16_t>(x * x * 5 % 65536);
    }
    const std::vector<std::uint16_t> mirrored(ramp.rbegin(), ramp.rend());
    const pixels second = dither_all({std::vector<std::uint16_t>(97, 65535), ramp}, dither_method::floyd_steinberg);
    const pixels first = dither_all({mirrored}, dither_method::floyd_steinberg);
    EXPECT_EQ(second[1], std::vector<std::uint8_t>(first[0].rbegin(), first[0].rend()));
    EXPECT_NE(second[1], dither_all({ramp}, dither_method::floyd_steinberg)[0]);
}

TEST(dither, grey_samples_looked_up_on_the_way_give_the_same_pixels) {
    // 16-bit samples through a gamma curve, a width that is neither even nor
    // whole blocks of the matrix, several rows for the serpentine.
    const sample_format grey = {1, 65535, transfer_curve::gamma, 45455};
    luminance_table table;
    luminance_start(&table, grey, background_colour::white);
    std::mt19937 random(7);
    rows samples(21, std::vector<std::uint16_t>(37));
    for (auto& r : samples) {
        for (auto& v : r) {
            v = static_cast<std::uint16_t>(random() & 0xFFFF);
        }
    }
    for (const dither_method method : ALL_METHODS) {
        for (const bool invert : {false, true}) {
            SCOPED_TRACE(::testing::Message() << name_of(method) << (invert ? ", inverted" : ""));
            dither_state two_passes;
            dither_state one_pass;
            dither_start(&two_passes, 37, method, 40, invert);
            dither_start(&one_pass, 37, method, 40, invert);
            for (const auto& r : samples) {
                std::vector<std::uint16_t> linear(37);
                luminance_row(table, r, linear);
                std::vector<std::uint8_t> expected(37);
                dither_row(&two_passes, linear, expected);
                std::vector<std::uint8_t> got(37);
                dither_grey_row(&one_pass, r, table.linear, got);
                ASSERT_EQ(got, expected);
            }
        }
    }
}
