// SPDX-License-Identifier: MIT
// Packs pixels eight to a byte, the first pixel in the most significant bit
// and a black pixel as a set bit, into the row the conversion names.
//
// Module state: one packer per program.
#pragma once

#include <cstdint>
#include <span>

#include "stream/line_code.h"

// Starts an empty byte.
void packer_start();

// The next finished byte goes to target[0], then target[1], and so on.
void packer_set_target(std::uint8_t* target);

// Feeds one pixel: 1 is black; any other value, the pad value 0 among them,
// is white. Every eighth pixel stores a byte.
void packer_put_bit(std::uint8_t pixel);

// Feeds a row's pixels, exactly as packer_put_bit for each in turn would,
// eight at a time where they make whole bytes.
void packer_put_pixels(std::span<const std::uint8_t> pixels);
