// SPDX-License-Identifier: MIT
// What a picture's samples mean, as far as turning them into light needs:
// how many there are to a pixel, their range and the curve they were encoded
// with. The readers describe their rows with this; the luminance module reads
// it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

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

// Sample `index` of a row as the PNG and TIFF libraries hand it out: packed
// below 8 bits (first sample in the top bits), one byte at 8, host order at
// 16 bits.
inline std::uint16_t packed_sample(const std::uint8_t* row, std::size_t index, int depth) {
    switch (depth) {
    case 16: {
        std::uint16_t value;
        std::memcpy(&value, row + 2 * index, sizeof value);
        return value;
    }
    case 8:
        return row[index];
    default: {
        const std::size_t bit = index * static_cast<std::size_t>(depth);
        const int shift = 8 - depth - static_cast<int>(bit % 8);
        return static_cast<std::uint16_t>((row[bit / 8] >> shift) & ((1 << depth) - 1));
    }
    }
}
