// SPDX-License-Identifier: MIT
// The terminal's compressed line form, shared by the encoder that writes it
// and the decoder that reads it back.
//
// A coded line is a sequence of codes. Each code starts with a code byte
// whose two high bits give its kind and whose six low bits hold a count m
// (0 to 63); data bytes follow:
//
//   11mmmmmm  literal   m + 1 bytes follow, sent as they are
//   10mmmmmm  run       one byte v follows: m + 1 copies of v (v != 0, m >= 1)
//   01mmmmmm  zero run  one byte b follows: m + 1 zero bytes, then b
//   00......  never sent
//
// Decoding the codes in order gives back the line exactly.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

// A byte of the raster holds eight pixels, the first in its high bit.
constexpr std::int32_t PIXELS_PER_BYTE = 8;

// A line of the terminal's raster: 1056 pixels at eight to a byte.
constexpr std::size_t ROW_CAPACITY = 132;

// A literal of k bytes costs k + 1 coded bytes and every run costs 2 for at
// least 2 line bytes, so a line never codes to more than twice its length.
constexpr std::size_t ENCODED_CAPACITY = 2 * ROW_CAPACITY;

// No literal and no run covers more than 64 line bytes: the count field has
// six bits and stores the length less one.
constexpr std::size_t RUN_LIMIT = 64;

constexpr std::uint8_t CODE_LITERAL = 0xC0;  // 11mmmmmm: m + 1 bytes follow as they are
constexpr std::uint8_t CODE_RUN = 0x80;      // 10mmmmmm v: m + 1 copies of v
constexpr std::uint8_t CODE_ZERO_RUN = 0x40; // 01mmmmmm b: m + 1 zeros, then b
constexpr std::uint8_t CODE_KIND_MASK = 0xC0;
constexpr std::uint8_t CODE_COUNT_MASK = 0x3F;

// One code as the encoder chooses it; the coder (line_encoder.h) and the
// pricing of lines (line_cost.h) both take their choices from next_code, so
// that what is priced is what is sent.
struct line_code_step {
    std::uint8_t code = 0;   // the code byte
    std::size_t advance = 0; // the line bytes it covers
    std::size_t coded = 0;   // the coded bytes it takes, code byte included
};

// The code at byte p of a line of n bytes whose byte p is `first`. A pair
// begins at i where line[i] == line[i + 1]; `paired` says whether one begins
// at p, and `marks` counts the places from p on that are like p (no pair
// for a literal, a pair for a run), at most 64. The data byte after a run
// or zero run is the last line byte it covers; a literal's `advance` bytes
// follow it as they are.
constexpr line_code_step next_code(bool paired, std::size_t marks, std::size_t n, std::size_t p, std::uint8_t first) {
    if (!paired) {
        // A literal stops before the first pair that begins in its first 63
        // bytes; the 64th byte is always taken.
        const std::size_t taken = marks < RUN_LIMIT - 1 ? marks : std::min(n - p, RUN_LIMIT);
        return {static_cast<std::uint8_t>(CODE_LITERAL + taken - 1), taken, taken + 1};
    }
    // The stretch of equal bytes runs to the first byte after p that does
    // not begin a pair.
    const std::size_t e = std::min(marks + 1, RUN_LIMIT);
    if (first != 0) {
        return {static_cast<std::uint8_t>(CODE_RUN + e - 1), e, 2};
    }
    if (p + e >= n - 1) {
        // The stretch reaches the line's last or last-but-one byte: its own
        // last zero serves as the trailing byte, and a byte left over goes
        // out as a literal.
        return {static_cast<std::uint8_t>(CODE_ZERO_RUN + e - 2), e, 2};
    }
    return {static_cast<std::uint8_t>(CODE_ZERO_RUN + e - 1), e + 1, 2};
}
