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
