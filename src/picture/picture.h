// SPDX-License-Identifier: MIT
// Any picture to rows of samples: the portable-map family (through
// portable_map/), PNG (libspng) and JPEG (libjpeg), told apart by their first
// bytes, never by a file name.
//
// Every reader hands out rows top to bottom as `std::uint16_t` samples,
// `channels` to a pixel, each 0..maxval, where 0 is black and maxval white.
// PBM and other already black-and-white pictures come as grey with maxval 1
// (1 white, 0 black) and `bilevel` set.
//
// Memory is independent of a picture's height wherever the format allows it.
// A picture that can only be decoded whole (an interlaced PNG, a progressive
// or multi-scan JPEG, a JPEG turned by its Exif orientation) is held whole,
// and only up to PICTURE_MAX_HELD_PIXELS; its size is checked before anything
// is allocated for it.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "picture/samples.h"
#include "portable_map/pbm.h"

// The widest row any reader hands out: the terminal shows at most 1056 dots,
// and a fit from 65536 is already a 62-fold reduction. A wider picture is
// refused at open ("picture is too large: W x H").
constexpr std::int32_t PICTURE_MAX_WIDTH = 65536;

// The most pixels a picture held whole may have: a 48-megapixel phone photo
// fits with room to spare, and even at eight bytes a pixel (16-bit RGBA) the
// held picture stays within 512 MiB.
constexpr std::int64_t PICTURE_MAX_HELD_PIXELS = std::int64_t{64} * 1024 * 1024;

enum class picture_format { pbm, pnm, png, jpeg, gif, tiff, bmp, webp, unknown }; // pnm = P2, P3, P5, P6, P7

// Looks at the first bytes (pm_peek) and consumes nothing. A read error or
// too few bytes give `unknown`; picture_open then says why.
picture_format picture_sniff(pm_file* file);

struct picture_info {
    std::int32_t width = 0, height = 0; // of the rows as they come out (after Exif orientation)
    int channels = 1;                   // 1 grey, 2 grey+alpha, 3 rgb, 4 rgb+alpha
    std::uint32_t maxval = 255;         // samples 0..maxval (1 .. 65535)
    transfer_curve transfer = transfer_curve::srgb;
    std::uint32_t gamma_1e5 =
        0;                // for transfer_curve::gamma: PNG gAMA value (file gamma * 100000, the encoding exponent)
    bool bilevel = false; // PBM, PAM BLACKANDWHITE, 1-bit grey PNG: already black and white
    const char* format_name = ""; // "PBM", "PGM", "PPM", "PAM", "PNG", "JPEG" for messages
};

// What the rows' samples mean, for turning them into light (luminance.h).
constexpr sample_format picture_samples(const picture_info& info) {
    return {info.channels, info.maxval, info.transfer, info.gamma_1e5};
}

struct picture_options {
    // The box the picture will be fitted into (fit_size), or 0 and 0 when it
    // is taken at full size; 0 for one side leaves that side unbounded. A
    // JPEG then decodes with DCT scaling M/8 at the smallest M whose output
    // still covers the fitted size, so that the fit that follows never
    // enlarges.
    std::int32_t fit_width = 0;
    std::int32_t fit_height = 0;
    // Colour JPEGs (YCbCr) are decoded to their luma alone by default, which
    // spares the colour planes' decoding: only luminance is wanted in the end.
    // Set to have them as RGB.
    bool jpeg_colour = false;
    // The bound for pictures held whole; tests and fuzzers set a smaller one.
    std::int64_t max_held_pixels = PICTURE_MAX_HELD_PIXELS;
};

struct picture_reader;

// Opens the picture of `format` on `file`. On success `*reader` is to be
// closed with picture_close and `*info` describes the rows. False with a
// one-line reason in `*error` (no program or file name in it), such as
// "picture is too large: 100000 x 100000" or "a PNG picture, and this
// graster was built without PNG support; convert it to PNM first".
bool picture_open(pm_file* file, picture_format format, const picture_options& options, picture_reader** reader,
                  picture_info* info, std::string* error);

// The next row: width * channels samples into `samples` (which must hold
// that many). False with a one-line reason when the picture is truncated or
// corrupt; reading after that or past the last row also fails.
bool picture_read_row(picture_reader* reader, std::span<std::uint16_t> samples, std::string* error);

// Frees everything; the file stays open. Null is fine.
void picture_close(picture_reader* reader);
