// SPDX-License-Identifier: MIT
// Any picture as rows of black and white pixels: the reader's samples go to
// luminance in linear light, are fitted into a box if asked (area
// averaging), and are dithered to one byte a pixel, 1 for black (a set bit,
// a dot the terminal draws) and 0 for white.
//
// Everything is allocated when the picture is opened, as wide as its rows;
// nothing per row, and nothing that grows with the height (pictures that
// can only be decoded whole aside, see picture.h).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "picture/dither.h"
#include "picture/luminance.h"
#include "picture/picture.h"

struct pixel_rows_settings {
    // Fitting: when `fit` is set, the picture is scaled down, keeping its
    // aspect ratio, to fit fit_width x fit_height (0: that side unbounded).
    // It is never enlarged.
    bool fit = false;
    std::int32_t fit_width = 0;
    std::int32_t fit_height = 0;
    dither_method method = dither_method::floyd_steinberg;
    int threshold_percent = DITHER_THRESHOLD_DEFAULT;
    bool invert = false;
    background_colour background = background_colour::white; // under transparent pixels
    // The bound for pictures that are held whole (picture.h); fuzzers set a
    // smaller one.
    std::int64_t max_held_pixels = PICTURE_MAX_HELD_PIXELS;
    // The page or frame to take (--page), from 1.
    std::int32_t page = 1;
};

struct pixel_rows;

// Opens the picture of `format` on `file` and prepares every step. On
// success `*rows` is to be closed with pixel_rows_close, and `*width` and
// `*height` are the size of the rows it hands out. False with a one-line
// reason in `*error`.
bool pixel_rows_open(pm_file* file, const picture_format* format, const pixel_rows_settings& settings,
                     pixel_rows** rows, std::int32_t* width, std::int32_t* height, std::string* error);

// The next row of pixels into the first `width` bytes of `pixels`. False
// when the picture fails (pixel_rows_error says why).
bool pixel_rows_next(pixel_rows* rows, std::span<std::uint8_t> pixels);

// Why the last call failed, as one line.
const char* pixel_rows_error(const pixel_rows* rows);

// Frees everything; the file stays open. Null is fine.
void pixel_rows_close(pixel_rows* rows);
