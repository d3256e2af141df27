// SPDX-License-Identifier: MIT
// GIF pictures through giflib, bytes taken through input_read_bytes. A terminal
// shows one picture, so an animation gives one frame: options.page (the
// first by default), drawn as the animation shows it, the frames before it
// laid under it by their disposal. Interlaced frames are put in their
// places. The picture is held whole, as RGBA, within options.max_held_pixels.
//
// What comes out: RGB, 8 bits, or RGBA where a pixel is transparent (the
// frame's transparent colour, or the screen where no frame has drawn: the
// GIF's background colour is left aside, as browsers do).
#pragma once

#include "picture/reader.h"

// Null where this graster is built without GIF.
#if GRASTER_HAVE_GIF
extern const picture_reader_ops GIF_READER_OPS;
constexpr const picture_reader_ops* GIF_READER = &GIF_READER_OPS;
#else
constexpr const picture_reader_ops* GIF_READER = nullptr;
#endif
