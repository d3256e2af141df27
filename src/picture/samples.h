// SPDX-License-Identifier: MIT
// What a picture's samples mean, as far as turning them into light needs:
// how many there are to a pixel, their range and the curve they were encoded
// with. The readers describe their rows with this; the luminance module reads
// it.
#pragma once

#include <cstdint>

// How a sample value maps to light. PNM, JPEG and a PNG without colour
// chunks are sRGB; a PNG's gAMA chunk gives a plain power curve; linear is
// for samples that already measure light (a PNG with gAMA 1.0, or tests).
enum class transfer_curve { srgb, linear, gamma };

struct sample_format {
    int channels = 1;           // 1 grey, 2 grey+alpha, 3 rgb, 4 rgb+alpha; alpha last
    std::uint32_t maxval = 255; // samples 0 (black, transparent) .. maxval (white, opaque); 1 .. 65535
    transfer_curve transfer = transfer_curve::srgb;
    std::uint32_t gamma_1e5 = 0; // transfer_curve::gamma: the encoding exponent * 100000 (PNG gAMA, 45455 for 1/2.2)
};
