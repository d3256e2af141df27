// SPDX-License-Identifier: MIT
// The 8 x 8 Bayer screen: the order in which the pixels of an 8 x 8 tile
// turn black as a flat area darkens. BAYER_RANKS[y % 8][x % 8] is the rank
// (0 to 63) of pixel (x, y); a flat area of linear light v (0 black .. 1
// white) has the pixels whose threshold (rank + 1/2) / 64 is above v black.
// The thresholds are made here, once, for the ordered dither and for the
// wire dither's starting screens.
//
// Each doubling of the side places the smaller matrix M four times, as
// [4M, 4M + 2; 4M + 3, 4M + 1], so that every level spreads its dots as
// evenly as the tile allows. A period of 8 pixels makes a flat area's rows
// repeat in whole bytes, which the line code sends as runs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

constexpr int BAYER_SIDE = 8;
constexpr int BAYER_LEVELS = BAYER_SIDE * BAYER_SIDE;

constexpr std::array<std::array<std::uint8_t, BAYER_SIDE>, BAYER_SIDE> BAYER_RANKS = {{
    {0, 32, 8, 40, 2, 34, 10, 42},
    {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41},
    {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},
    {63, 31, 55, 23, 61, 29, 53, 21},
}};

// The rank of pixel (x, y), x and y below `side`, in the screen of side 1,
// 2, 4 or 8 (side * side levels): the 8 x 8 screen's taken down to the
// side's levels, as each smaller screen is the larger one's most
// significant part.
constexpr std::int32_t bayer_rank(std::int32_t side, std::int32_t y, std::int32_t x) {
    const int shift = side >= 8 ? 0 : side == 4 ? 2 : side == 2 ? 4 : 6;
    return BAYER_RANKS[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] >> shift;
}

// The threshold, in 16-bit linear light (65535 white), of rank `rank` of a
// screen of `levels` levels: rank i at (i + 1/2) / levels of white, so the
// lowest is above 0 and the highest below 65535 and those two values never
// dither.
constexpr std::uint16_t bayer_threshold(std::int32_t rank, std::int32_t levels) {
    return static_cast<std::uint16_t>(((2 * rank + 1) * 65535 + levels) / (2 * levels));
}
