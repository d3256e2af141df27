// SPDX-License-Identifier: MIT
// Codes a line into the terminal's compressed line form (line_code.h): each
// stretch of the line goes out as a literal, a run or a zero run, the
// choice fixed byte by byte so that the terminal and every earlier graster
// agree on the coding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "stream/line_code.h"

// Codes `line` (at most ROW_CAPACITY bytes) into `out` and returns the number
// of coded bytes, at most 2 * line.size(); an empty line gives none. Reads
// nothing outside `line`, writes nothing past the returned length, keeps no
// state between calls.
std::size_t encode_line(std::span<const std::uint8_t> line, std::span<std::uint8_t, ENCODED_CAPACITY> out);

// The padding contract of the in-place coder, which the row loop uses: the
// line's bytes are read in fixed 16-byte steps, and literals are copied in
// fixed blocks (16 bytes, and 48 more for a longer one), so that no step
// needs to know how many bytes are left.
//  - The line lies at the start of LINE_SPAN readable bytes; the bytes past
//    its length may hold anything and never change the coding.
//  - The coding is written at the start of CODING_SPAN writable bytes; bytes
//    past the returned length may be overwritten with anything.
constexpr std::size_t CODE_BLOCK = 16;
constexpr std::size_t LONG_LITERAL_BLOCK = 64;
// A literal of more than CODE_BLOCK bytes starts at least that far before
// the line's end and is copied LONG_LITERAL_BLOCK bytes long; whole steps
// of 16.
constexpr std::size_t LINE_SPAN =
    (ROW_CAPACITY - (CODE_BLOCK + 1) + LONG_LITERAL_BLOCK + CODE_BLOCK - 1) / CODE_BLOCK * CODE_BLOCK;
// Such a literal's copy reaches LONG_LITERAL_BLOCK - CODE_BLOCK - 1 bytes
// past the coding, at most.
constexpr std::size_t CODING_SPAN = ENCODED_CAPACITY + LONG_LITERAL_BLOCK - CODE_BLOCK;

// Codes the first `length` (at most ROW_CAPACITY) bytes of `line` into `out`
// under the contract above and returns the number of coded bytes; the same
// codes as encode_line.
std::size_t encode_line_in_place(std::span<const std::uint8_t, LINE_SPAN> line, std::size_t length,
                                 std::span<std::uint8_t, CODING_SPAN> out);

// The same, with the pairs found a word at a time in plain C++ as on a
// machine without SSE2, so that the tests hold both ways to the same codes.
std::size_t encode_line_in_place_portable(std::span<const std::uint8_t, LINE_SPAN> line, std::size_t length,
                                          std::span<std::uint8_t, CODING_SPAN> out);
