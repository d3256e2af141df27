// SPDX-License-Identifier: MIT
// What lines cost on the wire, exactly: the coded length of a line as the
// line encoder codes it, kept with the places where its codes start so that
// the cost of changing one byte is found by coding again only from a code
// or two before the byte until the coding falls back into step. The bytes
// a record and the stream's fixed parts take are stream_writer.h's.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "stream/line_code.h"

// A line's coding, described for pricing changes to it.
struct line_cost {
    std::size_t length = 0; // line bytes, at most ROW_CAPACITY
    // Bit i: line[i] == line[i + 1] (a pair begins at i); bit `length` is
    // set as well, so that a search for a pair always ends. A word of zeros
    // follows for a window that starts in the last one.
    std::array<std::uint64_t, 4> pairs{};
    // Bit i: a code starts at byte i; bit `length` too.
    std::array<std::uint64_t, 3> starts{};
    // Coded bytes before byte i, where a code starts there; coded[length]
    // is the whole line's.
    std::array<std::uint16_t, ROW_CAPACITY + 1> coded{};
};

// Describes `line` (at most ROW_CAPACITY bytes) into `cost`.
void line_cost_set(line_cost* cost, std::span<const std::uint8_t> line);

// The line's coded length: what encode_line returns for it.
inline std::size_t line_cost_length(const line_cost& cost) {
    return cost.coded[cost.length];
}

// The change in coded length if line[at] (described by `cost`) became
// `value`; the line itself is not changed.
std::int32_t line_cost_change(const line_cost& cost, std::span<const std::uint8_t> line, std::size_t at,
                              std::uint8_t value);
