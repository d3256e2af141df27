// SPDX-License-Identifier: MIT
// What the portable-map readers share, and only they: the header number
// reader, the row count and the messages, over the input's byte reading
// (input/input_internal.h). pbm.cpp defines these; pnm.cpp reads its formats
// through the same ones, so that every format skips comments, parses numbers
// and words its faults alike. Not installed and not for programs: they use
// pbm.h and pnm.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "input/input_internal.h"
#include "pbm.h"

namespace pm_internal {

// The input's byte reading, which the portable maps' parsers are made of.
using namespace input_internal;

inline bool is_space(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A comment runs from '#' to the end of its line. Returns the character that
// ends it (the newline itself, or END_OF_INPUT).
inline int skip_comment(input_file* file) {
    int c = next_byte(file);
    while (c != '\n' && c != '\r' && c != END_OF_INPUT) {
        c = next_byte(file);
    }
    return c;
}

// The next byte that is neither whitespace nor part of a comment.
inline int next_significant_byte(input_file* file) {
    int c = next_byte(file);
    while (is_space(c) || c == '#') {
        if (c == '#') {
            skip_comment(file);
        }
        c = next_byte(file);
    }
    return c;
}

// "picture ends in row R of H" (or the read error); always false.
bool fail_row_ends(input_file* file);

// Shows an unexpected byte as a printable character in quotes, or in hex,
// so that every message stays one printable line whatever the input holds.
std::array<char, 8> describe_byte(int c);

// Reads one header number, at most `limit`: whitespace and comments, then
// decimal digits up to the next whitespace or comment, whose one byte it
// consumes. `what` names the number in messages; only after the `last` one
// may the input end.
bool read_number(input_file* file, const char* what, bool last, std::int32_t limit, std::int32_t* value);

// Reads a portable map's magic number, 'P' and a digit 1 to 7, into
// `*digit`; else fails with "not `kind` picture".
bool read_magic(input_file* file, const char* kind, int* digit);

// Reads the width and height that follow a PBM's magic number, and starts
// the row count.
bool read_pbm_size(input_file* file, std::int32_t* width, std::int32_t* height);

// False with "no rows left" once the picture's rows are all read.
bool check_rows_left(input_file* file);

// Copies the next `count` raw bytes to `out`, or fails as the row ends.
bool read_raw_bytes(input_file* file, std::uint8_t* out, std::size_t count);

} // namespace pm_internal
