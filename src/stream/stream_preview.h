// SPDX-License-Identifier: MIT
// What a stream draws, as a picture to look at: the terminal's dots decoded
// from the stream (stream_decoder.h) and scaled by a whole number to fit a
// box, so that every dot stays a square of pixels or every square of dots
// becomes one pixel; grey where a square of dots is partly drawn. graster
// --preview hands the picture to the terminal it runs on.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "stream/stream_decoder.h"

// Each dot drawn as `up` x `up` pixels, or each `down` x `down` dots (fewer
// at the right and bottom edges) as one pixel; at most one of them over 1.
struct preview_scale {
    std::int32_t up = 1;
    std::int32_t down = 1;
};

// The largest such scale at which `width` x `height` dots fit into
// `box_width` x `box_height` pixels (each at least 1).
preview_scale preview_scale_into(std::int32_t width, std::int32_t height, std::int32_t box_width,
                                 std::int32_t box_height);

// The picture: `width` x `height` pixels, row after row, each 0 (black: a
// dot wherever it covers) to 255 (white: no dot).
struct preview_picture {
    std::int32_t width = 0;
    std::int32_t height = 0;
    preview_scale scale;
    std::vector<std::uint8_t> grey;
};

// The lines `stream` draws (the raster's width, every line drawn, a whole
// stream or one its writer ended short), scaled into the box. The stream
// is checked first: false with the fault in `*failure` for one that is not
// whole and well formed, or that draws nothing.
bool preview_draw(std::span<const std::uint8_t> stream, std::int32_t box_width, std::int32_t box_height,
                  preview_picture* picture, decode_failure* failure);
