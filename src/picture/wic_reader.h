// SPDX-License-Identifier: MIT
// Pictures on Windows through the system's own codecs (the Windows Imaging
// Component): PNG, JPEG, GIF, TIFF, BMP, and WebP where the system has a
// codec for it, so that the .exe reads them with nothing beside it.
//
// The whole file is read into memory first (through input_read_bytes, so that
// standard input and pipes work alike) and the codec decodes from there;
// it may hold the decoded picture whole, so every picture is bounded by
// options.max_held_pixels before anything is decoded. options.page chooses
// the frame of an animation or the page of a TIFF, the first by default; a
// GIF's frame is drawn as the animation shows it, over the frames before it
// as their disposal leaves them, as the giflib reader draws it.
//
// What comes out, the same samples as the Linux readers give for the same
// pixels: grey (1 channel) for grey pictures, black and white (maxval 1)
// for 1-bit grey ones, else RGB or RGBA; 8 bits, or 16 where the picture
// has them and the codec hands them out. A colour JPEG comes in
// colour, as the libjpeg reader decodes it. A PNG's sRGB and gAMA chunks give
// the transfer curve as on Linux; the Exif orientation of a JPEG, and the
// orientation tag of a TIFF, are applied.
#pragma once

#include "picture/reader.h"

// The system's codec for each format, as a reader: null in every build but
// the Windows one.
#if GRASTER_HAVE_WIC
extern const picture_reader_ops WIC_PNG_READER_OPS;
extern const picture_reader_ops WIC_JPEG_READER_OPS;
extern const picture_reader_ops WIC_GIF_READER_OPS;
extern const picture_reader_ops WIC_TIFF_READER_OPS;
extern const picture_reader_ops WIC_BMP_READER_OPS;
extern const picture_reader_ops WIC_WEBP_READER_OPS;
constexpr const picture_reader_ops* WIC_PNG_READER = &WIC_PNG_READER_OPS;
constexpr const picture_reader_ops* WIC_JPEG_READER = &WIC_JPEG_READER_OPS;
constexpr const picture_reader_ops* WIC_GIF_READER = &WIC_GIF_READER_OPS;
constexpr const picture_reader_ops* WIC_TIFF_READER = &WIC_TIFF_READER_OPS;
constexpr const picture_reader_ops* WIC_BMP_READER = &WIC_BMP_READER_OPS;
constexpr const picture_reader_ops* WIC_WEBP_READER = &WIC_WEBP_READER_OPS;
#else
constexpr const picture_reader_ops* WIC_PNG_READER = nullptr;
constexpr const picture_reader_ops* WIC_JPEG_READER = nullptr;
constexpr const picture_reader_ops* WIC_GIF_READER = nullptr;
constexpr const picture_reader_ops* WIC_TIFF_READER = nullptr;
constexpr const picture_reader_ops* WIC_BMP_READER = nullptr;
constexpr const picture_reader_ops* WIC_WEBP_READER = nullptr;
#endif
