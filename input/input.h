// SPDX-License-Identifier: MIT
// The input every picture reader takes its bytes from: a named file or
// standard input, bytes in memory, or a source of the caller's (a pm_file).
// It reads what the input has at hand, never more than it needs, so that a
// picture arriving slowly on a pipe or a line is read as far as it has come;
// a read that waits may be given up through the wait hooks it was opened
// with (a stop asked for on the terminal), and a file's reads on Windows go straight to
// ReadFile, where a thread can cancel them. portable_map/ parses its formats
// from it; the other readers (src/picture/) take its bytes as they are.
//
// Nothing here ends the process: a failure returns false (or null) with one
// line in pm_last_error, without program or file name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

struct pm_file;

// While a file's read waits for input that has not come, a signal may
// interrupt it (POSIX) or a thread may cancel it (Windows: CancelSynchronousIo
// on the reading thread). The read then asks `keep_waiting`: true reads on,
// false gives up, and the read fails ("stopped while waiting for input").
// `blocking` (may be null) is told true before each read of a file and false
// after it, so that whoever cancels knows when a read can be cancelled.
// Without hooks (the default) an interrupted read is simply read again.
struct pm_wait_hooks {
    bool (*keep_waiting)(void* context) = nullptr;
    void (*blocking)(void* context, bool blocking) = nullptr;
    void* context = nullptr;
};

// Opens a named file, or standard input for "-", its waits given up
// through `waits` (opening a FIFO waits too). Returns nullptr on failure
// with the system's reason in `*err_number`.
pm_file* pm_open_file(const char* name, int* err_number, const pm_wait_hooks& waits = {});

// Hands out up to `size` bytes of input into `into`: the number given (0
// at the end of input), or -1 with errno set on a read error. It may give
// fewer than asked whenever it likes; the readers take what comes.
using pm_source_read = std::ptrdiff_t (*)(void* context, std::uint8_t* into, std::size_t size);

// Reads through `read` (with `context`). `display_name` is used in
// messages. The input is read as it comes: a picture arriving slowly is
// read as far as it has arrived.
pm_file* pm_open_source(pm_source_read read, void* context, const char* display_name);

// Reads from bytes in memory (not copied: they must outlive the stream).
// `display_name` is used in messages.
pm_file* pm_open_memory(std::span<const std::uint8_t> bytes, const char* display_name);

// Reads whatever bytes follow, as they are, for programs that read other
// input than pictures through the same streams. Stores up to out.size()
// bytes and sets `*got` to their number: what the input has at hand, at
// least one byte unless it ends (0 only at the end of input).
// Returns false on a read error (see pm_last_error).
bool pm_read_bytes(pm_file* file, std::span<std::uint8_t> out, std::size_t* got);

// The most bytes pm_peek looks ahead: enough for any picture's signature.
constexpr std::size_t PM_PEEK_MAX = 64;

// Copies up to min(out.size(), PM_PEEK_MAX) of the bytes that follow into
// `out` without consuming them, so that a picture's format can be told from
// its first bytes even on a pipe. Sets `*got`, fewer only at the end of
// input. Returns false on a read error (see pm_last_error).
bool pm_peek(pm_file* file, std::span<std::uint8_t> out, std::size_t* got);

// The description of the last failure, without program or file name.
const char* pm_last_error(const pm_file* file);

// The name used for the stream in messages: the file name as given, or
// "standard input".
const char* pm_display_name(const pm_file* file);

// Closes the stream (standard input stays open) and frees it.
void pm_close_file(pm_file* file);
