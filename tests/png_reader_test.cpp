// SPDX-License-Identifier: MIT
#include "picture/png_reader.h"

#include <gtest/gtest.h>

#include "picture_fixtures.h"
#include "picture_reading.h"

namespace {

// What the reader must give for a fixture: its samples as they are, a
// palette's colours for its indices, a tRNS colour's alpha.
std::vector<std::uint16_t> expected_samples(const png_fixture& f) {
    std::vector<std::uint16_t> out;
    // Only the non-palette branch uses this count; for colour type 3 the palette entry decides how
    // many values a pixel gives.
    const auto channels = static_cast<std::size_t>(png_fixture_channels(f.colour_type));
    // The largest sample at this depth, 2^depth - 1: depth 4 gives 15 and depth 16 gives 65535,
    // which still fits in 16 bits. It is the alpha of every pixel that differs from the tRNS
    // colour.
    const std::uint16_t maxval = static_cast<std::uint16_t>((1u << f.bit_depth) - 1);
    // The pixel count is multiplied in size_t, so each pixel is visited once whatever its channel
    // count.
    for (std::size_t p = 0; p < std::size_t{f.width} * f.height; ++p) {
        // Colour type 3 stores one palette index per pixel. The expected output is that entry's
        // colour values, not the index.
        if (f.colour_type == 3) {
            const auto index = f.samples[p];
            for (const auto v : f.palette[index]) {
                out.push_back(v);
            }
            // Alpha is added only when the fixture has palette alphas. Indices past the end of
            // that list count as opaque: with alphas {0, 128}, indices 2 and 3 give 255.
            if (!f.palette_alpha.empty()) {
                out.push_back(index < f.palette_alpha.size() ? f.palette_alpha[index] : 255);
            }
            continue;
        }
        // This starts true only when a tRNS colour is set. It stays true only if every channel
        // equals that colour's matching value.
        bool transparent = f.transparent_colour;
        for (std::size_t c = 0; c < channels; ++c) {
            out.push_back(f.samples[p * channels + c]);
            transparent = transparent && f.samples[p * channels + c] == f.transparent[c];
        }
        // A tRNS colour adds one alpha sample per pixel: 0 where the pixel matched, maxval
        // elsewhere.
        if (f.transparent_colour) {
            out.push_back(transparent ? 0 : maxval);
        }
    }
    return out;
}

TEST(png_reader, every_colour_type_and_depth_reads_back_exactly) {
    struct png_case {
        std::uint8_t colour_type;
        std::uint8_t depth;
        int channels;
        std::uint32_t maxval;
    };
    // Each row gives the PNG colour type (0 grey, 4 grey and alpha, 2 RGB, 6 RGB and alpha, 3
    // palette), the bit depth, and the channels and maxval the reader must report. Palette
    // pictures always come out as 3 channels at maxval 255, whatever the index depth.
    constexpr png_case CASES[] = {
        {0, 1, 1, 1},      {0, 2, 1, 3},      {0, 4, 1, 15},  {0, 8, 1, 255},    {0, 16, 1, 65535},
        {4, 8, 2, 255},    {4, 16, 2, 65535}, {2, 8, 3, 255}, {2, 16, 3, 65535}, {6, 8, 4, 255},
        {6, 16, 4, 65535}, {3, 1, 3, 255},    {3, 2, 3, 255}, {3, 4, 3, 255},    {3, 8, 3, 255},
    };
    for (const auto& c : CASES) {
        for (const bool interlaced : {false, true}) {
            SCOPED_TRACE(testing::Message() << "colour type " << int{c.colour_type} << ", depth " << int{c.depth}
                                            << (interlaced ? ", interlaced" : ""));
            // The 13 by 11 size is not a multiple of 8, so low-depth rows end partway through a
            // byte.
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

TEST(png_reader, transparency_becomes_an_alpha_channel) {
    png_fixture grey = random_png(0, 4, 9, 4);
    grey.transparent_colour = true;
    // Only the first value counts for grey. At depth 4, pixels with sample 5 must read back with
    // alpha 0.
    grey.transparent = {5, 0, 0};
    png_fixture rgb = random_png(2, 16, 3, 2);
    rgb.transparent_colour = true;
    // Samples 3 to 5 are the second pixel's RGB, so at least that pixel matches the colour.
    rgb.transparent = {rgb.samples[3], rgb.samples[4], rgb.samples[5]}; // the second pixel
    png_fixture palette = random_png(3, 2, 7, 3);
    // A 2-bit palette has four colours, and only indices 0 and 1 get alphas here.
    palette.palette_alpha = {0, 128}; // colours 2 and 3 stay opaque
    png_fixture one_bit = random_png(0, 1, 12, 2);
    one_bit.transparent_colour = true;
    one_bit.transparent = {1, 0, 0};
    for (const png_fixture* f : {&grey, &rgb, &palette, &one_bit}) {
        SCOPED_TRACE(testing::Message() << "colour type " << int{f->colour_type});
        const read_result r = read_picture(make_png(*f));
        ASSERT_EQ(r.error, "");
        // Grey gains one alpha channel and becomes 2. RGB and palette pictures both come out as 4.
        EXPECT_EQ(r.info.channels, f->colour_type == 0 ? 2 : 4);
        EXPECT_EQ(r.samples, expected_samples(*f));
    }
    // With 4 samples per pixel, the second pixel starts at index 4 and its alpha is at 4 + 3 = 7.
    EXPECT_EQ(read_picture(make_png(rgb)).samples[7], 0); // that pixel's alpha
}

TEST(png_reader, transfer_curve_from_srgb_and_gama) {
    struct transfer_case {
        bool srgb;
        std::uint32_t gama;
        transfer_curve transfer;
        std::uint32_t gamma_1e5;
    };
    // A gAMA value is gamma times 100000. With neither chunk the reader reports sRGB and gamma 0;
    // 45455 gives a plain gamma; 100000 gives linear. With sRGB present the gAMA value is ignored
    // and reported as 0.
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

TEST(png_reader, palette_index_beyond_the_palette_is_refused) {
    png_fixture f = random_png(3, 4, 5, 2);
    // Cutting the palette to 3 colours leaves 4-bit indices able to point past its end.
    f.palette.resize(3);
    f.samples.assign(10, 1);
    // With 5 pixels per row, sample 7 sits in the second row, which the message numbers as row 2.
    f.samples[7] = 9;
    EXPECT_EQ(read_picture(make_png(f)).error, "broken PNG picture: colour 9 in row 2 beyond its 3-colour palette");
}

} // namespace
