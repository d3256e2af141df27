// SPDX-License-Identifier: MIT
#include "picture/picture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "picture/exif.h"
#include "png_writer.h"
#include "picture_fixtures.h"
#include "picture_reading.h"
#include "test_support.h"

namespace {

png_fixture random_png(std::uint8_t colour_type, std::uint8_t depth, std::uint32_t width, std::uint32_t height);

// Grey noise, 400 x 100: half its bytes hold about half its rows.
png_fixture random_png_for_rows() {
    return random_png(0, 8, 400, 100);
}

// ---- Sniffing --------------------------------------------------------

TEST(picture, sniff_tells_formats_by_their_first_bytes_and_consumes_nothing) {
    struct sniff_case {
        bytes start;
        const char* format; // the row's name, or "none"
    };
    const sniff_case CASES[] = {
        {from_text("P1\n1 1\n0\n"), "PBM"},
        {from_text("P4\n"), "PBM"},
        {from_text("P2"), "PNM"},
        {from_text("P3"), "PNM"},
        {from_text("P5"), "PNM"},
        {from_text("P6"), "PNM"},
        {from_text("P7\nWIDTH 1"), "PNM"},
        {from_text("P8"), "none"},
        {from_text("P"), "none"},
        {{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0}, "PNG"},
        {{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A}, "none"},
        {{0x89, 'P', 'N', 'G', '\n', '\n', 0x1A, '\n'}, "none"}, // a PNG mangled by text mode
        {{0xFF, 0xD8, 0xFF, 0xE0}, "JPEG"},
        {{0xFF, 0xD8}, "none"},
        {from_text("GIF89a"), "GIF"},
        {from_text("GIF87a"), "GIF"},
        {from_text("GIF88a"), "none"},
        {from_text(std::string_view("RIFF\x10\0\0\0WEBPVP8L", 16)), "WebP"},
        {from_text(std::string_view("RIFF\x10\0\0\0WAVE", 12)), "none"},
        {from_text(std::string_view("RIFF\x10\0\0\0WEB", 11)), "none"},
        {{'I', 'I', '*', 0}, "TIFF"},
        {{'M', 'M', 0, '*'}, "TIFF"},
        {{'I', 'I', '+', 0}, "TIFF"},
        {{'I', 'I', 0, '*'}, "none"},
        {from_text("BM"), "none"},
        {{}, "none"},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(to_hex(c.start));
        stream file = open_bytes(c.start);
        const picture_format* format = picture_sniff(file.get());
        EXPECT_STREQ(format == nullptr ? "none" : format->name, c.format);
        bytes all(c.start.size() + 1);
        std::size_t got = 0;
        ASSERT_TRUE(pm_read_bytes(file.get(), all, &got));
        EXPECT_EQ(got, c.start.size());
    }
}

TEST(picture, pbm_comes_as_grey_with_one_for_white) {
    const read_result r = read_picture(from_text("P1\n3 2\n1 0 1\n0 1 1\n"));
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.info.width, 3);
    EXPECT_EQ(r.info.height, 2);
    EXPECT_EQ(r.info.channels, 1);
    EXPECT_EQ(r.info.maxval, 1u);
    EXPECT_STREQ(r.info.format_name, "PBM");
    EXPECT_EQ(r.samples, (std::vector<std::uint16_t>{0, 1, 0, 1, 0, 0}));
}

TEST(picture, rows_stop_at_the_last_and_after_a_failure) {
    // Two pictures in one file: the second is not more rows of the first.
    const bytes two = from_text("P1\n2 1\n1 0\nP1\n2 1\n0 1\n");
    stream file = open_bytes(two);
    picture_reader* reader = nullptr;
    picture_info info;
    std::string error;
    ASSERT_TRUE(picture_open(file.get(), picture_sniff(file.get()), {}, &reader, &info, &error)) << error;
    std::vector<std::uint16_t> row(2);
    EXPECT_TRUE(picture_read_row(reader, row, &error));
    EXPECT_FALSE(picture_read_row(reader, row, &error));
    EXPECT_EQ(error, "no rows left in the picture");
    picture_close(reader);

    const bytes png = make_png(random_png_for_rows());
    const bytes cut(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(png.size() / 2));
    stream cut_file = open_bytes(cut);
    ASSERT_TRUE(picture_open(cut_file.get(), picture_sniff(cut_file.get()), {}, &reader, &info, &error)) << error;
    row.resize(static_cast<std::size_t>(info.width));
    while (picture_read_row(reader, row, &error)) {
    }
    EXPECT_EQ(error.rfind("picture ends in row ", 0), 0u) << error;
    EXPECT_FALSE(picture_read_row(reader, row, &error));
    EXPECT_EQ(error, "the picture failed before");
    picture_close(reader);
}

TEST(picture, files_read_as_memory_does) {
    // Larger than the stream's read buffer, so the libraries' reads span refills.
    std::vector<std::uint8_t> levels(40 * 30);
    std::uint32_t state = 3;
    for (auto& level : levels) {
        level = static_cast<std::uint8_t>(fixture_random(&state));
    }
    jpeg_fixture photo;
    photo.width = 320;
    photo.height = 240;
    for (int y = 0; y < 240; ++y) {
        for (int x = 0; x < 320; ++x) {
            photo.samples.push_back(levels[static_cast<std::size_t>((y / 8) * 40 + x / 8)]);
        }
    }
    for (const bytes& data : {make_png(random_png_for_rows()), make_jpeg(photo)}) {
        const std::string path = testing::TempDir() + "picture_test_file";
        std::FILE* out = std::fopen(path.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(std::fwrite(data.data(), 1, data.size(), out), data.size());
        ASSERT_EQ(std::fclose(out), 0);
        int err_number = 0;
        pm_file* file = pm_open_file(path.c_str(), &err_number);
        ASSERT_NE(file, nullptr);
        picture_reader* reader = nullptr;
        read_result from_file;
        ASSERT_TRUE(picture_open(file, picture_sniff(file), {}, &reader, &from_file.info, &from_file.error));
        std::vector<std::uint16_t> row(static_cast<std::size_t>(from_file.info.width));
        for (std::int32_t y = 0; y < from_file.info.height; ++y) {
            ASSERT_TRUE(picture_read_row(reader, row, &from_file.error)) << from_file.error;
            from_file.samples.insert(from_file.samples.end(), row.begin(), row.end());
        }
        picture_close(reader);
        pm_close_file(file);
        std::remove(path.c_str());
        EXPECT_EQ(from_file.samples, read_picture(data).samples);
    }
}

TEST(picture, unknown_format_is_refused_in_one_line) {
    const read_result r = read_picture(from_text("BM6\0\0\0...."));
    EXPECT_EQ(r.error, "not a picture graster reads (PBM, PGM, PPM, PAM, PNG, JPEG, GIF, TIFF or WebP)");
}

// ---- PNG ---------------------------------------------------------------

png_fixture random_png(std::uint8_t colour_type, std::uint8_t depth, std::uint32_t width, std::uint32_t height) {
    png_fixture f;
    f.width = width;
    f.height = height;
    f.colour_type = colour_type;
    f.bit_depth = depth;
    std::uint32_t state = 0x9E3779B9u ^ (colour_type * 131u + depth);
    const std::uint32_t levels = colour_type == 3 ? 1u << depth : 1u << depth;
    if (colour_type == 3) {
        for (std::uint32_t i = 0; i < levels; ++i) {
            f.palette.push_back({static_cast<std::uint8_t>(i * 7), static_cast<std::uint8_t>(255 - i),
                                 static_cast<std::uint8_t>(i * 13 + 1)});
        }
    }
    const std::size_t count = std::size_t{width} * height * static_cast<std::size_t>(png_fixture_channels(colour_type));
    for (std::size_t i = 0; i < count; ++i) {
        f.samples.push_back(static_cast<std::uint16_t>(fixture_random(&state) % levels));
    }
    return f;
}

// What the reader must give for a fixture: its samples as they are, a
// palette's colours for its indices, a tRNS colour's alpha.
std::vector<std::uint16_t> expected_samples(const png_fixture& f) {
    std::vector<std::uint16_t> out;
    const auto channels = static_cast<std::size_t>(png_fixture_channels(f.colour_type));
    const std::uint16_t maxval = static_cast<std::uint16_t>((1u << f.bit_depth) - 1);
    for (std::size_t p = 0; p < std::size_t{f.width} * f.height; ++p) {
        if (f.colour_type == 3) {
            const auto index = f.samples[p];
            for (const auto v : f.palette[index]) {
                out.push_back(v);
            }
            if (!f.palette_alpha.empty()) {
                out.push_back(index < f.palette_alpha.size() ? f.palette_alpha[index] : 255);
            }
            continue;
        }
        bool transparent = f.transparent_colour;
        for (std::size_t c = 0; c < channels; ++c) {
            out.push_back(f.samples[p * channels + c]);
            transparent = transparent && f.samples[p * channels + c] == f.transparent[c];
        }
        if (f.transparent_colour) {
            out.push_back(transparent ? 0 : maxval);
        }
    }
    return out;
}

TEST(picture, png_every_colour_type_and_depth_reads_back_exactly) {
    struct png_case {
        std::uint8_t colour_type;
        std::uint8_t depth;
        int channels;
        std::uint32_t maxval;
    };
    constexpr png_case CASES[] = {
        {0, 1, 1, 1},      {0, 2, 1, 3},      {0, 4, 1, 15},  {0, 8, 1, 255},    {0, 16, 1, 65535},
        {4, 8, 2, 255},    {4, 16, 2, 65535}, {2, 8, 3, 255}, {2, 16, 3, 65535}, {6, 8, 4, 255},
        {6, 16, 4, 65535}, {3, 1, 3, 255},    {3, 2, 3, 255}, {3, 4, 3, 255},    {3, 8, 3, 255},
    };
    for (const auto& c : CASES) {
        for (const bool interlaced : {false, true}) {
            SCOPED_TRACE(testing::Message() << "colour type " << int{c.colour_type} << ", depth " << int{c.depth}
                                            << (interlaced ? ", interlaced" : ""));
            png_fixture f = random_png(c.colour_type, c.depth, 13, 11);
            f.interlaced = interlaced;
            const read_result r = read_picture(make_png(f));
            ASSERT_EQ(r.error, "");
            EXPECT_EQ(r.info.width, 13);
            EXPECT_EQ(r.info.height, 11);
            EXPECT_EQ(r.info.channels, c.channels);
            EXPECT_EQ(r.info.maxval, c.maxval);
            EXPECT_STREQ(r.info.format_name, "PNG");
            EXPECT_EQ(r.samples, expected_samples(f));
        }
    }
}

TEST(picture, png_transparency_becomes_an_alpha_channel) {
    png_fixture grey = random_png(0, 4, 9, 4);
    grey.transparent_colour = true;
    grey.transparent = {5, 0, 0};
    png_fixture rgb = random_png(2, 16, 3, 2);
    rgb.transparent_colour = true;
    rgb.transparent = {rgb.samples[3], rgb.samples[4], rgb.samples[5]}; // the second pixel
    png_fixture palette = random_png(3, 2, 7, 3);
    palette.palette_alpha = {0, 128}; // colours 2 and 3 stay opaque
    png_fixture one_bit = random_png(0, 1, 12, 2);
    one_bit.transparent_colour = true;
    one_bit.transparent = {1, 0, 0};
    for (const png_fixture* f : {&grey, &rgb, &palette, &one_bit}) {
        SCOPED_TRACE(testing::Message() << "colour type " << int{f->colour_type});
        const read_result r = read_picture(make_png(*f));
        ASSERT_EQ(r.error, "");
        EXPECT_EQ(r.info.channels, f->colour_type == 0 ? 2 : 4);
        EXPECT_EQ(r.samples, expected_samples(*f));
    }
    EXPECT_EQ(read_picture(make_png(rgb)).samples[7], 0); // that pixel's alpha
}

TEST(picture, png_transfer_curve_from_srgb_and_gama) {
    struct transfer_case {
        bool srgb;
        std::uint32_t gama;
        transfer_curve transfer;
        std::uint32_t gamma_1e5;
    };
    constexpr transfer_case CASES[] = {
        {false, 0, transfer_curve::srgb, 0},          {true, 0, transfer_curve::srgb, 0},
        {false, 45455, transfer_curve::gamma, 45455}, {false, 100000, transfer_curve::linear, 100000},
        {true, 100000, transfer_curve::srgb, 0}, // sRGB wins over gAMA
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(testing::Message() << "sRGB " << c.srgb << ", gAMA " << c.gama);
        png_fixture f = random_png(0, 8, 2, 2);
        f.srgb = c.srgb;
        f.gamma_1e5 = c.gama;
        const read_result r = read_picture(make_png(f));
        ASSERT_EQ(r.error, "");
        EXPECT_EQ(r.info.transfer, c.transfer);
        EXPECT_EQ(r.info.gamma_1e5, c.gamma_1e5);
    }
}

// PNG chunks carry a CRC-32 (the zlib polynomial) over type and data.
std::uint32_t chunk_crc(const std::uint8_t* data, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

void put_be32(bytes* out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out->push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

// A PNG signature and header alone: nothing else is needed to be refused.
bytes png_header_only(std::uint32_t width, std::uint32_t height, std::uint8_t interlace) {
    bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    put_be32(&png, 13);
    const std::size_t type_at = png.size();
    png.insert(png.end(), {'I', 'H', 'D', 'R'});
    put_be32(&png, width);
    put_be32(&png, height);
    png.insert(png.end(), {8, 0, 0, 0, interlace});
    put_be32(&png, chunk_crc(png.data() + type_at, png.size() - type_at));
    return png;
}

TEST(picture, too_large_pictures_are_refused_before_anything_is_held) {
    EXPECT_EQ(read_picture(png_header_only(100000, 100000, 0)).error, "picture is too large: 100000 x 100000");
    EXPECT_EQ(read_picture(png_header_only(65537, 1, 0)).error, "picture is too large: 65537 x 1");
    EXPECT_EQ(read_picture(png_header_only(20000, 20000, 1)).error,
              "picture is too large: 20000 x 20000 (an interlaced PNG is held whole, at most 67108864 pixels)");
    picture_options small;
    small.max_held_pixels = 100;
    png_fixture f = random_png(0, 8, 13, 11);
    EXPECT_EQ(read_picture(make_png(f), small).error, ""); // not interlaced: streams
    f.interlaced = true;
    EXPECT_EQ(read_picture(make_png(f), small).error,
              "picture is too large: 13 x 11 (an interlaced PNG is held whole, at most 100 pixels)");

    // SOF0 declaring 65535 x 65535: beyond what a JPEG decoder takes.
    bytes jpeg = make_jpeg({8, 8, 1, std::vector<std::uint8_t>(64, 128)});
    for (std::size_t i = 0; i + 8 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            jpeg[i + 5] = jpeg[i + 6] = jpeg[i + 7] = jpeg[i + 8] = 0xFF;
            break;
        }
    }
    EXPECT_EQ(read_picture(jpeg).error, "picture is too large: 65535 x 65535 (a JPEG is at most 65500 pixels a side)");
}

TEST(picture, png_palette_index_beyond_the_palette_is_refused) {
    png_fixture f = random_png(3, 4, 5, 2);
    f.palette.resize(3);
    f.samples.assign(10, 1);
    f.samples[7] = 9;
    EXPECT_EQ(read_picture(make_png(f)).error, "broken PNG picture: colour 9 in row 2 beyond its 3-colour palette");
}

// ---- JPEG --------------------------------------------------------------

// A picture of flat 8x8 blocks, `levels` giving each block's value.
jpeg_fixture block_jpeg(int blocks_wide, int blocks_high, const std::vector<std::uint8_t>& levels) {
    jpeg_fixture f;
    f.width = blocks_wide * 8;
    f.height = blocks_high * 8;
    f.quality = 100;
    for (int y = 0; y < f.height; ++y) {
        for (int x = 0; x < f.width; ++x) {
            f.samples.push_back(levels[static_cast<std::size_t>((y / 8) * blocks_wide + x / 8)]);
        }
    }
    return f;
}

void expect_near_all(const std::vector<std::uint16_t>& actual, const std::vector<std::uint16_t>& expected,
                     int tolerance) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        ASSERT_NEAR(actual[i], expected[i], tolerance) << "at sample " << i;
    }
}

TEST(picture, jpeg_grey_decodes_close_to_what_was_encoded) {
    const jpeg_fixture f = block_jpeg(4, 2, {0, 36, 72, 108, 144, 180, 216, 255});
    for (const bool progressive : {false, true}) {
        SCOPED_TRACE(progressive ? "progressive" : "baseline");
        jpeg_fixture g = f;
        g.progressive = progressive;
        const read_result r = read_picture(make_jpeg(g));
        ASSERT_EQ(r.error, "");
        EXPECT_EQ(r.info.width, 32);
        EXPECT_EQ(r.info.height, 16);
        EXPECT_EQ(r.info.channels, 1);
        EXPECT_EQ(r.info.maxval, 255u);
        EXPECT_EQ(r.info.transfer, transfer_curve::srgb);
        EXPECT_STREQ(r.info.format_name, "JPEG");
        expect_near_all(r.samples, std::vector<std::uint16_t>(g.samples.begin(), g.samples.end()), 2);
    }
}

TEST(picture, jpeg_colour_decodes_to_rgb) {
    // Four 16x16 quadrants, red, green, blue and white, so that 4:2:0
    // chroma does not blend them.
    constexpr std::array<std::array<std::uint8_t, 3>, 4> COLOURS = {
        {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}}};
    jpeg_fixture f;
    f.width = 32;
    f.height = 32;
    f.components = 3;
    f.quality = 100;
    std::vector<std::uint16_t> rgb;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const auto& colour = COLOURS[static_cast<std::size_t>((y / 16) * 2 + x / 16)];
            f.samples.insert(f.samples.end(), colour.begin(), colour.end());
            rgb.insert(rgb.end(), colour.begin(), colour.end());
        }
    }
    const read_result as_rgb = read_picture(make_jpeg(f));
    ASSERT_EQ(as_rgb.error, "");
    EXPECT_EQ(as_rgb.info.channels, 3);
    // Only the pixels away from the quadrants' edges: chroma is upsampled smoothly.
    std::vector<std::uint16_t> inner_actual;
    std::vector<std::uint16_t> inner_expected;
    for (std::size_t y = 0; y < 32; ++y) {
        for (std::size_t x = 0; x < 32; ++x) {
            if (x % 16 >= 2 && x % 16 < 14 && y % 16 >= 2 && y % 16 < 14) {
                for (std::size_t c = 0; c < 3; ++c) {
                    inner_actual.push_back(as_rgb.samples[(y * 32 + x) * 3 + c]);
                    inner_expected.push_back(rgb[(y * 32 + x) * 3 + c]);
                }
            }
        }
    }
    expect_near_all(inner_actual, inner_expected, 6);

    // CMYK, as Adobe stores it (inverted: 255 is no ink): comes out as RGB.
    jpeg_fixture cmyk = f;
    cmyk.components = 4;
    cmyk.samples.clear();
    for (std::size_t p = 0; p < rgb.size() / 3; ++p) {
        for (std::size_t c = 0; c < 3; ++c) {
            cmyk.samples.push_back(static_cast<std::uint8_t>(rgb[3 * p + c]));
        }
        cmyk.samples.push_back(255);
    }
    cmyk.full_chroma = true;
    const read_result from_cmyk = read_picture(make_jpeg(cmyk));
    ASSERT_EQ(from_cmyk.error, "");
    EXPECT_EQ(from_cmyk.info.channels, 3);
    expect_near_all(from_cmyk.samples, rgb, 6);
}

// Pictures of block levels, turned by plain operations, to check the
// orientations against their Exif meanings.
using block_map = std::vector<std::vector<int>>;

block_map turn_clockwise(const block_map& m) {
    block_map out(m[0].size(), std::vector<int>(m.size()));
    for (std::size_t y = 0; y < m.size(); ++y) {
        for (std::size_t x = 0; x < m[0].size(); ++x) {
            out[x][m.size() - 1 - y] = m[y][x];
        }
    }
    return out;
}

block_map mirror(const block_map& m) {
    block_map out = m;
    for (auto& row : out) {
        std::reverse(row.begin(), row.end());
    }
    return out;
}

TEST(picture, jpeg_exif_orientation_stands_the_picture_up) {
    // Eight distinct blocks, 4 wide and 2 high: every turn tells apart.
    const block_map stored = {{0, 1, 2, 3}, {4, 5, 6, 7}};
    const block_map cw = turn_clockwise(stored);
    const block_map half = turn_clockwise(cw);
    const block_map ccw = turn_clockwise(half);
    // What each orientation shows, from where it says the first row and column belong.
    const block_map VIEWS[] = {stored, mirror(stored), half, mirror(half), mirror(cw), cw, mirror(ccw), ccw};
    std::vector<std::uint8_t> levels;
    for (const auto& row : stored) {
        for (const int block : row) {
            levels.push_back(static_cast<std::uint8_t>(block * 36));
        }
    }
    for (int orientation = 1; orientation <= 8; ++orientation) {
        for (const bool progressive : {false, true}) {
            SCOPED_TRACE(testing::Message() << "orientation " << orientation << (progressive ? ", progressive" : ""));
            jpeg_fixture f = block_jpeg(4, 2, levels);
            f.orientation = orientation;
            f.progressive = progressive;
            const read_result r = read_picture(make_jpeg(f));
            ASSERT_EQ(r.error, "");
            const block_map& view = VIEWS[orientation - 1];
            ASSERT_EQ(r.info.width, static_cast<std::int32_t>(view[0].size() * 8));
            ASSERT_EQ(r.info.height, static_cast<std::int32_t>(view.size() * 8));
            std::vector<std::uint16_t> expected;
            for (std::int32_t y = 0; y < r.info.height; ++y) {
                for (std::int32_t x = 0; x < r.info.width; ++x) {
                    expected.push_back(static_cast<std::uint16_t>(
                        view[static_cast<std::size_t>(y / 8)][static_cast<std::size_t>(x / 8)] * 36));
                }
            }
            expect_near_all(r.samples, expected, 2);
        }
    }
}

TEST(picture, jpeg_held_whole_only_within_the_bound) {
    picture_options small;
    small.max_held_pixels = 100;
    jpeg_fixture f = block_jpeg(2, 2, {0, 80, 160, 240});
    EXPECT_EQ(read_picture(make_jpeg(f), small).error, ""); // baseline, upright: streams
    f.orientation = 2;
    EXPECT_EQ(read_picture(make_jpeg(f), small).error, ""); // mirrored rows stream too
    f.orientation = 6;
    EXPECT_EQ(
        read_picture(make_jpeg(f), small).error,
        "picture is too large: 16 x 16 (a JPEG turned by its Exif orientation is held whole, at most 100 pixels)");
    f.orientation = 0;
    f.progressive = true;
    EXPECT_EQ(read_picture(make_jpeg(f), small).error,
              "picture is too large: 16 x 16 (a progressive JPEG is held whole, at most 100 pixels)");
}

TEST(picture, exif_orientation_is_found_or_taken_as_upright) {
    for (const bool little : {false, true}) {
        for (int orientation = 1; orientation <= 8; ++orientation) {
            EXPECT_EQ(exif_orientation(exif_block(orientation, little)), orientation);
        }
        EXPECT_EQ(exif_orientation(exif_block(0, little)), 1);
        EXPECT_EQ(exif_orientation(exif_block(9, little)), 1);
    }
    const bytes good = exif_block(6, false);
    for (std::size_t size = 0; size < good.size(); ++size) {
        SCOPED_TRACE(size);
        // A cut block never reads past its end (the sanitizers see to that) and gives 1 or the value.
        const int orientation = exif_orientation(std::span(good.data(), size));
        EXPECT_TRUE(orientation == 1 || orientation == 6);
    }
    bytes wrong_type = good;
    wrong_type[6 + 8 + 2 + 3] = 4; // LONG instead of SHORT
    EXPECT_EQ(exif_orientation(wrong_type), 1);
    bytes far_directory = good;
    far_directory[6 + 4] = 0x7F; // the directory offset points far past the end
    EXPECT_EQ(exif_orientation(far_directory), 1);
    EXPECT_EQ(exif_orientation(from_text("Exif\0\0II")), 1);
}

TEST(picture, exif_orientation_of_a_whole_jpeg_file) {
    jpeg_fixture f = block_jpeg(2, 2, {0, 80, 160, 240});
    for (int orientation = 0; orientation <= 8; ++orientation) {
        f.orientation = orientation;
        EXPECT_EQ(exif_orientation_of_jpeg(make_jpeg(f)), orientation == 0 ? 1 : orientation) << orientation;
    }
    // Another APP1 segment (XMP) and fill bytes before the Exif one.
    f.orientation = 8;
    const bytes turned = make_jpeg(f);
    const std::string xmp = "http://ns.adobe.com/xap/1.0/";
    bytes with_xmp = {0xFF, 0xD8, 0xFF, 0xE1, 0, static_cast<std::uint8_t>(2 + xmp.size())};
    with_xmp.insert(with_xmp.end(), xmp.begin(), xmp.end());
    with_xmp.push_back(0xFF); // a fill byte before the next marker
    with_xmp.insert(with_xmp.end(), turned.begin() + 2, turned.end());
    EXPECT_EQ(exif_orientation_of_jpeg(with_xmp), 8);
    // Cut anywhere: never read past the end (the sanitizers see to that), 1 or the value.
    for (std::size_t size = 0; size < 200 && size < turned.size(); ++size) {
        const int orientation = exif_orientation_of_jpeg(std::span(turned.data(), size));
        EXPECT_TRUE(orientation == 1 || orientation == 8) << size;
    }
    EXPECT_EQ(exif_orientation_of_jpeg(from_text("not a JPEG at all")), 1);
}

TEST(picture, tiff_first_size_reads_short_and_long_values_of_either_byte_order) {
    // "MM", 42, the directory at 8: two entries, the width a SHORT, the height a LONG.
    const bytes big = {'M',  'M', 0, 42, 0, 0, 0, 8, 0, 2, 1, 0, 0, 3, 0, 0, 0, 1, 0x12,
                       0x34, 0,   0, 1,  1, 0, 4, 0, 0, 0, 1, 0, 1, 0, 2, 0, 0, 0, 0};
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    ASSERT_TRUE(tiff_first_size(big, &width, &height));
    EXPECT_EQ(width, 0x1234U);
    EXPECT_EQ(height, 0x10002U);
    bytes little = {'I', 'I', 42, 0, 8, 0, 0, 0, 2, 0, 0, 1, 4, 0, 1, 0, 0, 0, 7,
                    0,   0,   0,  1, 1, 3, 0, 1, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_TRUE(tiff_first_size(little, &width, &height));
    EXPECT_EQ(width, 7U);
    EXPECT_EQ(height, 9U);
    little[22 + 2] = 2; // the height as ASCII: not a size
    EXPECT_FALSE(tiff_first_size(little, &width, &height));
    // Cut anywhere before the second entry's end: no size, and never a read
    // past the end (the sanitizers see to that).
    for (std::size_t size = 0; size < 8 + 2 + 2 * 12; ++size) {
        EXPECT_FALSE(tiff_first_size(std::span(big.data(), size), &width, &height)) << size;
    }
}

// ---- Damaged input -------------------------------------------------------

TEST(picture, damaged_png_and_jpeg_fail_in_one_line_and_print_nothing) {
    png_fixture png = random_png(2, 8, 9, 7);
    sweep(make_png(png), {}, "PNG");
    png.interlaced = true;
    sweep(make_png(png), {}, "interlaced PNG");
    std::vector<std::uint8_t> levels(6);
    for (std::size_t i = 0; i < levels.size(); ++i) {
        levels[i] = static_cast<std::uint8_t>(i * 50);
    }
    jpeg_fixture jpeg = block_jpeg(3, 2, levels);
    jpeg.quality = 75;
    sweep(make_jpeg(jpeg), {}, "JPEG");
    jpeg.progressive = true;
    sweep(make_jpeg(jpeg), {}, "progressive JPEG");
    jpeg.progressive = false;
    jpeg.orientation = 6;
    sweep(make_jpeg(jpeg), {}, "turned JPEG");
}

TEST(picture, truncated_pictures_say_where_they_end) {
    const bytes png = make_png(random_png_for_rows());
    EXPECT_EQ(read_picture(bytes(png.begin(), png.begin() + 20)).error, "picture ends in its header");
    EXPECT_EQ(read_picture(bytes(png.begin(), png.begin() + 40)).error, "picture ends before its first row");
    const std::string png_cut =
        read_picture(bytes(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(png.size() / 2))).error;
    EXPECT_EQ(png_cut.rfind("picture ends in row ", 0), 0u) << png_cut;
    EXPECT_NE(png_cut.find(" of 100"), std::string::npos) << png_cut;

    std::vector<std::uint8_t> levels(25 * 6);
    std::uint32_t state = 7;
    for (auto& level : levels) {
        level = static_cast<std::uint8_t>(fixture_random(&state));
    }
    bytes jpeg = make_jpeg(block_jpeg(25, 6, levels));
    EXPECT_EQ(read_picture(bytes(jpeg.begin(), jpeg.begin() + 30)).error, "picture ends in its header");
    const std::string jpeg_cut =
        read_picture(bytes(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(jpeg.size() * 3 / 4))).error;
    EXPECT_EQ(jpeg_cut.rfind("picture ends in row ", 0), 0u) << jpeg_cut;
    EXPECT_NE(jpeg_cut.find(" of 48"), std::string::npos) << jpeg_cut;
    for (std::size_t i = 0; i + 3 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            jpeg[i + 3] = 5; // a frame header too short for its own fields
            break;
        }
    }
    EXPECT_EQ(read_picture(jpeg).error, "broken JPEG picture: Bogus marker length");
}

// ---- PNG writer ----------------------------------------------------------

bool append(std::span<const std::uint8_t> data, void* user) {
    auto* out = static_cast<bytes*>(user);
    out->insert(out->end(), data.begin(), data.end());
    return true;
}

TEST(picture, png_writer_output_reads_back_as_the_same_black_and_white_picture) {
    for (const std::int32_t width : {1, 8, 13, 1056}) {
        SCOPED_TRACE(width);
        const std::int32_t height = 7;
        const auto row_bytes = static_cast<std::size_t>(width + 7) / 8;
        std::uint32_t state = 12345;
        bytes png;
        png_writer* writer = nullptr;
        std::string error;
        ASSERT_TRUE(png_writer_start(&writer, width, height, append, &png, &error)) << error;
        std::vector<std::uint16_t> expected;
        for (std::int32_t y = 0; y < height; ++y) {
            bytes row(row_bytes);
            for (auto& b : row) {
                b = static_cast<std::uint8_t>(fixture_random(&state));
            }
            for (std::int32_t x = 0; x < width; ++x) {
                const int bit = row[static_cast<std::size_t>(x / 8)] >> (7 - x % 8) & 1;
                expected.push_back(static_cast<std::uint16_t>(1 - bit)); // set bit black: sample 0
            }
            ASSERT_TRUE(png_writer_put_row(writer, row, &error)) << error;
        }
        png_writer_free(writer);
        const read_result r = read_picture(png);
        ASSERT_EQ(r.error, "");
        EXPECT_EQ(r.info.width, width);
        EXPECT_EQ(r.info.height, height);
        EXPECT_EQ(r.info.maxval, 1u);
        EXPECT_EQ(r.samples, expected);
    }
}

TEST(picture, png_writer_to_a_file_writes_the_same_bytes) {
    const bytes row = {0xA5, 0x3C};
    bytes by_callback;
    png_writer* writer = nullptr;
    std::string error;
    ASSERT_TRUE(png_writer_start(&writer, 16, 2, append, &by_callback, &error)) << error;
    ASSERT_TRUE(png_writer_put_row(writer, row, &error) && png_writer_put_row(writer, row, &error)) << error;
    png_writer_free(writer);
    std::FILE* file = std::tmpfile(); // removed when closed
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(png_writer_start_file(&writer, 16, 2, file, &error)) << error;
    ASSERT_TRUE(png_writer_put_row(writer, row, &error) && png_writer_put_row(writer, row, &error)) << error;
    png_writer_free(writer);
    EXPECT_FALSE(png_writer_start_file(&writer, 16, 0, file, &error));
    bytes by_file(by_callback.size() + 1);
    std::rewind(file);
    by_file.resize(std::fread(by_file.data(), 1, by_file.size(), file));
    std::fclose(file);
    EXPECT_EQ(to_hex(by_file), to_hex(by_callback));
}

TEST(picture, png_writer_reports_failed_writes_and_empty_pictures) {
    png_writer* writer = nullptr;
    std::string error;
    const auto refuse = [](std::span<const std::uint8_t>, void*) { return false; };
    EXPECT_FALSE(png_writer_start(&writer, 8, 1, refuse, nullptr, &error));
    EXPECT_EQ(error, "writing the PNG failed");
    EXPECT_FALSE(png_writer_start(&writer, 0, 1, append, nullptr, &error));
    EXPECT_EQ(error, "a picture without pixels cannot be written as PNG");
}

} // namespace
