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

#include "picture/reader.h"

// Null where this graster is built without JPEG.
#if GRASTER_HAVE_JPEG
extern const picture_reader_ops JPEG_READER_OPS;
constexpr const picture_reader_ops* JPEG_READER = &JPEG_READER_OPS;
#else
constexpr const picture_reader_ops* JPEG_READER = nullptr;
#endif
