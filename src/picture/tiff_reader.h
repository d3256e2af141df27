// SPDX-License-Identifier: MIT
// TIFF pictures through libtiff. The library reads only from a file it may
// seek in, so the file is read whole into memory (at most
// PICTURE_MAX_FILE_BYTES). options.page chooses the page (the first by
// default).
//
// What comes out:
//  - grey (min-is-black or min-is-white, 1 to 16 bits), RGB (8 or 16 bits)
//    and palette pictures, with their alpha where there is one, at their own
//    depth; a 1-bit page without alpha comes as black and white
//    (maxval 1), exactly as a PBM would, whatever its compression (Group 3
//    and 4 fax, PackBits, none);
//  - everything else libtiff can turn into RGBA (YCbCr, JPEG-compressed,
//    CMYK, separate planes) as RGBA, 8 bits, held whole;
//  - the orientation tag applied as the Exif one is for a JPEG: tops 1 and 2
//    stream, the others hold the page whole, within options.max_held_pixels.
// Strips and tiles both: tiles are read a band of tiles at a time, so memory
// is independent of the height wherever the page is not held whole.
// Library messages, errors and warnings alike, never reach standard error:
// the first error is the reason given.
#pragma once

#include "picture/reader.h"

// Null where this graster is built without TIFF.
#if GRASTER_HAVE_TIFF
extern const picture_reader_ops TIFF_READER_OPS;
constexpr const picture_reader_ops* TIFF_READER = &TIFF_READER_OPS;
#else
constexpr const picture_reader_ops* TIFF_READER = nullptr;
#endif
