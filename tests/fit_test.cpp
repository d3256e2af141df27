// SPDX-License-Identifier: MIT
#include "halftone/fit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using rows = std::vector<std::vector<std::uint16_t>>;

rows fit_all(const rows& in, std::int32_t out_w, std::int32_t out_h) {
    const auto in_w = static_cast<std::int32_t>(in[0].size());
    fit_state state;
    fit_start(&state, in_w, static_cast<std::int32_t>(in.size()), out_w, out_h);
    rows out;
    std::vector<std::uint16_t> row(static_cast<std::size_t>(out_w));
    for (const auto& r : in) {
        if (fit_push_row(&state, r)) {
            fit_take_row(&state, row);
            out.push_back(row);
        }
    }
    return out;
}

// The box filter in floating point: each output pixel the mean of the area
// it covers, by the overlap of each input pixel.
double overlap(double a0, double a1, double b0, double b1) {
    return std::max(0.0, std::min(a1, b1) - std::max(a0, b0));
}

double box_mean(const rows& in, std::int32_t out_w, std::int32_t out_h, std::int32_t x, std::int32_t y) {
    const double sx = static_cast<double>(in[0].size()) / out_w;
    const double sy = static_cast<double>(in.size()) / out_h;
    double sum = 0;
    for (std::size_t r = 0; r < in.size(); ++r) {
        const double wy = overlap(y * sy, (y + 1) * sy, static_cast<double>(r), static_cast<double>(r) + 1);
        for (std::size_t c = 0; wy > 0 && c < in[0].size(); ++c) {
            sum += wy * overlap(x * sx, (x + 1) * sx, static_cast<double>(c), static_cast<double>(c) + 1) * in[r][c];
        }
    }
    return sum / (sx * sy);
}

rows noise(std::int32_t width, std::int32_t height, unsigned seed) {
    std::mt19937 random(seed);
    rows in(static_cast<std::size_t>(height), std::vector<std::uint16_t>(static_cast<std::size_t>(width)));
    for (auto& r : in) {
        for (auto& v : r) {
            v = static_cast<std::uint16_t>(random() & 0xFFFF);
        }
    }
    return in;
}

} // namespace

TEST(fit, size_keeps_the_aspect_and_never_enlarges) {
    struct size_case {
        std::int32_t in_w, in_h, box_w, box_h, out_w, out_h;
    };
    constexpr size_case CASES[] = {
        {4000, 3000, 1056, 0, 1056, 792}, // a photo to the terminal's width
        {1920, 1080, 1056, 0, 1056, 594},
        {1056, 800, 1056, 0, 1056, 800}, // fits already
        {500, 400, 1056, 0, 500, 400},   // never enlarged
        {500, 400, 1056, 1000, 500, 400},
        {4000, 3000, 1056, 400, 533, 400}, // the height limits
        {3000, 4000, 1056, 1000, 750, 1000},
        {4000, 3000, 800, 600, 800, 600}, // both limit at once
        {4000, 3000, 0, 300, 400, 300},   // width unbounded
        {4000, 3000, 0, 0, 4000, 3000},   // no box at all
        {65536, 1, 1056, 0, 1056, 1},     // a line stays a line
        {1, 1000000, 1056, 100, 1, 100},  // a column keeps one pixel
        {3, 1000000, 1056, 100, 1, 100},  // rounded below 1: 1
        {1057, 1057, 1056, 0, 1056, 1056},
        {1, 1, 1, 1, 1, 1},
        {0, 10, 1056, 0, 0, 10}, // empty pictures stay empty
        {10, 0, 5, 5, 10, 0},
        {2147483647, 2147483647, 1056, 0, 1056, 1056},
    };
    for (const size_case& c : CASES) {
        SCOPED_TRACE(::testing::Message() << c.in_w << "x" << c.in_h << " into " << c.box_w << "x" << c.box_h);
        std::int32_t w = -1;
        std::int32_t h = -1;
        fit_size(c.in_w, c.in_h, c.box_w, c.box_h, &w, &h);
        EXPECT_EQ(w, c.out_w);
        EXPECT_EQ(h, c.out_h);
    }
}

TEST(fit, flat_stays_exactly_flat_at_any_ratio) {
    struct ratio_case {
        std::int32_t in_w, in_h, out_w, out_h;
    };
    constexpr ratio_case CASES[] = {{100, 37, 33, 13},
                                    {1920, 30, 1056, 17},
                                    {7, 5, 3, 2},
                                    {8, 8, 8, 8},
                                    {5, 9, 1, 1},
                                    {65536, 3, 1056, 2},
                                    // nearly as tall: a row's share of an output row rounds to all of it
                                    {3, 140000, 2, 139999}};
    for (const std::uint16_t value : {std::uint16_t{0}, std::uint16_t{1}, std::uint16_t{30001}, std::uint16_t{65535}}) {
        for (const ratio_case& c : CASES) {
            SCOPED_TRACE(::testing::Message()
                         << c.in_w << "x" << c.in_h << " to " << c.out_w << "x" << c.out_h << " of " << value);
            const rows in(static_cast<std::size_t>(c.in_h),
                          std::vector<std::uint16_t>(static_cast<std::size_t>(c.in_w), value));
            const rows out = fit_all(in, c.out_w, c.out_h);
            ASSERT_EQ(out.size(), static_cast<std::size_t>(c.out_h));
            for (const auto& r : out) {
                ASSERT_EQ(r, std::vector<std::uint16_t>(static_cast<std::size_t>(c.out_w), value));
            }
        }
    }
}

TEST(fit, checker_at_half_size_averages_to_middle_grey) {
    rows in(6, std::vector<std::uint16_t>(8));
    for (std::size_t y = 0; y < in.size(); ++y) {
        for (std::size_t x = 0; x < 8; ++x) {
            in[y][x] = (x + y) % 2 == 0 ? 0 : 65535;
        }
    }
    const rows out = fit_all(in, 4, 3);
    ASSERT_EQ(out.size(), 3u);
    for (const auto& r : out) {
        EXPECT_EQ(r, std::vector<std::uint16_t>(4, 32768)); // 32767.5, rounded up
    }
}

TEST(fit, every_pixel_is_the_mean_of_the_area_it_covers) {
    struct ratio_case {
        std::int32_t in_w, in_h, out_w, out_h;
    };
    constexpr ratio_case CASES[] = {{97, 61, 40, 25}, {50, 50, 49, 49}, {30, 20, 7, 3},
                                    {16, 9, 16, 4},   {13, 13, 1, 1},   {4099, 3, 1056, 2}};
    for (const ratio_case& c : CASES) {
        SCOPED_TRACE(::testing::Message() << c.in_w << "x" << c.in_h << " to " << c.out_w << "x" << c.out_h);
        const rows in = noise(c.in_w, c.in_h, static_cast<unsigned>(c.in_w * 1000 + c.out_w));
        const rows out = fit_all(in, c.out_w, c.out_h);
        ASSERT_EQ(out.size(), static_cast<std::size_t>(c.out_h));
        double sum_in = 0;
        for (const auto& r : in) {
            for (const auto v : r) {
                sum_in += v;
            }
        }
        double sum_out = 0;
        for (std::int32_t y = 0; y < c.out_h; ++y) {
            for (std::int32_t x = 0; x < c.out_w; ++x) {
                const std::uint16_t got = out[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
                sum_out += got;
                // Exact across; down, each row's share is rounded to
                // 1/65536 of an output row at its edges: within 1.
                ASSERT_NEAR(got, box_mean(in, c.out_w, c.out_h, x, y), 1.0) << "at " << x << "," << y;
            }
        }
        // The mean is kept: what each input pixel gives is its area's share.
        EXPECT_NEAR(sum_out / (c.out_w * c.out_h), sum_in / (c.in_w * c.in_h), 0.5);
    }
}

TEST(fit, a_million_rows_stream_through_in_the_memory_of_one) {
    constexpr std::int32_t IN_W = 64;
    constexpr std::int32_t IN_H = 1000000;
    std::int32_t out_w = 0;
    std::int32_t out_h = 0;
    fit_size(IN_W, IN_H, 24, 0, &out_w, &out_h);
    ASSERT_EQ(out_h, 375000);
    fit_state state;
    fit_start(&state, IN_W, IN_H, out_w, out_h);
    const std::size_t held = state.edges.capacity() * sizeof(fit_edge) + state.sums.capacity() * sizeof(std::uint64_t) +
                             (state.current.capacity() + state.next.capacity()) * sizeof(std::uint32_t);
    std::vector<std::uint16_t> in(IN_W);
    std::vector<std::uint16_t> out(static_cast<std::size_t>(out_w));
    std::int64_t rows_out = 0;
    bool flat = true;
    for (std::int32_t r = 0; r < IN_H; ++r) {
        const auto value = static_cast<std::uint16_t>(r / 8 * 8 % 65536); // flat over every 8 rows = 3 output rows
        std::fill(in.begin(), in.end(), value);
        if (fit_push_row(&state, in)) {
            fit_take_row(&state, out);
            flat = flat && out == std::vector<std::uint16_t>(static_cast<std::size_t>(out_w), value);
            ++rows_out;
        }
    }
    EXPECT_EQ(rows_out, out_h);
    EXPECT_TRUE(flat);
    EXPECT_EQ(state.edges.capacity() * sizeof(fit_edge) + state.sums.capacity() * sizeof(std::uint64_t) +
                  (state.current.capacity() + state.next.capacity()) * sizeof(std::uint32_t),
              held);
    EXPECT_FALSE(fit_push_row(&state, in)); // rows past the height are ignored
}

// The look's decisions carried down with the picture (fit_marks): a stroke
// one pixel wide, dark on a light ground or light on a dark one, at every
// column and ratio up to 1.5, keeps one pixel in every row along its
// length, in the same column, among the columns it covers (two at most in
// the rows where it begins and ends, where a stroke split evenly between
// two columns may be two wide); rows beyond its ends keep none; what the
// marks leave undecided stays undecided.
TEST(fit, marks_keep_a_thin_stroke_in_one_pixel_down_its_length) {
    const struct { std::int32_t in_w, out_w; } cases[] = {{11, 10}, {13, 10}, {15, 10}, {20, 19}};
    constexpr std::int32_t IN_H = 16;
    constexpr std::int32_t ENDS = 3; // rows of ground above and below the stroke
    const auto packed = [](std::int32_t width, std::int32_t height) {
        return std::vector<std::uint8_t>(static_cast<std::size_t>((width + 7) / 8 * height));
    };
    const auto bit = [](const std::vector<std::uint8_t>& rows, std::int32_t width, std::int32_t x, std::int32_t y) {
        return (rows[static_cast<std::size_t>(y * ((width + 7) / 8) + x / 8)] >> (7 - x % 8) & 1) != 0;
    };
    const auto put = [](std::vector<std::uint8_t>& rows, std::int32_t width, std::int32_t x, std::int32_t y) {
        rows[static_cast<std::size_t>(y * ((width + 7) / 8) + x / 8)] |= static_cast<std::uint8_t>(0x80u >> (x % 8));
    };
    for (const auto& c : cases) {
        const std::int32_t out_h = IN_H * c.out_w / c.in_w;
        for (const bool dark_stroke : {true, false}) {
            for (std::int32_t column = 0; column < c.in_w; ++column) {
                SCOPED_TRACE(std::to_string(c.in_w) + " to " + std::to_string(c.out_w) + ", column " +
                             std::to_string(column) + (dark_stroke ? ", dark" : ", light"));
                std::vector<std::uint8_t> set = packed(c.in_w, IN_H);
                std::vector<std::uint8_t> black = packed(c.in_w, IN_H);
                for (std::int32_t y = 0; y < IN_H; ++y) {
                    for (std::int32_t x = 0; x < c.in_w; ++x) {
                        put(set, c.in_w, x, y);
                        const bool stroke = x == column && y >= ENDS && y < IN_H - ENDS;
                        if (stroke == dark_stroke) {
                            put(black, c.in_w, x, y);
                        }
                    }
                }
                std::vector<std::uint8_t> out_set = packed(c.out_w, out_h);
                std::vector<std::uint8_t> out_black = packed(c.out_w, out_h);
                ASSERT_EQ(fit_marks(set, black, c.in_w, IN_H, c.out_w, out_h, out_set, out_black),
                          std::int64_t{c.out_w} * out_h);
                const std::int32_t first = column * c.out_w / c.in_w;
                const std::int32_t last = ((column + 1) * c.out_w - 1) / c.in_w;
                std::int32_t kept = -1;
                for (std::int32_t y = 0; y < out_h; ++y) {
                    std::vector<std::int32_t> stroke;
                    for (std::int32_t x = 0; x < c.out_w; ++x) {
                        if (bit(out_black, c.out_w, x, y) == dark_stroke) {
                            stroke.push_back(x);
                        }
                    }
                    // The rows wholly along the stroke but its first and
                    // last, and those wholly beyond it.
                    const bool along = (y - 1) * IN_H >= ENDS * out_h && (y + 2) * IN_H <= (IN_H - ENDS) * out_h;
                    const bool beyond = (y + 1) * IN_H <= ENDS * out_h || y * IN_H >= (IN_H - ENDS) * out_h;
                    if (beyond) {
                        EXPECT_TRUE(stroke.empty()) << "row " << y;
                    }
                    EXPECT_LE(stroke.size(), 2u) << "row " << y;
                    for (const std::int32_t x : stroke) {
                        EXPECT_TRUE(x == first || x == last) << "row " << y << ": " << x;
                    }
                    if (!along) {
                        continue;
                    }
                    ASSERT_EQ(stroke.size(), 1u) << "row " << y;
                    EXPECT_TRUE(stroke[0] == first || stroke[0] == last) << "row " << y << ": " << stroke[0];
                    EXPECT_TRUE(kept == -1 || kept == stroke[0]) << "row " << y;
                    kept = stroke[0];
                }
            }
        }
    }
    // Nothing decided: nothing decided after the fit either.
    std::vector<std::uint8_t> none(static_cast<std::size_t>(2 * IN_H), 0);
    std::vector<std::uint8_t> out_set(static_cast<std::size_t>(2 * IN_H), 0xFF);
    std::vector<std::uint8_t> out_black(static_cast<std::size_t>(2 * IN_H), 0xFF);
    EXPECT_EQ(fit_marks(none, none, 13, IN_H, 10, 9, out_set, out_black), 0);
    EXPECT_EQ(out_set, std::vector<std::uint8_t>(out_set.size(), 0));
    EXPECT_EQ(out_black, std::vector<std::uint8_t>(out_black.size(), 0));
}
