// SPDX-License-Identifier: MIT
// Pictures other than PBM through the built graster: a picture that holds
// only black and white gives exactly the stream of the same picture as PBM,
// whatever its format and whatever the dither; the options that change a
// picture change a PBM the same way.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "portable_map/pnm.h"
#include "test_support.h"

#if GRASTER_HAVE_PNG && GRASTER_HAVE_JPEG
#include "picture_fixtures.h"
#endif

namespace {

// A small picture with stripes, a diagonal and noise, 1 for black.
picture black_and_white(int width, int height) {
    picture rows(static_cast<std::size_t>(height), std::vector<std::uint8_t>(static_cast<std::size_t>(width)));
    std::uint32_t seed = 7;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const bool black = x == y || (y / 3) % 2 == 0 ? (x % 5 < 2) : (seed >> 28) < 6;
            rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = black ? 1 : 0;
        }
    }
    return rows;
}

// The picture's samples, `depth` to a pixel, 0 for black and maxval for
// white; an alpha sample is opaque.
std::vector<std::uint16_t> samples_of(const picture& rows, int depth, std::uint16_t maxval, bool alpha) {
    std::vector<std::uint16_t> samples;
    for (const auto& row : rows) {
        for (const std::uint8_t pixel : row) {
            for (int c = 0; c < depth; ++c) {
                samples.push_back(alpha && c == depth - 1 ? maxval : pixel == 1 ? 0 : maxval);
            }
        }
    }
    return samples;
}

std::string hex_of(const std::string& text) {
    return to_hex(from_text(text));
}

std::string stream_of(const std::vector<std::string>& args, const std::string& input) {
    const run_result run = run_graster(args, input);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    return run.out;
}

} // namespace

TEST(any_picture, black_and_white_in_any_format_gives_the_pbm_stream) {
    constexpr int WIDTH = 21;
    constexpr int HEIGHT = 13;
    const picture rows = black_and_white(WIDTH, HEIGHT);
    const std::string expected = stream_of({}, raw_pbm(rows, WIDTH));
    struct form {
        const char* name;
        std::string picture;
    };
    std::vector<form> forms = {
        {"plain PGM", pnm_picture(PGM_FORMAT_PLAIN, WIDTH, HEIGHT, 1, 255, samples_of(rows, 1, 255, false))},
        {"raw PGM", pnm_picture(PGM_FORMAT_RAW, WIDTH, HEIGHT, 1, 255, samples_of(rows, 1, 255, false))},
        {"16-bit PGM", pnm_picture(PGM_FORMAT_RAW, WIDTH, HEIGHT, 1, 65535, samples_of(rows, 1, 65535, false))},
        {"raw PPM", pnm_picture(PPM_FORMAT_RAW, WIDTH, HEIGHT, 3, 255, samples_of(rows, 3, 255, false))},
        {"PAM with alpha", pnm_picture(PAM_FORMAT, WIDTH, HEIGHT, 4, 15, samples_of(rows, 4, 15, true), "RGB_ALPHA")},
    };
#if GRASTER_HAVE_PNG && GRASTER_HAVE_JPEG
    png_fixture png;
    png.width = WIDTH;
    png.height = HEIGHT;
    png.bit_depth = 8;
    png.samples = samples_of(rows, 1, 255, false);
    const auto as_text = [](const bytes& data) { return std::string(data.begin(), data.end()); };
    forms.push_back({"PNG", as_text(make_png(png))});
    png.bit_depth = 1;
    png.samples = samples_of(rows, 1, 1, false);
    forms.push_back({"1-bit PNG", as_text(make_png(png))});
#endif
    for (const form& f : forms) {
        for (const char* dither : {"--dither=fs", "--dither=atkinson", "--dither=ordered", "--dither=threshold"}) {
            SCOPED_TRACE(std::string(f.name) + " " + dither);
            EXPECT_EQ(hex_of(stream_of({dither}, f.picture)), hex_of(expected));
        }
        SCOPED_TRACE(f.name);
        EXPECT_EQ(hex_of(stream_of({}, f.picture)), hex_of(expected));
    }
    // A PBM through the whole road (any option sends it there) is unchanged too.
    EXPECT_EQ(hex_of(stream_of({"--dither=fs"}, plain_pbm(rows, WIDTH))), hex_of(expected));
    EXPECT_EQ(hex_of(stream_of({"--fit"}, raw_pbm(rows, WIDTH))), hex_of(expected)); // never enlarged
}

TEST(any_picture, invert_swaps_black_and_white) {
    constexpr int WIDTH = 19;
    picture rows = black_and_white(WIDTH, 9);
    const std::string inverted = stream_of({"--invert"}, raw_pbm(rows, WIDTH));
    for (auto& row : rows) {
        for (std::uint8_t& pixel : row) {
            pixel ^= 1;
        }
    }
    EXPECT_EQ(hex_of(inverted), hex_of(stream_of({}, raw_pbm(rows, WIDTH))));
}

TEST(any_picture, wide_pictures_need_fit) {
    constexpr int WIDTH = 2112;
    const picture rows = black_and_white(WIDTH, 4);
    const std::string pgm = pnm_picture(PGM_FORMAT_RAW, WIDTH, 4, 1, 255, samples_of(rows, 1, 255, false));
    const run_result refused = run_graster({}, pgm);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "graster: standard input: picture is 2112 pixels wide; the terminal's raster holds at "
                           "most 1056; --fit scales it down\n");
    // Halved: 1056 x 2, as the header says.
    EXPECT_EQ(stream_of({"--fit"}, pgm).substr(0, stream_prefix(2, 1056).size()), stream_prefix(2, 1056));
    EXPECT_EQ(stream_of({"--fit=100"}, pgm).substr(0, stream_prefix(1, 104).size()), stream_prefix(1, 104));
    EXPECT_EQ(stream_of({"--fit=x1"}, pgm).substr(0, stream_prefix(1, 528).size()), stream_prefix(1, 528));
}

// A transparent picture shows its background: white by default, black when
// asked.
TEST(any_picture, transparent_pixels_show_the_background) {
    const std::vector<std::uint16_t> clear(8 * 2 * 2, 0); // grey+alpha, all alpha 0
    const std::string pam = pnm_picture(PAM_FORMAT, 8, 2, 2, 255, clear, "GRAYSCALE_ALPHA");
    const std::string white = stream_of({}, pam);
    const std::string black = stream_of({"--background=black"}, pam);
    EXPECT_EQ(hex_of(white), hex_of(stream_of({}, raw_pbm({{0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}}, 8))));
    EXPECT_EQ(hex_of(black), hex_of(stream_of({}, raw_pbm({{1, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1, 1}}, 8))));
}

// Every format graster knows is told by its first bytes, also in a build
// left without its library: the message then names the format, where a
// build with it reads on and finds the picture cut short.
TEST(any_picture, known_formats_are_named_even_when_built_without) {
    struct format_case {
        const char* name;
        std::string signature;
        bool built_in;
    };
    const format_case CASES[] = {
        {"PNG", "\x89PNG\r\n\x1A\n", GRASTER_HAVE_PNG == 1},
        {"JPEG", "\xFF\xD8\xFF", GRASTER_HAVE_JPEG == 1},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.name);
        const run_result run = run_graster({}, c.signature);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        const std::string why = c.built_in
                                    ? std::string("picture ends in its header")
                                    : std::string("a ") + c.name + " picture, and this graster was built without " +
                                          c.name + " support; convert it to PNM first";
        EXPECT_EQ(run.err, "graster: standard input: " + why + "\n");
    }
}
