// SPDX-License-Identifier: MIT
// JPEG pictures through the libjpeg API (libjpeg-turbo), bytes taken through
// pm_read_bytes. The library never ends the process and never prints: its
// errors come back here and become one line; warnings that mean damaged
// data are errors too, the harmless ones are dropped.
//
// What comes out:
//  - grey (a grey JPEG, or a colour one's luma unless options.jpeg_colour),
//    or RGB; CMYK and YCCK (Adobe) are turned into RGB here; 8 bits.
//  - when options ask for a smaller size, DCT scaling M/8 at the smallest M
//    whose rows are still at least that size, so decoding does less work and
//    the fit that follows only ever shrinks.
//  - the Exif orientation applied, so that a phone photo stands the right
//    way up. Orientations 1 and 2 stream; the others need the whole (scaled)
//    picture and hold it, within options.max_held_pixels.
// A progressive or multi-scan JPEG is held whole by the library itself, as
// coefficients; its full size is bounded the same way.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "picture/picture.h"

struct jpeg_reader;

// Reads the header and starts decoding. False with a one-line reason in
// `*error`; nothing is left to close then.
bool jpeg_reader_open(pm_file* file, const picture_options& options, jpeg_reader** reader, picture_info* info,
                      std::string* error);
// The next row; never called past the last row or after a failure
// (picture_read_row sees to that).
bool jpeg_reader_read_row(jpeg_reader* reader, std::span<std::uint16_t> samples, std::string* error);
void jpeg_reader_close(jpeg_reader* reader);
