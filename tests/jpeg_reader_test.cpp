// SPDX-License-Identifier: MIT
#include "picture/jpeg_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "picture_fixtures.h"
#include "picture_reading.h"

namespace {

// Sizes are compared first so the loop never indexes past the shorter vector. ASSERT_NEAR stops at
// the first sample out of tolerance, so a badly decoded picture reports one sample, not thousands.
void expect_near_all(const std::vector<std::uint16_t>& actual, const std::vector<std::uint16_t>& expected,
                     int tolerance) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        ASSERT_NEAR(actual[i], expected[i], tolerance) << "at sample " << i;
    }
}

TEST(jpeg_reader, grey_decodes_close_to_what_was_encoded) {
    // Eight levels, one per block of a 4 x 2 grid; the test expects this to decode as 32 x 16
    // pixels, so each level fills one 8 x 8 block.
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
        // JPEG is lossy, so each decoded sample may differ by up to 2 from the level encoded.
        expect_near_all(r.samples, std::vector<std::uint16_t>(g.samples.begin(), g.samples.end()), 2);
    }
}

TEST(jpeg_reader, colour_decodes_to_rgb) {
    // Four 16x16 quadrants, red, green, blue and white, so that 4:2:0
    // chroma does not blend them.
    constexpr std::array<std::array<std::uint8_t, 3>, 4> COLOURS = {
        {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}}};
    jpeg_fixture f;
    f.width = 32;
    f.height = 32;
    f.components = 3;
    // Quality 100 keeps the loss small enough for the tolerance of 6 below.
    f.quality = 100;
    std::vector<std::uint16_t> rgb;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            // The quadrant is (y / 16) * 2 + x / 16. For example, x = 20, y = 5 gives 0 * 2 + 1 =
            // 1, which is green.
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
            // Only samples at least 2 pixels inside each quadrant are compared, a 12 x 12 square
            // per quadrant, since smoothly upsampled chroma blurs colours across the borders.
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
    // Inverted CMYK stores 255 for no ink, so writing each RGB value straight in as C, M and Y
    // with K = 255 means the same colour. A red pixel is stored as 255, 0, 0, 255: no cyan, full
    // magenta and yellow, no black.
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

// Row y of the input becomes column height - 1 - y of the output. For {{0,1,2,3},{4,5,6,7}}, the
// first output row is {4, 0}.
block_map turn_clockwise(const block_map& m) {
    block_map out(m[0].size(), std::vector<int>(m.size()));
    for (std::size_t y = 0; y < m.size(); ++y) {
        for (std::size_t x = 0; x < m[0].size(); ++x) {
            out[x][m.size() - 1 - y] = m[y][x];
        }
    }
    return out;
}

// Mirror each row left to right.
block_map mirror(const block_map& m) {
    block_map out = m;
    for (auto& row : out) {
        std::reverse(row.begin(), row.end());
    }
    return out;
}

TEST(jpeg_reader, exif_orientation_stands_the_picture_up) {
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
            // Levels go 0, 36, ..., 252, so blocks differ by far more than the tolerance of 2.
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
            // For orientations 5 to 8 width and height swap, giving 16 x 32 pixels.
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

TEST(jpeg_reader, held_whole_only_within_the_bound) {
    picture_options small;
    small.max_held_pixels = 100;
    jpeg_fixture f = block_jpeg(2, 2, {0, 80, 160, 240});
    // The picture is 16 x 16, 256 pixels, far over the bound of 100, so these two pass only
    // because upright and mirrored baseline pictures are read without holding the whole picture.
    EXPECT_EQ(read_picture(make_jpeg(f), small).error, ""); // baseline, upright: streams
    f.orientation = 2;
    EXPECT_EQ(read_picture(make_jpeg(f), small).error, ""); // mirrored rows stream too
    f.orientation = 6;
    EXPECT_EQ(
        read_picture(make_jpeg(f), small).error,
        "picture is too large: 16 x 16 (a JPEG turned by its Exif orientation is held whole, at most 100 pixels)");
    // With orientation 0 and progressive set, progressive coding alone makes the picture held
    // whole, and so too large.
    f.orientation = 0;
    f.progressive = true;
    EXPECT_EQ(read_picture(make_jpeg(f), small).error,
              "picture is too large: 16 x 16 (a progressive JPEG is held whole, at most 100 pixels)");
}

} // namespace
