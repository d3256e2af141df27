// SPDX-License-Identifier: MIT
// PNG pictures through libspng, every colour type and bit depth: rows are
// decoded one at a time from bytes taken through pm_read_bytes, so that
// standard input and pipes work and memory does not grow with the height.
// An interlaced picture can only be had whole and is held, within the
// options' bound.
//
// Samples keep the picture's own depth (1, 2, 4, 8 or 16 bits: maxval 1 to
// 65535). A palette becomes RGB, 8 bits; a tRNS chunk becomes an alpha
// channel. The sRGB chunk or none means the sRGB curve; a gAMA chunk without
// sRGB gives its exponent (100000, linear light, gives transfer_curve::linear).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "picture/picture.h"

struct png_reader;

// Reads the signature and the chunks before the image data. False with a
// one-line reason in `*error`; nothing is left to close then.
bool png_reader_open(pm_file* file, const picture_options& options, png_reader** reader, picture_info* info,
                     std::string* error);
// The next row; never called past the last row or after a failure
// (picture_read_row sees to that).
bool png_reader_read_row(png_reader* reader, std::span<std::uint16_t> samples, std::string* error);
void png_reader_close(png_reader* reader);
