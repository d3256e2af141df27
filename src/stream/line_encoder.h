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
