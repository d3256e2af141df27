// SPDX-License-Identifier: MIT
// Pictures on Windows through the system's own codecs (the Windows Imaging
// Component): PNG, JPEG, GIF, TIFF, BMP, and WebP where the system has a
// codec for it, so that the .exe reads them with nothing beside it.
//
// The whole file is read into memory first (through pm_read_bytes, so that
// standard input and pipes work alike) and the codec decodes from there;
// it may hold the decoded picture whole, so every picture is bounded by
// options.max_held_pixels before anything is decoded. The first frame is
// taken (or the page options.page names).
//
// What comes out, the same samples as the Linux readers give for the same
// pixels: grey (1 channel) for grey pictures, black and white (maxval 1,
// bilevel) for 1-bit grey ones, else RGB or RGBA; 8 bits, or 16 where the
// picture has them and the codec hands them out. A colour JPEG comes as its
// luma, as the libjpeg reader decodes it. A PNG's sRGB and gAMA chunks give
// the transfer curve as on Linux; the Exif orientation of a JPEG, and the
// orientation tag of a TIFF, are applied.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "picture/picture.h"

struct wic_reader;

// The formats handed to the system's codecs, as told by their first bytes.
enum class wic_format { png, jpeg, gif, tiff, bmp, webp };

// Reads the file and opens it with the system's codec for `format`. False
// with a one-line reason in `*error`; nothing is left to close then.
bool wic_reader_open(pm_file* file, wic_format format, const picture_options& options, wic_reader** reader,
                     picture_info* info, std::string* error);
// The next row; never called past the last row or after a failure.
bool wic_reader_read_row(wic_reader* reader, std::span<std::uint16_t> samples, std::string* error);
void wic_reader_close(wic_reader* reader);
