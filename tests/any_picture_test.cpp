// SPDX-License-Identifier: MIT
// Pictures other than PBM through the built graster: a picture that holds
// only black and white gives exactly the stream of the same picture as PBM,
// whatever its format and whatever the dither; the options that change a
// picture change a PBM the same way.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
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

#if GRASTER_HAVE_PNG && GRASTER_HAVE_JPEG
namespace {

using rgb = std::array<std::uint8_t, 3>;
constexpr rgb BLACK = {0, 0, 0};
constexpr rgb WHITE = {255, 255, 255};

// The share of black dots, in percent, in the stream graster makes of
// `picture` with `args` (the picture's own width only, not the raster's
// pad).
double black_percent(const std::vector<std::string>& args, const bytes& picture, int width) {
    const std::optional<stream_read_back> drawn =
        read_back_stream(stream_of(args, std::string(picture.begin(), picture.end())));
    EXPECT_TRUE(drawn.has_value());
    if (!drawn.has_value() || drawn->rows.empty()) {
        return -1;
    }
    double black = 0;
    for (const bytes& row : drawn->rows) {
        for (int x = 0; x < width; ++x) {
            black += (row[static_cast<std::size_t>(x / 8)] >> (7 - x % 8)) & 1;
        }
    }
    return 100 * black / (static_cast<double>(width) * static_cast<double>(drawn->rows.size()));
}

} // namespace

// A JPEG is the same picture as a PNG of the same pixels: colour becomes
// luminance in linear light (not the JPEG's gamma-coded luma), and --fit
// averages light (no DCT scaling of gamma-coded samples before it), so fine
// stripes keep their light. Mean darkness within a point.
TEST(any_picture, jpeg_gives_the_light_of_the_png_of_the_same_pixels) {
    enum class stripes { none, columns, rows };
    struct light_case {
        const char* name;
        rgb colour;      // flat, or the light stripes between black ones
        stripes pattern; // 1-pixel stripes are 4224 wide and fitted
        double black;    // percent, in linear light
    };
    constexpr light_case CASES[] = {
        {"pure green", {0, 255, 0}, stripes::none, 28.48},
        {"pure red", {255, 0, 0}, stripes::none, 78.74},
        {"teal", {0, 128, 128}, stripes::none, 83.00},
        {"1-pixel black and white columns, fitted", WHITE, stripes::columns, 50},
        {"1-pixel black and white rows, fitted", WHITE, stripes::rows, 50},
    };
    for (const light_case& c : CASES) {
        const bool striped = c.pattern != stripes::none;
        const int width = striped ? 4224 : 64;
        const int height = striped ? 32 : 64;
        for (const bool grey : {false, true}) {
            if (grey && !striped) {
                continue; // the colours in grey would be other pictures
            }
            SCOPED_TRACE(::testing::Message() << c.name << (grey ? ", grey" : ", colour"));
            const int components = grey ? 1 : 3;
            jpeg_fixture jpeg;
            jpeg.width = width;
            jpeg.height = height;
            jpeg.components = components;
            jpeg.quality = 100;
            png_fixture png;
            png.width = static_cast<std::uint32_t>(width);
            png.height = static_cast<std::uint32_t>(height);
            png.colour_type = grey ? 0 : 2;
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    const bool dark =
                        (c.pattern == stripes::columns && x % 2 == 0) || (c.pattern == stripes::rows && y % 2 == 0);
                    const rgb colour = dark ? BLACK : c.colour;
                    for (int k = 0; k < components; ++k) {
                        jpeg.samples.push_back(colour[static_cast<std::size_t>(k)]);
                        png.samples.push_back(colour[static_cast<std::size_t>(k)]);
                    }
                }
            }
            std::vector<std::string> args = {"--dither=fs"};
            if (striped) {
                args.emplace_back("--fit");
            }
            const int shown = std::min(width, 1056);
            const double from_png = black_percent(args, make_png(png), shown);
            EXPECT_NEAR(from_png, c.black, 1.0);
            EXPECT_NEAR(black_percent(args, make_jpeg(jpeg), shown), from_png, 1.0);
        }
    }
}
#endif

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
