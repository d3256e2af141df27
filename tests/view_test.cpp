// SPDX-License-Identifier: MIT
// --crop and --rotate (picture/view.h), through the whole of graster: a
// picture cropped or turned by graster gives exactly the stream of the same
// picture cropped or turned beforehand, in grey, colour and black and white,
// named or on standard input, fitted after; a region over the edge is
// clipped with a note, one outside is refused; only a turn holds the
// picture whole.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "portable_map/pnm.h"
#include "test_support.h"
#if GRASTER_HAVE_PNG && GRASTER_HAVE_JPEG
#include "picture_fixtures.h"
#endif

namespace {

// A picture as rows of pixels of `depth` samples each.
struct grid {
    int width = 0;
    int height = 0;
    int depth = 1;
    std::vector<std::uint16_t> samples; // row by row

    const std::uint16_t* at(int x, int y) const {
        return samples.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                 static_cast<std::size_t>(x)) *
                                    static_cast<std::size_t>(depth);
    }
};

grid noise(int width, int height, int depth, std::uint16_t maxval, std::uint32_t seed) {
    grid g{width, height, depth, {}};
    for (int i = 0; i < width * height * depth; ++i) {
        seed = seed * 1664525u + 1013904223u;
        g.samples.push_back(static_cast<std::uint16_t>((seed >> 16) % (maxval + 1u)));
    }
    return g;
}

grid cropped(const grid& g, int width, int height, int x, int y) {
    grid out{width, height, g.depth, {}};
    for (int r = y; r < y + height; ++r) {
        out.samples.insert(out.samples.end(), g.at(x, r), g.at(x + width, r));
    }
    return out;
}

// A quarter turn clockwise: the bottom row becomes the left column.
grid turned(const grid& g, int quarters) {
    grid out = g;
    for (int q = 0; q < quarters; ++q) {
        grid next{out.height, out.width, out.depth, {}};
        for (int y = 0; y < next.height; ++y) {
            for (int x = 0; x < next.width; ++x) {
                const std::uint16_t* pixel = out.at(y, out.height - 1 - x);
                next.samples.insert(next.samples.end(), pixel, pixel + out.depth);
            }
        }
        out = next;
    }
    return out;
}

std::string pnm_of(const grid& g, int format, std::uint32_t maxval) {
    return pnm_picture(format, g.width, g.height, g.depth, maxval, g.samples);
}

// A grid of 0 and 1 as a raw PBM, 1 black.
std::string pbm_of(const grid& g) {
    picture rows;
    for (int y = 0; y < g.height; ++y) {
        rows.emplace_back(g.at(0, y), g.at(0, y) + g.width);
    }
    return raw_pbm(rows, g.width);
}

struct region {
    int width, height, x, y;
};

std::string crop_option(const region& r) {
    return "--crop=" + std::to_string(r.width) + "x" + std::to_string(r.height) + "+" + std::to_string(r.x) + "+" +
           std::to_string(r.y);
}

} // namespace

// Every turn of every region, for a grey, a colour and a black-and-white
// picture: the stream of the picture cropped and turned beforehand.
TEST(view, crop_and_turn_give_the_stream_of_the_picture_cut_and_turned_beforehand) {
    struct kind {
        const char* what;
        int format;
        int depth;
        std::uint16_t maxval;
    };
    const std::vector<kind> kinds = {
        {"grey", PGM_FORMAT_RAW, 1, 255},
        {"colour", PPM_FORMAT_RAW, 3, 65535},
        {"black and white", PGM_FORMAT_RAW, 1, 1},
    };
    const std::vector<region> regions = {
        {20, 11, 5, 3},  // inside
        {37, 23, 0, 0},  // the whole
        {1, 23, 36, 0},  // the last column
        {37, 1, 0, 22},  // the last row
        {9, 14, 28, 9},  // the bottom right corner
    };
    for (const kind& k : kinds) {
        const grid original = noise(37, 23, k.depth, k.maxval, 7);
        const std::string whole = pnm_of(original, k.format, k.maxval);
        for (const region& r : regions) {
            for (int quarters = 0; quarters < 4; ++quarters) {
                const std::string before = pnm_of(turned(cropped(original, r.width, r.height, r.x, r.y), quarters),
                                                  k.format, k.maxval);
                const std::string expected = run_graster({"--dither=threshold"}, before).out;
                std::vector<std::string> args = {"--dither=threshold", crop_option(r)};
                if (quarters > 0) {
                    args.push_back("--rotate=" + std::to_string(90 * quarters));
                }
                const run_result run = run_graster(args, whole);
                EXPECT_EQ(run.status, 0) << run.err;
                EXPECT_EQ(run.err, "");
                EXPECT_EQ(byte_difference(run.out, expected), "")
                    << k.what << ", " << crop_option(r) << ", " << 90 * quarters << " degrees";
            }
        }
        // A turn alone, and the fit after the crop and turn.
        for (int quarters = 1; quarters < 4; ++quarters) {
            const std::string degrees = "--rotate=" + std::to_string(90 * quarters);
            const std::string before = pnm_of(turned(original, quarters), k.format, k.maxval);
            EXPECT_EQ(byte_difference(run_graster({"--dither=threshold", degrees}, whole).out,
                                      run_graster({"--dither=threshold"}, before).out),
                      "")
                << k.what << ", " << degrees;
            const std::string part = pnm_of(turned(cropped(original, 30, 20, 4, 2), quarters), k.format, k.maxval);
            EXPECT_EQ(byte_difference(run_graster({"--dither=threshold", "--fit=9", "--crop=30x20+4+2", degrees}, whole)
                                          .out,
                                      run_graster({"--dither=threshold", "--fit=9"}, part).out),
                      "")
                << k.what << ", fitted, " << degrees;
        }
    }
}

// A PBM is cropped and turned as any picture, named or on standard input,
// whatever the dither; the default holds it and makes the same choice.
TEST(view, a_pbm_named_or_piped_and_the_default) {
    const grid bits = noise(45, 19, 1, 1, 3);
    const std::string pbm = pbm_of(bits);
    const std::string before = pbm_of(turned(cropped(bits, 16, 12, 20, 5), 3));
    const std::string path = temp_file("view.pbm", pbm);
    for (const std::vector<std::string>& dither : {std::vector<std::string>{}, {"--dither=atkinson"}}) {
        std::vector<std::string> args = dither;
        args.insert(args.end(), {"--crop=16x12+20+5", "--rotate=270"});
        const std::string expected = run_graster(dither, before).out;
        EXPECT_EQ(byte_difference(run_graster(args, pbm).out, expected), "");
        args.push_back(path);
        EXPECT_EQ(byte_difference(run_graster(args, "").out, expected), "");
    }
    std::remove(path.c_str());
}

// The region as the picture is seen: after its own orientation (here a
// TIFF's orientation tag), before --rotate.
#if GRASTER_HAVE_PNG && GRASTER_HAVE_JPEG && GRASTER_HAVE_TIFF
TEST(view, the_region_is_taken_after_the_pictures_own_orientation) {
    const grid upright = noise(14, 9, 1, 255, 11);
    const grid stored = turned(upright, 1); // shown a quarter turn anticlockwise: orientation 8 turns it back
    tiff_page page;
    page.width = static_cast<std::uint32_t>(stored.width);
    page.height = static_cast<std::uint32_t>(stored.height);
    page.orientation = 8;
    page.samples = stored.samples;
    const bytes tiff = make_tiff({page});
    const std::string turned_tiff(tiff.begin(), tiff.end());
    const std::string before = pnm_of(turned(cropped(upright, 8, 5, 3, 2), 1), PGM_FORMAT_RAW, 255);
    const run_result run = run_graster({"--dither=threshold", "--crop=8x5+3+2", "--rotate=90"}, turned_tiff);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(byte_difference(run.out, run_graster({"--dither=threshold"}, before).out), "");
}
#endif

// Over the edge: clipped, with one note; outside: refused. A region alone
// streams; a turn holds the region whole, within the bound of a picture held
// whole.
TEST(view, edges_outside_and_the_bound_of_a_turn) {
    const grid original = noise(37, 23, 1, 255, 5);
    const std::string pgm = pnm_of(original, PGM_FORMAT_RAW, 255);
    const run_result clipped = run_graster({"--dither=threshold", "--crop=100x100+30+20"}, pgm);
    EXPECT_EQ(clipped.status, 0);
    EXPECT_EQ(clipped.err,
              "graster: standard input: --crop=100x100+30+20: the picture is 37 x 23; clipped to 7x3+30+20\n");
    EXPECT_EQ(byte_difference(clipped.out,
                              run_graster({"--dither=threshold"}, pnm_of(cropped(original, 7, 3, 30, 20),
                                                                         PGM_FORMAT_RAW, 255))
                                  .out),
              "");
    for (const char* outside : {"--crop=5x5+37+0", "--crop=5x5+0+23"}) {
        const run_result refused = run_graster({outside}, pgm);
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.err, "graster: standard input: " + std::string(outside) + ": the picture is only 37 x 23\n");
        EXPECT_EQ(refused.out, "");
    }

    conversion_settings settings;
    settings.pbm_straight = false;
    settings.picture.wire = false;
    settings.picture.method = dither_method::threshold;
    settings.picture.max_held_pixels = 200;
    settings.picture.crop = {20, 11, 5, 3};
    const auto in_memory = [&pgm](const conversion_settings& s) {
        const auto data = std::span(reinterpret_cast<const std::uint8_t*>(pgm.data()), pgm.size());
        return convert_in_memory(input_open_memory(data, "in memory"), s);
    };
    const conversion_in_memory streamed = in_memory(settings);
    EXPECT_TRUE(streamed.opened) << streamed.error;
    EXPECT_EQ(streamed.result, conversion_result::done);
    settings.picture.quarter_turns = 1;
    EXPECT_EQ(in_memory(settings).error, "picture is too large: 20 x 11 (--rotate holds it whole, at most 200 pixels)");
    settings.picture.max_held_pixels = 220;
    EXPECT_TRUE(in_memory(settings).opened);
}
