// SPDX-License-Identifier: MIT
#include "halftone/dither.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "halftone/bayer.h"
#include "halftone/luminance.h"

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

// A flat 8-bit sRGB grey, through the luminance table, dithered.
double srgb_black_percent(std::uint16_t sample, dither_method method) {
    luminance_table table;
    luminance_start(&table, {1, 255, transfer_curve::srgb, 0}, background_colour::white);
    std::vector<std::uint16_t> linear(64);
    luminance_row(table, std::vector<std::uint16_t>(64, sample), linear);
    return black_fraction(dither_all(rows(64, linear), method)) * 100;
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

TEST(dither, ordered_gives_each_of_its_65_levels_exactly_in_8_pixel_tiles) {
    // Level k of 64 turns exactly the 64 - k highest ranks of each 8 x 8
    // tile black: each rank once, and the tiles repeat, which is what makes
    // a flat area's bytes repeat along a row and down the rows.
    for (int k = 0; k <= 64; ++k) {
        SCOPED_TRACE(::testing::Message() << "level " << k << " of 64");
        const pixels out =
            dither_all(flat(static_cast<std::uint16_t>(std::min(k * 1024, 65535)), 24), dither_method::ordered);
        EXPECT_EQ(black_fraction(out) * 64, 64 - k);
        for (std::size_t y = 0; y < out.size(); ++y) {
            for (std::size_t x = 0; x < out[y].size(); ++x) {
                ASSERT_EQ(out[y][x], out[y % 8][x % 8]);
                ASSERT_EQ(out[y][x], BAYER_RANKS[y % 8][x % 8] >= k ? 1 : 0);
            }
        }
    }
}

TEST(dither, srgb_grey_levels_give_their_linear_share_of_black) {
    for (const dither_method method : LEVEL_KEEPING_METHODS) {
        for (int sample = 0; sample <= 255; sample += 15) {
            const double v = sample / 255.0;
            const double white = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
            SCOPED_TRACE(::testing::Message() << name_of(method) << " at sRGB " << sample);
            EXPECT_NEAR(srgb_black_percent(static_cast<std::uint16_t>(sample), method), (1 - white) * 100, 1.0);
        }
    }
}

// Atkinson works on the sRGB-coded scale and passes on only six eighths of
// each error: its dots follow the coded level, steepened about the middle
// grey, which stays where it is; coded levels within 1/8 of black or white
// become plain black or white, and no nearer ones, so the shadows keep their
// detail. Its curve measured on 8-bit sRGB greys, so that a change shows.
TEST(dither, atkinson_follows_the_srgb_coded_level_steepened_about_middle_grey) {
    const auto atkinson_black = [](int sample) {
        return srgb_black_percent(static_cast<std::uint16_t>(sample), dither_method::atkinson);
    };
    double last = 100;
    for (int sample = 0; sample <= 255; sample += 8) {
        SCOPED_TRACE(::testing::Message() << "sRGB " << sample);
        const double black = atkinson_black(sample);
        const double coded_black = 100 - sample * 100.0 / 255;
        EXPECT_LE(black, last);
        last = black;
        EXPECT_NEAR(black + atkinson_black(255 - sample), 100, 1.0);
        if (sample < 31 || sample > 224) {
            EXPECT_EQ(black, sample < 31 ? 100 : 0);
        } else {
            // Darker below the middle, lighter above, by at most the eighth
            // that turns to black or white.
            EXPECT_GE(sample < 128 ? black - coded_black : coded_black - black, -1.0);
            EXPECT_LE(std::abs(black - coded_black), 12.5);
        }
    }
    // The shadows that linear light would fill with black.
    EXPECT_LT(atkinson_black(48), 92);
    EXPECT_LT(atkinson_black(96), 70);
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

TEST(dither, threshold_is_a_percentage_of_perceived_lightness) {
    // The split falls between the 8-bit sRGB greys on either side of the
    // percentage of 255: 50 between 127 and 128, a middle grey.
    struct split_case {
        int percent;
        std::uint16_t darkest_white; // sRGB sample
    };
    constexpr split_case SPLITS[] = {{50, 128}, {25, 64}, {75, 192}, {10, 26}, {90, 230}};
    for (const split_case& c : SPLITS) {
        SCOPED_TRACE(::testing::Message() << c.percent << " %, sRGB " << c.darkest_white);
        const auto share = [&](std::uint16_t sample) {
            luminance_table table;
            luminance_start(&table, {1, 255, transfer_curve::srgb, 0}, background_colour::white);
            std::vector<std::uint16_t> linear(20);
            luminance_row(table, std::vector<std::uint16_t>(20, sample), linear);
            return black_fraction(dither_all(rows(2, linear), dither_method::threshold, false, c.percent));
        };
        EXPECT_EQ(share(static_cast<std::uint16_t>(c.darkest_white - 1)), 1.0);
        EXPECT_EQ(share(c.darkest_white), 0.0);
    }
    // At the ends only pure black, or all but pure white; out-of-range
    // percentages are held to them.
    struct end_case {
        int percent;
        std::uint16_t value; // linear
        std::uint8_t pixel;
    };
    constexpr end_case ENDS[] = {
        {0, 0, 1}, {0, 1, 0}, {100, 65534, 1}, {100, 65535, 0}, {-5, 0, 1}, {-5, 1, 0}, {250, 65534, 1},
    };
    for (const end_case& c : ENDS) {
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
    // Samples through several tables: 16 bits through a gamma curve, 8-bit
    // sRGB (samples above maxval look up white), black and white alone, and
    // a table that falls somewhere, which ordered and threshold cannot
    // compare in the samples' own scale. A width that is neither even nor
    // whole blocks of the matrix, several rows for the serpentine.
    struct table_case {
        const char* name;
        sample_format format;
        bool falls;
    };
    const table_case TABLES[] = {
        {"16-bit gamma", {1, 65535, transfer_curve::gamma, 45455}, false},
        {"8-bit sRGB", {1, 255, transfer_curve::srgb, 0}, false},
        {"maxval 1", {1, 1, transfer_curve::srgb, 0}, false},
        {"8-bit sRGB that falls", {1, 255, transfer_curve::srgb, 0}, true},
    };
    std::mt19937 random(7);
    rows samples(21, std::vector<std::uint16_t>(37));
    for (auto& r : samples) {
        for (auto& v : r) {
            // Half of them within an 8-bit maxval, where the tables differ.
            v = static_cast<std::uint16_t>(random() & (random() % 2 == 0 ? 0xFF : 0xFFFF));
        }
    }
    for (const table_case& t : TABLES) {
        luminance_table table;
        luminance_start(&table, t.format, background_colour::white);
        if (t.falls) {
            table.linear[100] = 0;
        }
        for (const dither_method method : ALL_METHODS) {
            for (const bool invert : {false, true}) {
                for (const int percent : {0, 40, 100}) {
                    SCOPED_TRACE(::testing::Message() << t.name << ", " << name_of(method) << ", " << percent << " %"
                                                      << (invert ? ", inverted" : ""));
                    dither_state two_passes;
                    dither_state one_pass;
                    dither_start(&two_passes, 37, method, percent, invert);
                    dither_start(&one_pass, 37, method, percent, invert);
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
    }
}
