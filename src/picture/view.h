// SPDX-License-Identifier: MIT
// The part of a picture and the way up that the user asked for: a region
// of it (--crop, in the picture's own pixels after its orientation), then a
// turn by quarters clockwise (--rotate), over the rows its reader hands
// out. A region alone streams: the rows above it are read and dropped, and
// reading stops after its last. A turn holds the region whole, within the
// bound of a picture held whole (reader.h), read at the first row asked.
//
// Used by picture.cpp between a reader and its caller.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "picture/reader.h"

// Whether `options` ask for any part or turn.
bool picture_view_wanted(const picture_options& options);

struct picture_view;

// Opens the view over a picture whose reader described it as `source`; on
// success `*info` describes the rows the view hands out, and `*note` says
// when the region ran over the picture's edge and was clipped to it (empty
// otherwise). Null with a one-line reason in `*error` for a region wholly
// outside the picture, or a turned region too large to hold.
picture_view* picture_view_open(const picture_info& source, const picture_options& options, picture_info* info,
                                std::string* note, std::string* error);

// The next row of the picture as its reader hands them out.
using picture_source_row = bool (*)(void* context, std::span<std::uint16_t> samples, std::string* error);

// The view's next row, width * channels samples of `*info` into `samples`,
// from rows pulled out of `source`. False with the source's reason.
bool picture_view_row(picture_view* view, picture_source_row source, void* context, std::span<std::uint16_t> samples,
                      std::string* error);

// Frees the view. Null is fine.
void picture_view_close(picture_view* view);
