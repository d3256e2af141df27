// SPDX-License-Identifier: MIT
// What the portable-map readers share, and only they: the stream behind a
// pm_file, its byte reading, the header number reader and the messages.
// pbm.cpp defines these; pnm.cpp reads its formats through the same ones, so
// that every format skips comments, parses numbers and words its faults alike.
// Not installed and not for programs: they use pbm.h and pnm.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "pbm.h"

namespace pm_internal {

// Large enough that a raw picture streams in few reads, small enough to sit
// in cache beside the rows.
constexpr std::size_t READ_BUFFER_SIZE = 64 * 1024;
constexpr std::size_t ERROR_TEXT_SIZE = 160;
constexpr int END_OF_INPUT = -1;

} // namespace pm_internal

struct pm_file {
    std::FILE* stream = nullptr; // the file read, if any
    bool owns_stream = false;    // standard input is never closed
    // Where the buffer is refilled from (null for a memory stream): what
    // the input has at hand, at least one byte unless it ends.
    pm_source_read source = nullptr;
    void* source_context = nullptr;
    std::string name;
    const std::uint8_t* data = nullptr; // bytes not yet consumed are data[pos, end)
    std::size_t pos = 0;
    std::size_t end = 0;
    bool at_end = false;
    int read_errno = 0;
    std::int32_t height = 0;
    std::int32_t rows_read = 0;
    std::array<char, pm_internal::ERROR_TEXT_SIZE> error{};
    std::array<std::uint8_t, pm_internal::READ_BUFFER_SIZE> buffer;
};

namespace pm_internal {

// Fills the stream's message; always returns false.
bool fail(pm_file* file, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The system's reason when reading failed, else `what`; always false.
bool fail_at_end(pm_file* file, const char* what);

// "picture ends in row R of H" (or the read error); always false.
bool fail_row_ends(pm_file* file);

// Refills the buffer; false at the end of input or on a read error.
bool refill(pm_file* file);

// The byte reading of every reader: inline, as the plain forms take a call
// per byte otherwise.
inline int next_byte(pm_file* file) {
    if (file->pos == file->end && !refill(file)) {
        return END_OF_INPUT;
    }
    return file->data[file->pos++];
}

// The next byte, left unconsumed.
inline int peek_byte(pm_file* file) {
    if (file->pos == file->end && !refill(file)) {
        return END_OF_INPUT;
    }
    return file->data[file->pos];
}

inline bool is_space(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A comment runs from '#' to the end of its line. Returns the character that
// ends it (the newline itself, or END_OF_INPUT).
inline int skip_comment(pm_file* file) {
    int c = next_byte(file);
    while (c != '\n' && c != '\r' && c != END_OF_INPUT) {
        c = next_byte(file);
    }
    return c;
}

// The next byte that is neither whitespace nor part of a comment.
inline int next_significant_byte(pm_file* file) {
    int c = next_byte(file);
    while (is_space(c) || c == '#') {
        if (c == '#') {
            skip_comment(file);
        }
        c = next_byte(file);
    }
    return c;
}

// Shows an unexpected byte as a printable character in quotes, or in hex,
// so that every message stays one printable line whatever the input holds.
std::array<char, 8> describe_byte(int c);

// Reads one header number, at most `limit`: whitespace and comments, then
// decimal digits up to the next whitespace or comment, whose one byte it
// consumes. `what` names the number in messages; only after the `last` one
// may the input end.
bool read_number(pm_file* file, const char* what, bool last, std::int32_t limit, std::int32_t* value);

// Reads a portable map's magic number, 'P' and a digit 1 to 7, into
// `*digit`; else fails with "not `kind` picture".
bool read_magic(pm_file* file, const char* kind, int* digit);

// Reads the width and height that follow a PBM's magic number, and starts
// the row count.
bool read_pbm_size(pm_file* file, std::int32_t* width, std::int32_t* height);

// False with "no rows left" once the picture's rows are all read.
bool check_rows_left(pm_file* file);

// Copies the next `count` raw bytes to `out`, or fails as the row ends.
bool read_raw_bytes(pm_file* file, std::uint8_t* out, std::size_t count);

} // namespace pm_internal
