// SPDX-License-Identifier: MIT
// PNG and JPEG pictures made in memory by the libraries' own encoders, from
// samples the tests choose: fixtures of ours, built where they are used.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

using bytes = std::vector<std::uint8_t>;

struct png_fixture {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    std::uint8_t colour_type = 0; // PNG's: 0 grey, 2 rgb, 3 palette, 4 grey+alpha, 6 rgba
    std::uint8_t bit_depth = 8;
    bool interlaced = false;
    std::vector<std::uint16_t> samples;               // width * channels * height, as stored (palette: indices)
    std::vector<std::array<std::uint8_t, 3>> palette; // colour type 3
    std::vector<std::uint8_t> palette_alpha;          // tRNS for a palette
    bool transparent_colour = false;                  // tRNS for grey or rgb: the colour below
    std::array<std::uint16_t, 3> transparent{};
    bool srgb = false;
    std::uint32_t gamma_1e5 = 0; // gAMA, 0 for none
};

// Samples a pixel as stored: 1 for grey and palette, 2, 3 or 4.
int png_fixture_channels(std::uint8_t colour_type);
bytes make_png(const png_fixture& fixture);

struct jpeg_fixture {
    int width = 8;
    int height = 8;
    int components = 1;                // 1 grey, 3 rgb, 4 cmyk (stored inverted, as Adobe's)
    std::vector<std::uint8_t> samples; // width * components * height
    bool progressive = false;
    int quality = 95;
    bool full_chroma = false; // 4:4:4 rather than the usual 4:2:0
    int orientation = 0;      // Exif orientation; 0 for no Exif block
};
bytes make_jpeg(const jpeg_fixture& fixture);

// An Exif APP1 block's contents holding just the orientation.
bytes exif_block(int orientation, bool little_endian);

// A small deterministic sequence for sample values.
std::uint32_t fixture_random(std::uint32_t* state);
