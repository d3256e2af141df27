// SPDX-License-Identifier: MIT
// WebP pictures through libwebp, lossy and lossless, still or animated. The
// library decodes only from memory, so the file is read whole (its RIFF
// header gives its size, checked before anything is read) and the picture is
// held whole, within options.max_held_pixels.
//
// What comes out: RGB, or RGBA where the picture has alpha, 8 bits; an
// animation gives the frame options.page (the first by default) as it is
// shown, the frames before it laid under it; where no frame has drawn, the
// canvas is transparent.
#pragma once

#include "picture/reader.h"

// Null where this graster is built without WebP.
#if GRASTER_HAVE_WEBP
extern const picture_reader_ops WEBP_READER_OPS;
constexpr const picture_reader_ops* WEBP_READER = &WEBP_READER_OPS;
#else
constexpr const picture_reader_ops* WEBP_READER = nullptr;
#endif
