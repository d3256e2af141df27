// SPDX-License-Identifier: MIT
// A small reader for PBM pictures, both the plain form (P1, pixels as the
// characters 0 and 1) and the raw form (P4, eight pixels to a byte).
//
// Two layers:
//
//  - The reading core (`pm_open_file`, `pm_open_memory`, `pbm_read_header`,
//    `pbm_read_row`, `pbm_read_row_packed`) never ends the process. Each
//    operation returns false on failure and leaves a one-line description in
//    the stream (`pm_last_error`). Tests and fuzzers call it in-process.
//
//  - The classic operations (`pbm_init`, `pm_openr`,
//    `pbm_readpbminit`, `pm_allocrow`, `pbm_readpbmrow`, `pm_close`) return
//    only on success. On failure they hand "what went wrong" to the failure
//    report (`pm_set_failure_report`), which by default prints
//    "file: what went wrong" on standard error, and exit with status 1.
//
// The reader takes the first picture of its input and never looks past its
// last row, so files holding several pictures are fine. Width 0 and height 0
// are valid pictures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// Opaque value from the header reader, handed back to every row read.
constexpr int PBM_FORMAT_PLAIN = ('P' << 8) | '1';
constexpr int PBM_FORMAT_RAW = ('P' << 8) | '4';

// Header numbers are read into signed 32-bit integers; a larger one is an
// error, never a wrapped value.
constexpr std::int32_t PBM_NUMBER_MAX = INT32_MAX;

// Exit status of the process-ending operations.
constexpr int PM_EXIT_FAILURE = 1;

struct pm_file;

// --- Reading core: reports failure to the caller ------------------------

// Opens a named file, or standard input for "-". Returns nullptr on failure
// with the system's reason in `*err_number`.
pm_file* pm_open_file(const char* name, int* err_number);

// Hands out up to `size` bytes of input into `into`: the number given (0
// at the end of input), or -1 with errno set on a read error. It may give
// fewer than asked whenever it likes; the readers take what comes.
using pm_source_read = std::ptrdiff_t (*)(void* context, std::uint8_t* into, std::size_t size);

// Reads through `read` (with `context`). `display_name` is used in
// messages. The input is read as it comes: a picture arriving slowly is
// read as far as it has arrived.
pm_file* pm_open_source(pm_source_read read, void* context, const char* display_name);

// While a file's read waits for input that has not come, a signal may
// interrupt it (POSIX) or a thread may cancel it (Windows: CancelSynchronousIo
// on the reading thread). The read then asks `keep_waiting`: true reads on,
// false gives up, and the read fails ("stopped while waiting for input").
// `blocking` (may be null) is told true before each read of a file and false
// after it, so that whoever cancels knows when a read can be cancelled.
// Without hooks (the default) an interrupted read is simply read again.
struct pm_wait_hooks {
    bool (*keep_waiting)() = nullptr;
    void (*blocking)(bool) = nullptr;
};
void pm_set_wait_hooks(const pm_wait_hooks& hooks);

// Reads from bytes in memory (not copied: they must outlive the stream).
// `display_name` is used in messages.
pm_file* pm_open_memory(std::span<const std::uint8_t> bytes, const char* display_name);

// Reads the magic number, width and height, and the separator before the
// rows. Fills the three outputs only on success.
bool pbm_read_header(pm_file* file, std::int32_t* width, std::int32_t* height, int* format);

// Reads the next row: one element per pixel, 1 for black and 0 for white.
// Raw rows' pad bits are ignored.
bool pbm_read_row(pm_file* file, std::span<std::uint8_t> pixels, std::int32_t width, int format);

// Reads the next row packed eight pixels to a byte, the first pixel in the
// most significant bit, into the first (width + 7) / 8 bytes of `packed`
// (which must hold that many); pad bits are always clear.
bool pbm_read_row_packed(pm_file* file, std::span<std::uint8_t> packed, std::int32_t width, int format);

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

// --- Failure report of the classic operations --------------------------

// Takes a classic operation's failure before the process ends: `subject` is
// what failed (the stream's display name, or null when it is no stream) and
// `message` one line saying what went wrong. The text is as the library
// made it: file names and arguments are the caller's, unchanged.
using pm_failure_report = void (*)(const char* subject, const char* message);

// Sets the report for every failure after it; null restores the default,
// which prints "subject: message" as one line on standard error.
void pm_set_failure_report(pm_failure_report report);

// --- Classic operations: return only on success ------------------------

// Takes the command line before anything else. The library has no options
// of its own and leaves the count and the arguments as they are.
void pbm_init(int* argc, char** argv);

pm_file* pm_openr(const char* name);
void pbm_readpbminit(pm_file* file, std::int32_t* width, std::int32_t* height, int* format);
std::uint8_t* pm_allocrow(std::int32_t width, std::size_t element_size);
// Frees a row from pm_allocrow. Exit would do the same; freeing it keeps the
// leak checker of the sanitizer build quiet, so that real leaks stand out.
void pm_freerow(std::uint8_t* row);
void pbm_readpbmrow(pm_file* file, std::uint8_t* pixels, std::int32_t width, int format);
void pm_close(pm_file* file);
