// SPDX-License-Identifier: MIT
// From samples to linear light: each row of samples (grey or colour, with or
// without alpha, 1 to 16 bits) becomes one luminance value a pixel,
// 0 = black .. 65535 = white, measured in light rather than in the encoded
// steps of the file, so that averaging and dithering keep the picture's
// brightness.
//
//  - Each sample goes through a table built once per picture, from the
//    sample value to 16-bit linear light (sRGB, a power curve, or linear).
//    The tables come from integer arithmetic alone, so that every machine
//    and C runtime builds the same tables and gives the same bytes.
//  - Colour becomes luminance with the sRGB primaries' weights,
//    Y = 0.2126 R + 0.7152 G + 0.0722 B, as integers that sum to 65536 so
//    that a grey pixel keeps its exact value.
//  - Alpha (linear by nature) mixes the pixel with the background in linear
//    light: over white unless black is asked for.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "picture/samples.h"

constexpr std::uint16_t LINEAR_WHITE = 65535;

enum class background_colour { white, black };

struct luminance_table {
    int channels = 1;
    std::uint32_t background = LINEAR_WHITE;
    // Indexed by any 16-bit sample: entries above maxval (which the readers
    // never deliver) hold white and opaque, so a row needs no range checks.
    std::vector<std::uint16_t> linear;  // sample -> 0 .. 65535
    std::vector<std::uint32_t> opacity; // alpha sample -> 0 .. 65536; empty without alpha
};

// Prepares the conversion of rows of `format` (channels 1 to 4, maxval 1 to
// 65535). The only allocations of the module happen here.
void luminance_start(luminance_table* table, const sample_format& format, background_colour background);

// `samples` (width * channels) -> `linear` (width), alpha composited over the
// background.
void luminance_row(const luminance_table& table, std::span<const std::uint16_t> samples,
                   std::span<std::uint16_t> linear);

// One sample value through a transfer curve, rounded to 0 .. 65535 (what the
// table holds).
std::uint16_t luminance_of_sample(std::uint32_t sample, const sample_format& format);

// Fills `table` with 65536 entries: linear light (0 black .. 65535 white)
// to the same light coded on the sRGB scale, whose steps look even to the
// eye (half of white coded is a middle grey), rounded to 0 .. 65535. The
// inverse of the sRGB curve above; 0 and 65535 map to themselves.
void srgb_coded_table(std::vector<std::uint16_t>* table);
