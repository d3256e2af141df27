// SPDX-License-Identifier: MIT
// Any picture as rows of pixels (conversion/pixel_rows.h), through the built
// graster, whose options are what is checked: a picture that holds only
// black and white gives exactly the stream of the same picture as PBM,
// whatever its format and whatever the dither; the options that change a
// picture change a PBM the same way; a format this build cannot read is
// named; pixels that are not square, as each format tells it, are stretched
// (a fax page's rows repeated exactly) unless --stored-pixels.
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

TEST(pixel_rows, black_and_white_in_any_format_gives_the_pbm_stream) {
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

TEST(pixel_rows, invert_swaps_black_and_white) {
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

TEST(pixel_rows, wide_pictures_need_fit) {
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

// A picture no pixel wide holds no rows' bytes: every dither gives the
// stream of the black-and-white picture of the same size, and nothing is
// read from an empty buffer.
TEST(pixel_rows, a_picture_no_pixel_wide_gives_the_pbm_stream_in_every_dither) {
    const std::string pbm_stream = stream_of({}, "P4\n0 7\n");
    for (const char* method : {"auto", "wire", "fs", "ordered"}) {
        SCOPED_TRACE(method);
        EXPECT_EQ(stream_of({std::string("--dither=") + method}, "P2\n0 7\n3\n"), pbm_stream);
    }
}

// A transparent picture shows its background: white by default, black when
// asked.
TEST(pixel_rows, transparent_pixels_show_the_background) {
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
TEST(pixel_rows, jpeg_gives_the_light_of_the_png_of_the_same_pixels) {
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
TEST(pixel_rows, known_formats_are_named_even_when_built_without) {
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

#if GRASTER_HAVE_PNG && GRASTER_HAVE_JPEG
namespace {

std::string text_of(const bytes& data) {
    return std::string(data.begin(), data.end());
}

// A colour picture of at most 16 colours (a GIF holds it as it is), with
// its samples as RGB and as palette indices.
struct few_colours {
    int width, height;
    std::vector<std::array<std::uint8_t, 3>> palette;
    std::vector<std::uint8_t> indices;

    std::vector<std::uint16_t> rgb(int shift) const {
        std::vector<std::uint16_t> out;
        for (const std::uint8_t i : indices) {
            for (const std::uint8_t c : palette[i]) {
                out.push_back(static_cast<std::uint16_t>(c << shift | (shift == 8 ? c : 0)));
            }
        }
        return out;
    }
};

few_colours colour_noise(int width, int height) {
    few_colours p{width, height, {}, {}};
    std::uint32_t seed = 17;
    for (int i = 0; i < 16; ++i) {
        const std::uint32_t r = fixture_random(&seed);
        p.palette.push_back(
            {static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(r >> 8), static_cast<std::uint8_t>(r >> 16)});
    }
    for (int i = 0; i < width * height; ++i) {
        p.indices.push_back(static_cast<std::uint8_t>((i / 7 + fixture_random(&seed) % 3) % 16));
    }
    return p;
}

} // namespace

// The same pixels give the same stream in every lossless format graster
// reads, at 8 bits and at 16.
TEST(pixel_rows, the_same_pixels_give_the_same_stream_in_every_lossless_format) {
    const few_colours pixels = colour_noise(37, 23);
    png_fixture png;
    png.width = 37, png.height = 23, png.colour_type = 2, png.bit_depth = 8;
    png.samples = pixels.rgb(0);
    const std::string expected = stream_of({}, text_of(make_png(png)));
    struct form {
        const char* name;
        std::string picture;
    };
    std::vector<form> forms = {
        {"PPM", pnm_picture(PPM_FORMAT_RAW, 37, 23, 3, 255, pixels.rgb(0))},
    };
#if GRASTER_HAVE_WEBP
    rgba_picture rgba{37, 23, {}};
    for (const std::uint8_t i : pixels.indices) {
        rgba.rgba.insert(rgba.rgba.end(), {pixels.palette[i][0], pixels.palette[i][1], pixels.palette[i][2], 255});
    }
    forms.push_back({"lossless WebP", text_of(make_webp(rgba, true, false))});
#endif
#if GRASTER_HAVE_GIF
    gif_fixture gif;
    gif.width = 37, gif.height = 23, gif.palette = pixels.palette;
    gif_frame frame;
    frame.width = 37, frame.height = 23, frame.indices = pixels.indices, frame.interlaced = true;
    gif.frames = {frame};
    forms.push_back({"interlaced GIF", text_of(make_gif(gif))});
#endif
#if GRASTER_HAVE_TIFF
    tiff_page rgb;
    rgb.width = 37, rgb.height = 23, rgb.samples_per_pixel = 3, rgb.photometric = 2, rgb.compression = 8;
    rgb.samples = pixels.rgb(0);
    forms.push_back({"RGB TIFF", text_of(make_tiff({rgb}))});
    tiff_page palette;
    palette.width = 37, palette.height = 23, palette.photometric = 3, palette.compression = 5;
    palette.samples.assign(pixels.indices.begin(), pixels.indices.end());
    for (std::size_t c = 0; c < 3; ++c) {
        for (std::size_t i = 0; i < 256; ++i) {
            palette.colormap.push_back(
                static_cast<std::uint16_t>(i < pixels.palette.size() ? pixels.palette[i][c] * 257 : 0));
        }
    }
    forms.push_back({"palette TIFF", text_of(make_tiff({palette}))});
#endif
    for (const form& f : forms) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(hex_of(stream_of({}, f.picture)), hex_of(expected));
    }

    // 16 bits: a PNG and a TIFF of the same samples.
    png.bit_depth = 16;
    png.samples = pixels.rgb(8);
    for (std::size_t i = 0; i < png.samples.size(); i += 5) {
        png.samples[i] = static_cast<std::uint16_t>(png.samples[i] ^ 0x00A5); // below the top byte too
    }
    const std::string expected_16 = stream_of({}, text_of(make_png(png)));
    EXPECT_NE(hex_of(expected_16), hex_of(expected));
    EXPECT_EQ(hex_of(stream_of({}, pnm_picture(PPM_FORMAT_RAW, 37, 23, 3, 65535, png.samples))), hex_of(expected_16));
#if GRASTER_HAVE_TIFF
    rgb.bits = 16;
    rgb.samples = png.samples;
    EXPECT_EQ(hex_of(stream_of({}, text_of(make_tiff({rgb})))), hex_of(expected_16));
#endif
}

#if GRASTER_HAVE_TIFF
// A 1-bit TIFF page is sent exactly as the same picture as PBM, whatever its
// compression and photometric interpretation; options change it as they
// change a PBM.
TEST(pixel_rows, a_one_bit_tiff_gives_the_pbm_stream) {
    constexpr int WIDTH = 45;
    constexpr int HEIGHT = 17;
    const picture rows = black_and_white(WIDTH, HEIGHT);
    const std::string pbm = raw_pbm(rows, WIDTH);
    for (const std::uint16_t photometric : {std::uint16_t{0}, std::uint16_t{1}}) {
        tiff_page page;
        page.width = WIDTH, page.height = HEIGHT, page.bits = 1, page.photometric = photometric;
        for (const auto& row : rows) {
            for (const std::uint8_t black : row) {
                // min-is-white: 1 is black; min-is-black: 0 is black.
                page.samples.push_back(static_cast<std::uint16_t>(photometric == 0 ? black : 1 - black));
            }
        }
        for (const std::uint16_t compression : std::array<std::uint16_t, 4>{1, 3, 4, 32773}) {
            SCOPED_TRACE(std::to_string(photometric) + " " + std::to_string(compression));
            page.compression = compression;
            const std::string tiff = text_of(make_tiff({page}));
            EXPECT_EQ(hex_of(stream_of({}, tiff)), hex_of(stream_of({}, pbm)));
            EXPECT_EQ(hex_of(stream_of({"--invert"}, tiff)), hex_of(stream_of({"--invert"}, pbm)));
        }
    }
}
#endif

#if GRASTER_HAVE_GIF
// --page through the program: the frame asked for, and one line for a frame
// that is not there; transparency shows the background asked for.
TEST(pixel_rows, page_and_transparency_through_the_program) {
    gif_fixture gif;
    gif.width = 16, gif.height = 2;
    gif.palette = {{0, 0, 0}, {255, 255, 255}};
    gif_frame black;
    black.width = 16, black.height = 2, black.indices.assign(32, 0);
    gif_frame clear = black;
    clear.indices.assign(32, 1);
    clear.transparent = 1;
    clear.disposal = 2;
    gif.frames = {clear, black};
    const std::string animation = text_of(make_gif(gif));
    const picture all_white = {std::vector<std::uint8_t>(16, 0), std::vector<std::uint8_t>(16, 0)};
    const picture all_black = {std::vector<std::uint8_t>(16, 1), std::vector<std::uint8_t>(16, 1)};
    EXPECT_EQ(hex_of(stream_of({}, animation)), hex_of(stream_of({}, raw_pbm(all_white, 16))));
    EXPECT_EQ(hex_of(stream_of({"--background=black"}, animation)), hex_of(stream_of({}, raw_pbm(all_black, 16))));
    EXPECT_EQ(hex_of(stream_of({"--page=2"}, animation)), hex_of(stream_of({}, raw_pbm(all_black, 16))));
    const run_result past = run_graster({"--page=3"}, animation);
    EXPECT_EQ(past.status, 1);
    EXPECT_EQ(past.out, "");
    EXPECT_EQ(past.err, "graster: standard input: --page=3: the picture has only 2 frames\n");
}
#endif
#endif

// ---- Pixels that are not square ------------------------------------------

#if GRASTER_HAVE_PNG && GRASTER_HAVE_JPEG && GRASTER_HAVE_TIFF && GRASTER_HAVE_GIF
namespace {

// A 1-bit TIFF page of `rows` (1 black), Group 4, at the resolution given.
bytes fax_page(const picture& rows, int width, float x_resolution, float y_resolution) {
    tiff_page page;
    page.width = static_cast<std::uint32_t>(width);
    page.height = static_cast<std::uint32_t>(rows.size());
    page.bits = 1;
    page.photometric = 0; // min-is-white: 1 is black
    page.compression = 4;
    page.x_resolution = x_resolution;
    page.y_resolution = y_resolution;
    for (const auto& row : rows) {
        page.samples.insert(page.samples.end(), row.begin(), row.end());
    }
    return make_tiff({page});
}

picture each_row_twice(const picture& rows) {
    picture out;
    for (const auto& row : rows) {
        out.push_back(row);
        out.push_back(row);
    }
    return out;
}

std::string info_line(const run_result& run, const std::string& key) {
    const std::size_t at = run.out.find(key + ": ");
    return at == std::string::npos ? "" : run.out.substr(at, run.out.find('\n', at) - at);
}

} // namespace

// A standard fax page (204 x 98 dpi) goes out as the same page with each row
// sent twice, exactly, whatever the dither; --stored-pixels sends the rows
// as stored; a page of square pixels as its PBM. --rotate comes first: the
// turned page's columns are repeated.
TEST(pixel_rows, a_fax_page_of_204_by_98_dpi_has_each_row_twice) {
    const int width = 40;
    const picture page = black_and_white(width, 14);
    const std::string fax = text_of(fax_page(page, width, 204, 98));
    const std::string doubled_pbm = raw_pbm(each_row_twice(page), width);
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{}, {"--dither=fs"}, {"--rotate=90"}, {"--fit=30"}}) {
        const run_result run = run_graster(options, fax);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(byte_difference(run.out, run_graster(options, doubled_pbm).out), "") << options.size();
    }
    EXPECT_EQ(byte_difference(run_graster({}, fax).out, run_graster({}, text_of(fax_page(each_row_twice(page), width, 0, 0))).out), "");
    EXPECT_EQ(byte_difference(run_graster({"--stored-pixels"}, fax).out, run_graster({}, raw_pbm(page, width)).out), "");
    EXPECT_EQ(byte_difference(run_graster({}, text_of(fax_page(page, width, 204, 196))).out,
                              run_graster({}, raw_pbm(page, width)).out),
              "");
    EXPECT_EQ(info_line(run_graster({"--info"}, fax), "stretched"), "stretched: each row 2 times (204 x 98 pixels a unit)");
    EXPECT_EQ(info_line(run_graster({"--info", "--stored-pixels"}, fax), "stretched"), "");
    EXPECT_EQ(info_line(run_graster({"--info"}, fax), "height"), "height: 28");
}

// Each format's own words for the pixel's shape: a TIFF's resolutions, a
// PNG's pHYs, a JPEG's JFIF density or else its Exif resolutions, a GIF's
// aspect byte; turned by --rotate and the picture's own orientation.
TEST(pixel_rows, the_pixel_aspect_of_every_format) {
    png_fixture png;
    png.width = 12;
    png.height = 8;
    png.samples.assign(12 * 8, 100);
    jpeg_fixture jpeg = block_jpeg(2, 1, {60, 200});
    gif_fixture gif;
    gif.width = 12;
    gif.height = 8;
    gif.palette = {{0, 0, 0}, {255, 255, 255}};
    gif_frame frame;
    frame.width = 12;
    frame.height = 8;
    frame.indices.assign(12 * 8, 1);
    gif.frames.push_back(frame);
    tiff_page tiff;
    tiff.width = 12;
    tiff.height = 8;
    tiff.samples.assign(12 * 8, 100);
    const auto with = [](auto fixture, auto change) {
        change(fixture);
        return fixture;
    };
    struct example {
        const char* what;
        bytes file;
        std::vector<std::string> options;
        const char* width;
        const char* height;
        const char* line;
    };
    const std::vector<example> examples = {
        {"PNG, tall pixels", make_png(with(png, [](png_fixture& p) { p.phys_x = 2000, p.phys_y = 1000; })), {},
         "width: 12", "height: 16", "stretched: each row 2 times (2000 x 1000 pixels a unit)"},
        {"PNG, wide pixels", make_png(with(png, [](png_fixture& p) { p.phys_x = 1000, p.phys_y = 3000; })), {},
         "width: 36", "height: 8", "stretched: each column 3 times (1000 x 3000 pixels a unit)"},
        {"PNG, square within 5 %", make_png(with(png, [](png_fixture& p) { p.phys_x = 1040, p.phys_y = 1000; })), {},
         "width: 12", "height: 8", ""},
        {"PNG, 3 to 2: averaged", make_png(with(png, [](png_fixture& p) { p.phys_x = 3000, p.phys_y = 2000; })), {},
         "width: 8", "height: 8", "stretched: to 8 x 8 (3000 x 2000 pixels a unit)"},
        {"PNG, turned", make_png(with(png, [](png_fixture& p) { p.phys_x = 2000, p.phys_y = 1000; })),
         {"--rotate=90"}, "width: 16", "height: 12", "stretched: each column 2 times (1000 x 2000 pixels a unit)"},
        {"PNG, then fitted", make_png(with(png, [](png_fixture& p) { p.phys_x = 2000, p.phys_y = 1000; })),
         {"--fit=6"}, "width: 6", "height: 8", "stretched: each row 2 times (2000 x 1000 pixels a unit)"},
        {"JPEG, JFIF", make_jpeg(with(jpeg, [](jpeg_fixture& j) { j.density_x = 100, j.density_y = 200; })), {},
         "width: 32", "height: 8", "stretched: each column 2 times (100 x 200 pixels a unit)"},
        {"JPEG, Exif", make_jpeg(with(jpeg, [](jpeg_fixture& j) { j.exif_resolution_x = 400, j.exif_resolution_y = 200; })),
         {}, "width: 16", "height: 16", "stretched: each row 2 times (400 x 200 pixels a unit)"},
        {"JPEG, JFIF square", make_jpeg(jpeg), {}, "width: 16", "height: 8", ""},
        {"GIF, wide pixels", make_gif(with(gif, [](gif_fixture& g) { g.aspect = 113; })), {}, "width: 24",
         "height: 8", "stretched: each column 2 times (64 x 128 pixels a unit)"},
        {"GIF, square", make_gif(with(gif, [](gif_fixture& g) { g.aspect = 49; })), {}, "width: 12", "height: 8", ""},
        {"TIFF", make_tiff({with(tiff, [](tiff_page& t) { t.x_resolution = 200, t.y_resolution = 100; })}), {},
         "width: 12", "height: 16", "stretched: each row 2 times (200 x 100 pixels a unit)"},
        {"TIFF, its orientation turns it",
         make_tiff({with(tiff, [](tiff_page& t) { t.x_resolution = 200, t.y_resolution = 100, t.orientation = 6; })}),
         {}, "width: 16", "height: 12", "stretched: each column 2 times (100 x 200 pixels a unit)"},
        {"TIFF, --stored-pixels", make_tiff({with(tiff, [](tiff_page& t) { t.x_resolution = 200, t.y_resolution = 100; })}),
         {"--stored-pixels"}, "width: 12", "height: 8", ""},
    };
    for (const example& e : examples) {
        std::vector<std::string> args = e.options;
        args.push_back("--info");
        const run_result run = run_graster(args, text_of(e.file));
        EXPECT_EQ(run.status, 0) << e.what << ": " << run.err;
        EXPECT_EQ(info_line(run, "width"), e.width) << e.what;
        EXPECT_EQ(info_line(run, "height"), e.height) << e.what;
        EXPECT_EQ(info_line(run, "stretched"), e.line) << e.what;
    }
    // Beyond 16 to 1: a broken tag, taken as square, with a note.
    const run_result broken =
        run_graster({}, text_of(make_png(with(png, [](png_fixture& p) { p.phys_x = 17000, p.phys_y = 1000; }))));
    EXPECT_EQ(broken.status, 0);
    EXPECT_EQ(broken.err, "graster: standard input: the picture's pixels are said to be 17000 x 1000 a unit, more "
                          "than 16 to 1: taken as square\n");
    EXPECT_EQ(byte_difference(broken.out, run_graster({}, text_of(make_png(png))).out), "");
    // Averaged in linear light as --fit averages: a flat grey stays the grey.
    const std::string flat = run_graster({"--dither=fs"}, text_of(make_png(with(png, [](png_fixture& p) {
                                                              p.phys_x = 3000, p.phys_y = 2000;
                                                          })))).out;
    EXPECT_EQ(byte_difference(flat, run_graster({"--dither=fs"}, pnm_picture(PGM_FORMAT_RAW, 8, 8, 1, 255,
                                                                            std::vector<std::uint16_t>(64, 100)))
                                        .out),
              "");
}
#endif

namespace {

// A grey picture as a binary PGM, 8 bits a sample.
std::string pgm_of(const std::vector<std::uint8_t>& grey, int width, int height) {
    return "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n" +
           std::string(grey.begin(), grey.end());
}

// The dots of the stream graster makes of a PGM by default, 1 for black.
std::vector<std::vector<std::uint8_t>> dots_of(const std::string& pgm) {
    const std::optional<stream_read_back> drawn = read_back_stream(stream_of({}, pgm));
    EXPECT_TRUE(drawn.has_value());
    std::vector<std::vector<std::uint8_t>> rows;
    for (const bytes& row : drawn.value_or(stream_read_back{}).rows) {
        std::vector<std::uint8_t>& dots = rows.emplace_back(row.size() * 8);
        for (std::size_t x = 0; x < dots.size(); ++x) {
            dots[x] = (row[x / 8] >> (7 - x % 8)) & 1;
        }
    }
    return rows;
}

} // namespace

// The default draws a photograph's tone by one rule whatever else the
// picture holds: a caption under it or a column of text beside it (a
// fifth and a third of the picture text) leaves the share of black dots of
// every 16 x 16 square of the photograph, its deep shadows too, within 0.03
// of the photograph's alone.
TEST(pixel_rows, a_caption_leaves_the_photograph_as_it_was) {
    constexpr int W = 240;
    constexpr int H = 160;
    // Light from deep shadow (sRGB 4, which the screen alone would leave
    // black) to light, a brighter disc, and a little grain.
    std::vector<std::uint8_t> photograph(static_cast<std::size_t>(W * H));
    std::uint32_t seed = 3;
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int disc = (x - 150) * (x - 150) + (y - 70) * (y - 70) < 900 ? 40 : 0;
            const int v = 4 + 200 * x / W + disc + static_cast<int>(seed >> 29) - 4;
            photograph[static_cast<std::size_t>(y * W + x)] = static_cast<std::uint8_t>(std::clamp(v, 0, 255));
        }
    }
    // Lines of letter-like strokes on white: stems a pixel and a half wide
    // (the half a grey), a bar across, every eight pixels.
    const auto write = [](std::vector<std::uint8_t>* grey, int width, int left, int top, int right, int bottom) {
        for (int y = top; y < bottom; ++y) {
            for (int x = left; x < right; ++x) {
                const int row = (y - top) % 20;
                const int column = (x - left) % 8;
                std::uint8_t v = 255;
                if (row >= 4 && row < 14 && x + 8 <= right) {
                    v = column == 1 ? 0 : column == 2 ? 128 : column == 5 ? 0 : row == 8 && column > 5 ? 0 : 255;
                }
                (*grey)[static_cast<std::size_t>(y * width + x)] = v;
            }
        }
    };
    const std::vector<std::vector<std::uint8_t>> alone = dots_of(pgm_of(photograph, W, H));
    ASSERT_EQ(alone.size(), static_cast<std::size_t>(H));
    const struct {
        const char* name;
        int width, height;
    } cases[] = {{"a caption under it", W, H + 40}, {"a column of text beside it", W + 120, H}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> grey(static_cast<std::size_t>(c.width * c.height), 255);
        for (int y = 0; y < H; ++y) {
            std::copy_n(photograph.begin() + y * W, W, grey.begin() + y * c.width);
        }
        if (c.height > H) {
            write(&grey, c.width, 0, H, W, c.height);
        } else {
            write(&grey, c.width, W + 8, 0, c.width, H);
        }
        const std::vector<std::vector<std::uint8_t>> with = dots_of(pgm_of(grey, c.width, c.height));
        ASSERT_EQ(with.size(), static_cast<std::size_t>(c.height));
        for (int top = 0; top < H; top += 16) {
            for (int left = 0; left < W; left += 16) {
                int before = 0;
                int after = 0;
                for (int y = top; y < top + 16; ++y) {
                    for (int x = left; x < left + 16; ++x) {
                        before += alone[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
                        after += with[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
                    }
                }
                EXPECT_LE(std::abs(before - after), 256 * 3 / 100) << "square at " << left << "," << top;
            }
        }
    }
}

// A line of small text on a picture 1.1 to 1.5 times wider than the box it
// is fitted into, as a screenshot of a wide terminal: glyphs of stems one
// pixel wide, anti-aliased as a font renderer draws them (some whole in a
// column, some shared by two), in cells of 8 pixels, 9 rows tall (an n: two
// stems and its shoulder; an l: one stem with an ascender); the line
// repeated below, a margin of ground around it. Shrunk by the fit, every
// stem keeps ink in a pixel of every row it crosses, nearly every n stays
// open, and the text keeps about its weight, in every pair of tones.
TEST(pixel_rows, small_text_keeps_its_stems_when_fitted) {
    constexpr int OUT = 300;
    constexpr int CELL = 8;
    constexpr int MARGIN = 6; // of ground left and right, as a window has
    constexpr int TOP = 6;    // the first line's glyphs: rows TOP .. TOP + 8
    constexpr int ROWS = 9;   // the x-height
    constexpr int LINES = 20; // one line every 16 rows
    const struct {
        const char* name;
        double ratio;
        double ground, ink; // coded samples
    } cases[] = {
        {"black on white, 1.1 times too wide", 1.1, 255, 0},
        {"black on white, 1.3 times too wide", 1.3, 255, 0},
        {"black on white, 1.5 times too wide", 1.5, 255, 0},
        {"white on a dark ground, 1.3 times too wide", 1.3, 40, 255},
        {"dark grey on light grey, 1.3 times too wide", 1.3, 225, 60},
        {"grey on light grey, 1.3 times too wide", 1.3, 215, 130},
        {"grey on light grey, 1.5 times too wide", 1.5, 215, 130},
        {"light grey on grey, 1.3 times too wide", 1.3, 110, 200},
    };
    struct stem {
        int x, columns; // its first column, and 1 or 2
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int width = static_cast<int>(c.ratio * OUT + 0.5);
        const int height = 16 * LINES;
        std::vector<std::uint16_t> samples(static_cast<std::size_t>(width * height),
                                           static_cast<std::uint16_t>(c.ground));
        const auto put = [&](int x, int y, double coverage) {
            samples[static_cast<std::size_t>(y * width + x)] =
                static_cast<std::uint16_t>(c.ground + (c.ink - c.ground) * coverage + 0.5);
        };
        std::vector<stem> stems; // left to right
        for (int cell = 0; MARGIN + (cell + 1) * CELL < width - MARGIN; ++cell) {
            const int x = MARGIN + cell * CELL;
            const bool n = cell % 3 != 2;
            for (int line = 0; line < LINES; ++line) {
                const int top = TOP + 16 * line;
                for (int y = top - (n ? 0 : 3); y < top + ROWS; ++y) {
                    if (n) {
                        put(x, y, 1.0); // a stem whole in one column
                        if (y > top) {
                            put(x + 4, y, 0.5); // one shared by two
                            put(x + 5, y, 0.5);
                        }
                    } else {
                        put(x + 2, y, 0.7);
                        put(x + 3, y, 0.3);
                    }
                }
                for (int k = x + 1; n && k < x + 4; ++k) {
                    put(k, top, 1.0);
                }
            }
            if (n) {
                stems.push_back({x, 1});
                stems.push_back({x + 4, 2});
            } else {
                stems.push_back({x + 2, 2});
            }
        }
        const run_result run =
            run_graster({"--fit=" + std::to_string(OUT)}, pnm_picture(PGM_FORMAT_RAW, width, height, 1, 255, samples));
        ASSERT_EQ(run.status, 0) << run.err;
        const std::optional<stream_read_back> back = read_back_stream(run.out);
        ASSERT_TRUE(back.has_value());
        const int out_height = static_cast<int>(back->rows.size());
        const bool ink_black = c.ink < c.ground;
        const auto is_ink = [&](int x, int y) {
            const bool black =
                (back->rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x / 8)] >> (7 - x % 8) & 1) != 0;
            return black == ink_black;
        };
        const auto fitted = [&](int v) { return v * OUT / width; }; // the pixel v falls in
        const auto last_of = [&](int end) { return std::min(OUT - 1, (end * OUT - 1) / width); }; // of [.., end)
        int gaps = 0;   // the rows of an n checked
        int closed = 0; // and those whose stems ran together
        for (int line = 0; line < LINES; ++line) {
            const int top = TOP + 16 * line;
            // The fitted rows wholly inside the x-height below the shoulder.
            for (int y = 0; y < out_height; ++y) {
                if (y * height < (top + 1) * out_height || (y + 1) * height > (top + ROWS) * out_height) {
                    continue;
                }
                for (std::size_t s = 0; s < stems.size(); ++s) {
                    const stem& st = stems[s];
                    bool inked = false;
                    for (int k = fitted(st.x); k <= last_of(st.x + st.columns); ++k) {
                        inked = inked || is_ink(k, y);
                    }
                    EXPECT_TRUE(inked) << "stem at " << st.x << ", row " << y;
                    // An n's two stems, 3 pixels apart: ink, then ground,
                    // then ink, over the columns the two cover.
                    if (s + 1 < stems.size() && stems[s + 1].x - st.x == 4) {
                        const int end = last_of(stems[s + 1].x + stems[s + 1].columns);
                        int phase = 0;
                        for (int k = fitted(st.x); k <= end; ++k) {
                            phase += phase % 2 == (is_ink(k, y) ? 0 : 1) ? 1 : 0;
                        }
                        ++gaps;
                        closed += phase >= 3 ? 0 : 1;
                    }
                }
            }
        }
        // Nearly every n stays open (a letter here and there may run
        // together, as the look at the fitted picture draws it boldly), and
        // the text keeps about its weight: no more ink than twice the
        // strokes' own share, fitted.
        EXPECT_LE(closed * 20, gaps) << closed << " of " << gaps << " rows of an n closed";
        double coverage = 0;
        for (const std::uint16_t v : samples) {
            coverage += (v - c.ground) / (c.ink - c.ground);
        }
        int inked = 0;
        for (int y = 0; y < out_height; ++y) {
            for (int x = 0; x < OUT; ++x) {
                inked += is_ink(x, y) ? 1 : 0;
            }
        }
        EXPECT_LE(inked, 2 * coverage * OUT * out_height / (width * height));
        if (HasFailure()) {
            break; // one case's failures are enough to read
        }
    }
}
