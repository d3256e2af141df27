// SPDX-License-Identifier: MIT
// PNG pictures through libspng, every colour type and bit depth: rows are
// decoded one at a time from bytes taken through input_read_bytes, so that
// standard input and pipes work and memory does not grow with the height.
// An interlaced picture can only be had whole and is held, within the
// options' bound.
//
// Samples keep the picture's own depth (1, 2, 4, 8 or 16 bits: maxval 1 to
// 65535). A palette becomes RGB, 8 bits; a tRNS chunk becomes an alpha
// channel. The sRGB chunk or none means the sRGB curve; a gAMA chunk without
// sRGB gives its exponent (100000, linear light, gives transfer_curve::linear).
#pragma once

#include "picture/reader.h"

// Null where this graster is built without PNG.
#if GRASTER_HAVE_PNG
extern const picture_reader_ops PNG_READER_OPS;
constexpr const picture_reader_ops* PNG_READER = &PNG_READER_OPS;
#else
constexpr const picture_reader_ops* PNG_READER = nullptr;
#endif
