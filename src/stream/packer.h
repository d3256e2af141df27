// SPDX-License-Identifier: MIT
// Packs a row of pixels eight to a byte, the first pixel in the most
// significant bit and a black pixel as a set bit: the rows of the
// terminal's raster, as a dither's one byte a pixel become them. A row is
// packed whole, so there is no state between calls.
#pragma once

#include <cstdint>
#include <span>

#include "stream/line_code.h"

// Packs `pixels` (1 is black; any other value, the pad value 0 among them,
// is white) into the first (pixels.size() + 7) / 8 bytes of `packed`, which
// must hold that many; the last byte's pad bits are clear (white).
void packer_pack_row(std::span<const std::uint8_t> pixels, std::span<std::uint8_t> packed);
