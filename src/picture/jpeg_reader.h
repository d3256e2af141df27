// SPDX-License-Identifier: MIT
// JPEG pictures through the libjpeg API (libjpeg-turbo), bytes taken through
// input_read_bytes. The library never ends the process and never prints: its
// errors come back here and become one line; warnings that mean damaged
// data are errors too, the harmless ones are dropped.
//
// What comes out:
//  - grey (a grey JPEG) or RGB (a colour one, whose luminance is then taken
//    in linear light as for any picture, not from the JPEG's gamma-coded
//    luma); CMYK and YCCK (Adobe) are turned into RGB here; 8 bits.
//  - always the full size: DCT scaling would average the gamma-coded
//    samples before the fit averages light.
//  - the Exif orientation applied, so that a phone photo stands the right
//    way up. Orientations 1 and 2 stream; the others need the whole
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
