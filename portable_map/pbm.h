// SPDX-License-Identifier: MIT
// A small reader for PBM pictures, both the plain form (P1, pixels as the
// characters 0 and 1) and the raw form (P4, eight pixels to a byte), read
// from the input of input/input.h (opened there: pm_open_file and the rest).
//
// Two layers:
//
//  - The reading core (`pbm_read_header`, `pbm_read_row`,
//    `pbm_read_row_packed`) never ends the process. Each operation returns
//    false on failure and leaves a one-line description in the stream
//    (`pm_last_error`). Tests and fuzzers call it in-process.
//
//  - The classic operations (`pbm_init`, `pm_openr`,
//    `pbm_readpbminit`, `pm_allocrow`, `pbm_readpbmrow`, `pm_close`) return
//    only on success. On failure they print "program: file: what went
//    wrong" on standard error, as one line, and exit with status 1; the
//    program's name is the one pbm_init was given (without it the line
//    starts at the file).
//    They are for a program whose only answer to a failure is to end, and
//    are the library's interface as such programs know it. Who calls which:
//      - graster and graster-decode (program.cpp) call pbm_init, so that
//        a line names the program;
//      - the conversion run (run.cpp) closes every picture's input with
//        pm_close, the one classic operation that cannot fail;
//      - pm_openr, pbm_readpbminit, pm_allocrow (whose one failure is
//        running out of memory), pbm_readpbmrow and pm_freerow, the classic
//        way to read a PBM whole, have no caller in graster, which reads
//        through the core and reports its failures itself; they are kept
//        for such a program, and tests/pbm_test.cpp calls each.
//
// The reader takes the first picture of its input and never looks past its
// last row, so files holding several pictures are fine. Width 0 and height 0
// are valid pictures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "input/input.h"

// Opaque value from the header reader, handed back to every row read.
constexpr int PBM_FORMAT_PLAIN = ('P' << 8) | '1';
constexpr int PBM_FORMAT_RAW = ('P' << 8) | '4';

// Header numbers are read into signed 32-bit integers; a larger one is an
// error, never a wrapped value.
constexpr std::int32_t PBM_NUMBER_MAX = INT32_MAX;

// Exit status of the process-ending operations.
constexpr int PM_EXIT_FAILURE = 1;

// --- Reading core: reports failure to the caller ------------------------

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

// --- Classic operations: return only on success ------------------------

// Takes the command line before anything else: the program's name (argv[0]
// without its folder) starts every failure's line. The library has no
// options of its own and leaves the count and the arguments as they are.
void pbm_init(int* argc, char** argv);

pm_file* pm_openr(const char* name);
void pbm_readpbminit(pm_file* file, std::int32_t* width, std::int32_t* height, int* format);
std::uint8_t* pm_allocrow(std::int32_t width, std::size_t element_size);
// Frees a row from pm_allocrow. Exit would do the same; freeing it keeps the
// leak checker of the sanitizer build quiet, so that real leaks stand out.
void pm_freerow(std::uint8_t* row);
void pbm_readpbmrow(pm_file* file, std::uint8_t* pixels, std::int32_t width, int format);
void pm_close(pm_file* file);
