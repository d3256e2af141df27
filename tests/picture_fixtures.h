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
    std::uint32_t phys_x = 0, phys_y = 0; // pHYs in pixels a metre, 0 for none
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
    int density_x = 0, density_y = 0; // the JFIF header's density in dots an inch; 0: libjpeg's 1 x 1, no unit
    // An Exif block with XResolution and YResolution, and no JFIF header;
    // 0 for none.
    std::uint32_t exif_resolution_x = 0, exif_resolution_y = 0;
};
bytes make_jpeg(const jpeg_fixture& fixture);

// An Exif APP1 block's contents holding just the orientation.
bytes exif_block(int orientation, bool little_endian);
// One holding just XResolution and YResolution (each over 1), big-endian.
bytes exif_resolution_block(std::uint32_t across, std::uint32_t down);

// A small deterministic sequence for sample values.
std::uint32_t fixture_random(std::uint32_t* state);

// A PNG of noise: every sample of the colour type and depth likely, the
// same for the same arguments; a palette picture gets a palette of every
// index.
png_fixture random_png(std::uint8_t colour_type, std::uint8_t depth, std::uint32_t width, std::uint32_t height);

// A picture of flat 8x8 blocks at quality 100, `levels` giving each block's
// value, row by row: a JPEG that decodes close to its samples.
jpeg_fixture block_jpeg(int blocks_wide, int blocks_high, const std::vector<std::uint8_t>& levels);

// ---- WebP, GIF and TIFF: each where the build reads the format ----------

// Pixels as 8-bit RGBA, width x height, top row first.
struct rgba_picture {
    int width = 1;
    int height = 1;
    std::vector<std::uint8_t> rgba;
};

// A still WebP (lossless, or lossy at quality 90), with its alpha channel
// when `alpha` is set; or an animation of several frames, the canvas's size
// each, lossless.
bytes make_webp(const rgba_picture& picture, bool lossless, bool alpha);
bytes make_webp_animation(const std::vector<rgba_picture>& frames);

struct gif_frame {
    int left = 0, top = 0, width = 1, height = 1;
    std::vector<std::uint8_t> indices; // width x height, top row first
    bool interlaced = false;
    int transparent = -1;                             // the transparent colour index, -1 for none
    int disposal = 0;                                 // 0 to 3, as GIF's graphic control block has it
    std::vector<std::array<std::uint8_t, 3>> palette; // a local colour table, when not empty
};
struct gif_fixture {
    int width = 1, height = 1;                        // the screen
    std::uint8_t aspect = 0;                          // the screen's pixel aspect byte, 0 for none
    std::vector<std::array<std::uint8_t, 3>> palette; // the global colour table (a power of two in size)
    std::vector<gif_frame> frames;
};
bytes make_gif(const gif_fixture& fixture);

struct tiff_page {
    std::uint32_t width = 1, height = 1;
    std::uint16_t bits = 8;
    std::uint16_t samples_per_pixel = 1;
    std::uint16_t photometric = 1; // 0 min-is-white, 1 min-is-black, 2 RGB, 3 palette
    std::uint16_t compression = 1; // 1 none, 3 Group 3 fax, 4 Group 4 fax, 5 LZW, 8 Deflate, 32773 PackBits
    std::uint16_t orientation = 1; // the tag, 1 to 8
    std::uint16_t extra = 0;       // the last sample: 0 none, 1 premultiplied alpha, 2 straight alpha
    std::uint32_t tile = 0;        // tiles of tile x tile pixels (a multiple of 16), or strips
    std::uint32_t rows_per_strip = 3;
    bool separate_planes = false;
    std::vector<std::uint16_t> samples;  // width x samples_per_pixel x height, as stored
    std::vector<std::uint16_t> colormap; // palette: red, then green, then blue, 2^bits each
    float x_resolution = 0, y_resolution = 0; // in dots an inch; 0 for no resolution tags
};
// The pages in order, in one file.
bytes make_tiff(const std::vector<tiff_page>& pages);
