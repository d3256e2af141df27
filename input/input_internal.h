// SPDX-License-Identifier: MIT
// The input's inside, for the parsers that read it byte by byte (portable_map/):
// the stream behind a pm_file, its buffer, and the byte reading. input.cpp
// defines these. Not for programs or the other readers: they use input.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "input/input.h"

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
    pm_wait_hooks waits; // a file's: what a read that waits asks and tells
    std::string name;
    const std::uint8_t* data = nullptr; // bytes not yet consumed are data[pos, end)
    std::size_t pos = 0;
    std::size_t end = 0;
    bool at_end = false;
    int read_errno = 0;
    // The row count of the portable-map parsers (portable_map/), kept with
    // the stream they read it from.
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

// Refills the buffer; false at the end of input or on a read error.
bool refill(pm_file* file);

// Copies up to `count` of the bytes that follow to `out`; fewer only at the
// end of input or on a read error.
std::size_t copy_bytes(pm_file* file, std::uint8_t* out, std::size_t count);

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

} // namespace pm_internal
