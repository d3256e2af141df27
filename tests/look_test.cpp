// SPDX-License-Identifier: MIT
// The look that tells drawn parts from tone (halftone/look.h): anti-aliased
// strokes come out whole and no fatter, in the two colours their own ground
// and ink call for; a photograph and a glow are left to the dither; a flat
// panel around text is decided whole, so its rows repeat; and the search
// keeps what the look decided. The default on a whole picture, through
// graster: --info and the golden streams (tests/golden/screenshot.pgm,
// mixed.pgm).
#include "halftone/look.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "background_run.h"
#include "halftone/wire_dither.h"

namespace {

// Linear light of a level on the coded (sRGB) scale, 0 to 255.
std::uint16_t linear_of(double coded) {
    const double c = coded / 255;
    const double light = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    return static_cast<std::uint16_t>(std::lround(light * 65535));
}

// A line of text-like strokes, anti-aliased as a font renderer mixes them
// (on the coded scale): in each cell of 8 pixels a stem one pixel wide that
// falls across two columns (half on each), a solid stem, and a thin bar
// across whose edge is a 40 % row; every other cell also has the dot of an
// i, half over two rows.
struct strokes {
    std::int32_t width = 96;
    std::int32_t height = 24;
    std::vector<double> coverage; // 0 ground .. 1 ink
    std::vector<std::uint16_t> grey(double ground, double ink) const {
        std::vector<std::uint16_t> out(coverage.size());
        for (std::size_t i = 0; i < coverage.size(); ++i) {
            out[i] = linear_of(ground + (ink - ground) * coverage[i]);
        }
        return out;
    }
    double at(std::int32_t x, std::int32_t y) const {
        return coverage[static_cast<std::size_t>(y * width + x)];
    }
};

strokes text_line() {
    strokes s;
    s.coverage.assign(static_cast<std::size_t>(s.width * s.height), 0.0);
    const auto put = [&](std::int32_t x, std::int32_t y, double c) {
        s.coverage[static_cast<std::size_t>(y * s.width + x)] = c;
    };
    for (std::int32_t cell = 0; cell < s.width / 8; ++cell) {
        const std::int32_t x = cell * 8;
        for (std::int32_t y = 8; y < 18; ++y) {
            put(x + 1, y, 0.5); // the stem across two columns
            put(x + 2, y, 0.5);
            put(x + 5, y, 1.0); // the solid stem
        }
        for (std::int32_t k = x + 5; k < x + 8; ++k) {
            put(k, 12, 1.0); // the bar, and its soft lower edge
            put(k, 13, 0.4);
        }
        if (cell % 2 == 0) {
            put(x + 1, 4, 0.5); // the dot of an i
            put(x + 1, 5, 0.5);
        }
    }
    return s;
}

bool bit(const std::vector<std::uint8_t>& packed, std::int32_t width, std::int32_t x, std::int32_t y) {
    return (packed[static_cast<std::size_t>(y * ((width + 7) / 8) + x / 8)] >> (7 - x % 8) & 1) != 0;
}

TEST(look, anti_aliased_strokes_stay_whole_in_their_own_two_colours) {
    const strokes s = text_line();
    const struct {
        const char* name;
        double ground, ink;
        bool ground_black;
    } cases[] = {
        {"black on white", 255, 0, false},
        {"grey on light grey", 220, 110, false},
        {"white on a dark bar", 50, 255, true},
        {"light grey on near-black", 30, 200, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        look_result look;
        look_picture(s.grey(c.ground, c.ink), s.width, s.height, &look);
        for (std::int32_t y = 0; y < s.height; ++y) {
            for (std::int32_t x = 0; x < s.width; ++x) {
                const double coverage = s.at(x, y);
                if (coverage == 0 || coverage == 1) {
                    ASSERT_TRUE(bit(look.set, s.width, x, y)) << x << "," << y;
                    // Ground is the ground's colour, ink the other: no halo,
                    // nothing fatter.
                    EXPECT_EQ(bit(look.dots, s.width, x, y), (coverage == 1) != c.ground_black) << x << "," << y;
                }
            }
        }
        for (std::int32_t cell = 0; cell < s.width / 8; ++cell) {
            const std::int32_t x = cell * 8;
            // The stem across two columns keeps one pixel in every row (at
            // most two), and the dot of an i and the bar's soft edge keep
            // what a thresholded rendering keeps at least.
            for (std::int32_t y = 8; y < 18; ++y) {
                const int inked = (bit(look.dots, s.width, x + 1, y) != c.ground_black ? 1 : 0) +
                                  (bit(look.dots, s.width, x + 2, y) != c.ground_black ? 1 : 0);
                EXPECT_GE(inked, 1) << "stem at " << x << " row " << y;
            }
            if (cell % 2 == 0) {
                EXPECT_TRUE(bit(look.dots, s.width, x + 1, 4) != c.ground_black ||
                            bit(look.dots, s.width, x + 1, 5) != c.ground_black)
                    << "dot at " << x;
            }
        }
    }
}

// A word on the fine pattern of two light greys that marks a pressed
// button: the pattern is one ground, white, and the strokes stay black
// (taking the second grey for ink once made the whole button white).
TEST(look, text_on_a_woven_ground_keeps_its_strokes) {
    // The button below a line of text on white, as on a toolbar, and its
    // word in the middle of it, every other letter left out.
    const strokes s = text_line();
    const std::int32_t top = s.height;
    const std::int32_t height = top + 2 * s.height;
    std::vector<std::uint16_t> grey = s.grey(255, 0);
    grey.resize(static_cast<std::size_t>(s.width * height));
    const auto word = [&](std::int32_t x, std::int32_t y) {
        const std::int32_t row = y - top - s.height / 2;
        return row >= 0 && row < s.height && (x / 8) % 2 == 0 ? s.at(x, row) : 0.0;
    };
    for (std::int32_t y = top; y < height; ++y) {
        for (std::int32_t x = 0; x < s.width; ++x) {
            const double ground = (x + y) % 2 == 0 ? 208 : 255;
            grey[static_cast<std::size_t>(y * s.width + x)] = linear_of(ground * (1 - word(x, y)));
        }
    }
    look_result look;
    look_picture(grey, s.width, height, &look);
    for (std::int32_t y = top; y < height; ++y) {
        for (std::int32_t x = 0; x < s.width; ++x) {
            if (word(x, y) == 0 || word(x, y) == 1) {
                ASSERT_TRUE(bit(look.set, s.width, x, y)) << x << "," << y;
                EXPECT_EQ(bit(look.dots, s.width, x, y), word(x, y) == 1) << x << "," << y;
            }
        }
    }
}

// A grey tab under a white highlight line, with thin stems reaching up to
// it, and a line of text lower down on the same grey: near the line, the
// line outnumbers the stems in the window, yet the stems stay black all the
// way up and the ground white.
TEST(look, strokes_under_a_highlight_line_stay_whole) {
    const strokes line = text_line();
    const std::int32_t width = line.width;
    const std::int32_t height = 40 + line.height;
    std::vector<std::uint16_t> grey(static_cast<std::size_t>(width * height), linear_of(208));
    const std::vector<std::uint16_t> text = line.grey(208, 0);
    std::copy(text.begin(), text.end(), grey.begin() + 40 * width);
    const auto stem = [](std::int32_t x, std::int32_t y) { return x % 8 == 3 && y >= 12 && y < 32; };
    for (std::int32_t y = 0; y < 40; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            if (y == 8 || y == 9) {
                grey[static_cast<std::size_t>(y * width + x)] = 65535;
            } else if (stem(x, y)) {
                grey[static_cast<std::size_t>(y * width + x)] = 0;
            }
        }
    }
    look_result look;
    look_picture(grey, width, height, &look);
    for (std::int32_t y = 10; y < 40; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            ASSERT_TRUE(bit(look.set, width, x, y)) << x << "," << y;
            EXPECT_EQ(bit(look.dots, width, x, y), stem(x, y)) << x << "," << y;
        }
    }
}

// A caption on a ground of tone (a dark band over a photograph): the
// strokes are decided, white, with a pixel of black around them; the rest of
// the band is left to the dither.
TEST(look, text_on_a_ground_of_tone_keeps_its_strokes_and_leaves_the_ground) {
    const strokes s = text_line();
    std::vector<std::uint16_t> grey(s.coverage.size());
    std::mt19937 random(3);
    for (std::size_t i = 0; i < grey.size(); ++i) {
        // A ground of tone: it climbs most of a level a pixel, as a photograph's
        // shading does, far more than its noise of a level.
        const auto x = static_cast<double>(static_cast<std::int32_t>(i) % s.width);
        const double ground = 30 + 0.7 * x + static_cast<double>(random() % 3) - 1;
        grey[i] = linear_of(ground + (250 - ground) * s.coverage[i]);
    }
    look_result look;
    look_picture(grey, s.width, s.height, &look);
    ASSERT_GT(look.drawn_pixels, 0);
    std::int64_t ground_left = 0;
    std::int64_t ink = 0;
    std::int64_t ink_decided = 0;
    for (std::int32_t y = 0; y < s.height; ++y) {
        for (std::int32_t x = 0; x < s.width; ++x) {
            if (s.at(x, y) == 1) {
                ++ink;
                if (bit(look.set, s.width, x, y)) {
                    ++ink_decided;
                    EXPECT_FALSE(bit(look.dots, s.width, x, y)) << x << "," << y;
                }
            }
            bool near_ink = false;
            for (std::int32_t ny = std::max(y - 2, 0); ny <= std::min(y + 2, s.height - 1); ++ny) {
                for (std::int32_t nx = std::max(x - 2, 0); nx <= std::min(x + 2, s.width - 1); ++nx) {
                    near_ink = near_ink || s.at(nx, ny) > 0;
                }
            }
            if (!near_ink) {
                EXPECT_FALSE(bit(look.set, s.width, x, y)) << x << "," << y;
                ++ground_left;
            }
        }
    }
    EXPECT_GT(ground_left, 0);
    // The ends of the line, where a window holds few stems, and the bright
    // end, where the ground comes within reach of the strokes, may go to the
    // dither.
    EXPECT_GE(ink_decided * 4, ink * 3) << ink_decided << " of " << ink;
}

// A photograph's kind of grey: a gradient with noise and a soft disc; and a
// glow: a flat centre that fades out, with a small dark shape on it.
std::vector<std::uint16_t> photograph(std::int32_t width, std::int32_t height) {
    std::vector<std::uint16_t> grey(static_cast<std::size_t>(width * height));
    std::mt19937 random(11);
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            const double dx = x - width / 2.0;
            const double dy = y - height / 2.0;
            double v = 0.2 + 0.6 * x / width + (dx * dx + dy * dy < 400 ? 0.15 : 0) +
                       static_cast<double>(random() % 2000) / 65535;
            grey[static_cast<std::size_t>(y * width + x)] = static_cast<std::uint16_t>(std::lround(v * 65535));
        }
    }
    return grey;
}

std::vector<std::uint16_t> glow(std::int32_t width, std::int32_t height) {
    std::vector<std::uint16_t> grey(static_cast<std::size_t>(width * height));
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            const double r = std::hypot(x - width / 2.0, y - height / 2.0);
            double coded = r < 30 ? 154 : std::max(40.0, 154 - (r - 30) * 2);
            // A small shape with thin legs on the flat centre.
            if ((std::abs(x - width / 2) < 4 && std::abs(y - height / 2) < 3) ||
                (std::abs(y - height / 2 - 4) < 1 && std::abs(x - width / 2) < 7 && x % 3 == 0)) {
                coded = 20;
            }
            grey[static_cast<std::size_t>(y * width + x)] = linear_of(std::round(coded));
        }
    }
    return grey;
}

// The same line of text as files carry it: with noise, with the ringing a
// JPEG leaves beside every edge, and on a paper whose tint drifts across
// the page. Each is decided as the clean line is (a noisy ground is still
// one ground), and costs no more than a little over the clean line's bytes.
TEST(look, text_keeps_its_strokes_through_noise_ringing_and_a_tint) {
    const strokes s = text_line();
    const std::vector<std::uint16_t> clean = s.grey(255, 0);
    look_result reference;
    look_picture(clean, s.width, s.height, &reference);
    ASSERT_EQ(reference.drawn_pixels, std::int64_t{s.width} * s.height);
    const auto bytes_of = [&s](const look_result& look) {
        return wire_stream_bytes(look.dots, s.width, s.height);
    };
    const std::int64_t clean_bytes = bytes_of(reference);

    std::mt19937 random(7);
    std::normal_distribution<double> gaussian(0, 1);
    const auto ink_near = [&s](std::int32_t x, std::int32_t y) {
        for (std::int32_t ny = std::max(y - 2, 0); ny <= std::min(y + 2, s.height - 1); ++ny) {
            for (std::int32_t nx = std::max(x - 2, 0); nx <= std::min(x + 2, s.width - 1); ++nx) {
                if (s.at(nx, ny) > 0) {
                    return true;
                }
            }
        }
        return false;
    };
    // Bytes in tenths of the clean line's: 1.2 at most where the strokes'
    // edges stay put. Noise still flips a pixel of a half-covered stem now
    // and then, and on a line this short each flip is a record of its own:
    // the noisy cases are held to what they cost now.
    const struct {
        const char* name;
        double (*level)(double clean, std::int32_t x, std::int32_t y, bool near_ink, double gaussian);
        std::int64_t most_bytes;
    } cases[] = {
        {"noise of a level", [](double c, std::int32_t, std::int32_t, bool, double g) { return c + g; }, 14},
        {"noise of two levels", [](double c, std::int32_t, std::int32_t, bool, double g) { return c + 2 * g; }, 17},
        {"ringing beside the strokes",
         [](double c, std::int32_t x, std::int32_t y, bool near, double) {
             return near ? c + 3.0 * ((x * 7 + y * 3) % 5 - 2) : c;
         },
         12},
        {"a tint across the page",
         [](double c, std::int32_t x, std::int32_t, bool, double) { return c * (0.95 + 0.05 * x / 96.0); }, 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint16_t> grey(clean.size());
        for (std::int32_t y = 0; y < s.height; ++y) {
            for (std::int32_t x = 0; x < s.width; ++x) {
                const double level = 255 * (1 - s.at(x, y));
                grey[static_cast<std::size_t>(y * s.width + x)] =
                    linear_of(std::clamp(c.level(level, x, y, ink_near(x, y), gaussian(random)), 0.0, 255.0));
            }
        }
        look_result look;
        look_picture(grey, s.width, s.height, &look);
        std::int64_t same = 0;
        for (std::int32_t y = 0; y < s.height; ++y) {
            for (std::int32_t x = 0; x < s.width; ++x) {
                same += bit(look.set, s.width, x, y) && bit(look.dots, s.width, x, y) == bit(reference.dots, s.width, x, y);
                // The ground stays white: no dot where the clean line has
                // none near.
                if (!ink_near(x, y)) {
                    EXPECT_FALSE(bit(look.dots, s.width, x, y)) << x << "," << y;
                }
            }
        }
        // The stems stand straight: each is black in every row.
        for (std::int32_t cell = 0; cell < s.width / 8; ++cell) {
            for (std::int32_t y = 8; y < 18; ++y) {
                // (Row 13 is the bar's soft edge, which crosses the stem.)
                EXPECT_TRUE(y == 13 || bit(look.dots, s.width, cell * 8 + 5, y)) << "stem " << cell << " row " << y;
            }
        }
        EXPECT_GE(same * 100, reference.drawn_pixels * 97) << same << " of " << reference.drawn_pixels;
        EXPECT_LE(bytes_of(look) * 10, clean_bytes * c.most_bytes) << bytes_of(look) << " against " << clean_bytes;
    }
}

// A bar chart: a title on white paper and bars of four greys, each with a
// label inside it (white on the two dark ones), and a second bar of the
// third grey labelled elsewhere. Each bar keeps its share of black dots
// (1 minus its light; the darkest, within a tenth of black, may be solid),
// so that the four stay four and in order; the two bars of one grey are
// the same pattern; every label keeps its strokes in its own colour with
// a pixel of the bar's solid colour around them. The bars are as tall as a
// chart's: the blocks beside a label stay solid, a small part of each.
TEST(look, fills_keep_their_tone_and_their_labels) {
    const strokes label = text_line();
    const std::int32_t width = 800;
    const std::int32_t height = 280;
    std::vector<std::uint16_t> grey(static_cast<std::size_t>(width * height), linear_of(255));
    std::vector<double> ink_of_pixel(grey.size(), -1); // the label's coverage where a label lies
    const auto put_text = [&](std::int32_t left, std::int32_t top, double ground, double ink) {
        for (std::int32_t y = 0; y < label.height; ++y) {
            for (std::int32_t x = 0; x < label.width; ++x) {
                const auto i = static_cast<std::size_t>((top + y) * width + left + x);
                grey[i] = linear_of(ground + (ink - ground) * label.at(x, y));
                ink_of_pixel[i] = label.at(x, y);
            }
        }
    };
    put_text(0, 0, 255, 0); // the title, on the paper
    const struct {
        double grey;
        std::int32_t label_top; // from the bar's top
    } bars[] = {{64, 36}, {128, 36}, {176, 36}, {224, 36}, {176, 4}};
    constexpr std::int32_t TOP = 40;
    constexpr std::int32_t BAR_WIDTH = 120;
    constexpr std::int32_t BAR_HEIGHT = 224;
    const auto left_of = [](std::size_t k) { return 16 + 152 * static_cast<std::int32_t>(k); };
    for (std::size_t k = 0; k < std::size(bars); ++k) {
        for (std::int32_t y = TOP; y < TOP + BAR_HEIGHT; ++y) {
            for (std::int32_t x = left_of(k); x < left_of(k) + BAR_WIDTH; ++x) {
                grey[static_cast<std::size_t>(y * width + x)] = linear_of(bars[k].grey);
            }
        }
        put_text(left_of(k) + 12, TOP + bars[k].label_top, bars[k].grey, bars[k].grey < 150 ? 255 : 0);
    }
    look_result look;
    look_picture(grey, width, height, &look);

    const auto black = [&](std::int32_t x, std::int32_t y) { return bit(look.dots, width, x, y); };
    const auto in_label = [&](std::int32_t x, std::int32_t y, std::int32_t margin) {
        for (std::int32_t ny = y - margin; ny <= y + margin; ++ny) {
            for (std::int32_t nx = x - margin; nx <= x + margin; ++nx) {
                if (nx >= 0 && ny >= 0 && nx < width && ny < height &&
                    ink_of_pixel[static_cast<std::size_t>(ny * width + nx)] > 0) {
                    return true;
                }
            }
        }
        return false;
    };
    std::vector<double> shares;
    for (std::size_t k = 0; k < std::size(bars); ++k) {
        SCOPED_TRACE(k);
        std::int64_t dots = 0;
        std::int64_t pixels = 0;
        for (std::int32_t y = TOP; y < TOP + BAR_HEIGHT; ++y) {
            for (std::int32_t x = left_of(k); x < left_of(k) + BAR_WIDTH; ++x) {
                ASSERT_TRUE(bit(look.set, width, x, y)) << x << "," << y;
                if (!in_label(x, y, 4)) {
                    dots += black(x, y) ? 1 : 0;
                    ++pixels;
                }
            }
        }
        shares.push_back(static_cast<double>(dots) / static_cast<double>(pixels));
        const double light = linear_of(bars[k].grey) / 65535.0;
        EXPECT_NEAR(shares.back(), light < 0.1 ? 1.0 : 1 - light, 0.08);
        // The label: strokes in the ink's colour, and a pixel of the bar's
        // solid colour around them.
        const bool ink_black = bars[k].grey >= 150;
        for (std::int32_t y = TOP; y < TOP + BAR_HEIGHT; ++y) {
            for (std::int32_t x = left_of(k); x < left_of(k) + BAR_WIDTH; ++x) {
                const double ink = ink_of_pixel[static_cast<std::size_t>(y * width + x)];
                if (ink == 1) {
                    EXPECT_EQ(black(x, y), ink_black) << x << "," << y;
                } else if (ink <= 0 && in_label(x, y, 1)) {
                    EXPECT_EQ(black(x, y), !ink_black) << x << "," << y;
                }
            }
        }
    }
    EXPECT_GT(shares[0], shares[1]);
    EXPECT_GT(shares[1], shares[2]);
    EXPECT_GT(shares[2], shares[3]);
    // The two bars of one grey: one share, one pattern (the bars lie a
    // whole number of pattern periods apart).
    EXPECT_NEAR(shares[2], shares[4], 0.02);
    for (std::int32_t y = TOP + 70; y < TOP + BAR_HEIGHT - 4; ++y) {
        for (std::int32_t x = 4; x < BAR_WIDTH - 4; ++x) {
            EXPECT_EQ(black(left_of(2) + x, y), black(left_of(4) + x, y)) << x << "," << y;
        }
    }
}

// Pictures of a few flat greys, the four of a chequer or of fine bands, are
// tone for the dither: two levels would make four greys two.
TEST(look, a_chequer_of_four_greys_is_left_to_the_dither) {
    constexpr std::int32_t side = 64;
    const struct {
        const char* name;
        std::int32_t (*level)(std::int32_t x, std::int32_t y);
    } cases[] = {
        {"chequer of 4 x 4 squares", [](std::int32_t x, std::int32_t y) { return (x / 4 + y / 4) % 4; }},
        {"diagonal bands two pixels wide", [](std::int32_t x, std::int32_t y) { return (x + y) / 2 % 4; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint16_t> grey(static_cast<std::size_t>(side * side));
        for (std::int32_t y = 0; y < side; ++y) {
            for (std::int32_t x = 0; x < side; ++x) {
                grey[static_cast<std::size_t>(y * side + x)] = linear_of(85 * c.level(x, y));
            }
        }
        look_result look;
        look_picture(grey, side, side, &look);
        EXPECT_EQ(look.drawn_pixels, 0);
    }
}

TEST(look, tone_is_left_to_the_dither) {
    for (const auto& [name, grey] : {std::pair{"photograph", photograph(160, 120)}, std::pair{"glow", glow(160, 120)}}) {
        SCOPED_TRACE(name);
        look_result look;
        look_picture(grey, 160, 120, &look);
        EXPECT_EQ(look.drawn_pixels, 0);
        // Nothing decided: the search gives the dots it gives alone.
        wire_rows alone;
        wire_rows after_look;
        wire_search({grey, 160, 120, {}, {}}, wire_settings{}, &alone);
        wire_search({grey, 160, 120, look.set, look.dots}, wire_settings{}, &after_look);
        EXPECT_EQ(alone.bytes, after_look.bytes);
    }
}

// A panel of light grey with a line of text at its top and nothing below:
// the whole panel is decided, white, so that its empty rows repeat.
TEST(look, a_flat_panel_around_text_is_decided_whole_and_costs_repeats) {
    const strokes line = text_line();
    const std::int32_t width = line.width;
    const std::int32_t height = 120;
    std::vector<std::uint16_t> grey(static_cast<std::size_t>(width * height), linear_of(200));
    const std::vector<std::uint16_t> text = line.grey(200, 20);
    std::copy(text.begin(), text.end(), grey.begin());
    look_result look;
    look_picture(grey, width, height, &look);
    for (std::int32_t y = line.height; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            ASSERT_TRUE(bit(look.set, width, x, y)) << x << "," << y;
            ASSERT_FALSE(bit(look.dots, width, x, y)) << x << "," << y;
        }
    }
    // White rows below the text: one record, then counts.
    wire_rows rows;
    wire_search({grey, width, height, look.set, look.dots}, wire_settings{}, &rows);
    const std::size_t n = static_cast<std::size_t>((width + 7) / 8);
    wire_rows text_only;
    wire_search({std::span(grey).first(static_cast<std::size_t>(width * line.height)), width, line.height,
                 std::span(look.set).first(n * static_cast<std::size_t>(line.height)),
                 std::span(look.dots).first(n * static_cast<std::size_t>(line.height))},
                wire_settings{}, &text_only);
    EXPECT_LE(rows.stream_bytes, text_only.stream_bytes + 20);
}

TEST(look, the_search_keeps_what_the_look_decided_and_counts_it_exactly) {
    // Text on the left half, a photograph on the right.
    const strokes line = text_line();
    const std::int32_t width = 2 * line.width;
    const std::int32_t height = line.height * 3;
    const std::vector<std::uint16_t> photo = photograph(line.width, height);
    const std::vector<std::uint16_t> text = line.grey(255, 0);
    std::vector<std::uint16_t> grey(static_cast<std::size_t>(width * height));
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            grey[static_cast<std::size_t>(y * width + x)] =
                x < line.width ? text[static_cast<std::size_t>((y % line.height) * line.width + x)]
                               : photo[static_cast<std::size_t>(y * line.width + x - line.width)];
        }
    }
    look_result look;
    look_picture(grey, width, height, &look);
    ASSERT_GT(look.drawn_pixels, 0);
    ASSERT_LT(look.drawn_pixels, std::int64_t{width} * height);
    wire_settings settings;
    settings.lambda_step = WIRE_LAMBDA_STEP_MOST; // the most moves towards cheap rows
    wire_rows rows;
    wire_search({grey, width, height, look.set, look.dots}, settings, &rows);
    for (std::size_t i = 0; i < rows.bytes.size(); ++i) {
        ASSERT_EQ(rows.bytes[i] & look.set[i], look.dots[i]) << "byte " << i;
    }
    EXPECT_EQ(rows.stream_bytes, wire_stream_bytes(rows.bytes, width, height));
}

TEST(look, info_says_how_much_went_which_way) {
    // The text line as a PGM: all of it drawn.
    const strokes line = text_line();
    const std::vector<std::uint16_t> grey = line.grey(255, 0);
    std::string pgm = "P5\n" + std::to_string(line.width) + " " + std::to_string(line.height) + "\n65535\n";
    for (const std::uint16_t v : grey) {
        pgm += static_cast<char>(v >> 8);
        pgm += static_cast<char>(v & 0xFF);
    }
    const std::string path = temp_file("look-text.pgm", pgm);
    const run_result info = run_graster({"--info", path});
    EXPECT_EQ(info.status, 0) << info.err;
    auto figures = figures_of(info.out);
    EXPECT_EQ(figures["dither"], "auto");
    EXPECT_EQ(figures["text and lines"], "100 %");
    EXPECT_EQ(figures["tone"], "0 %");
    const run_result wire = run_graster({"--info", "--dither=wire", path});
    EXPECT_EQ(figures_of(wire.out)["dither"], "wire");
    EXPECT_EQ(figures_of(wire.out).count("text and lines"), 0u);
    std::remove(path.c_str());
}

} // namespace
