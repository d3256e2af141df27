// SPDX-License-Identifier: MIT
// The raster stream, described here once for everything that writes or
// reads it, with its fixed parts: the terminal's set-up and closing
// sequences, the raster header, the count bytes and the record's length
// text. The coding of a line is in line_code.h.
//
// In order:
//  - the set-up sequences;
//  - the raster header, with the height and the raster width (the picture's
//    width rounded up to whole bytes, at most MAX_WIDTH);
//  - the count byte 63, then a record for the first line;
//  - for every later line whose difference map (the line XOR the line
//    above; the line above the first is all zero) differs from the last one
//    sent, a count byte (the lines since the last record whose map repeated
//    it, 0 to 61) and a record;
//  - after 62 such repeats in a row, the byte 62 and the last record again,
//    and counting starts over;
//  - the final count byte;
//  - the closing sequences.
// A record is the length text "N/" followed by N - 1 coded bytes, which
// decode to the line's map. Numbers are plain decimal without leading zeros.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "stream/line_code.h"

// Sent before the raster header, in this order: leave any other mode, clear
// the screen, select the raster, then the set-up that the raster download
// expects.
constexpr std::array<std::string_view, 4> SETUP_SEQUENCES = {
    "\033"
    "1",
    "\033"
    "\f",
    "\033"
    "r",
    "\033"
    "[=11l",
};

// Sent after the final count byte: the first ends the device control string
// that the raster header opened, the second returns the terminal to text.
constexpr std::array<std::string_view, 2> CLOSING_SEQUENCES = {
    "\033"
    "\\",
    "\033"
    "t",
};

// The widest picture the terminal's raster and our fixed rows hold.
constexpr std::int32_t MAX_WIDTH = static_cast<std::int32_t>(ROW_CAPACITY) * PIXELS_PER_BYTE;

// The raster header is ESC "P0;1;0;4;1;" height ";" raster width ";1!R1/".
// The ESC "P" opens a device control string that the closing sequences end.
constexpr std::string_view RASTER_HEADER_START = "\033"
                                                 "P0;1;0;4;1;";
constexpr std::string_view RASTER_HEADER_SEPARATOR = ";";
constexpr std::string_view RASTER_HEADER_END = ";1!R1/";

// The count byte before the first record; no later count byte has this value.
constexpr std::int32_t NEW_PICTURE_COUNT = 63;

// After this many repeats the count byte is written with the last record
// again, and counting starts over. 62, not 63: 63 only ever stands before
// the first record.
constexpr std::int32_t REPEAT_LIMIT = 62;

// A record's length text is the number of coded bytes plus one, then '/'.
constexpr std::string_view LENGTH_TEXT_END = "/";

// What ends a raster download cut at any point (--reset): NUL bytes, then
// the closing sequences. The most a cut stream leaves the terminal waiting
// for is the coded bytes of a record whose length text has come whole, at
// most ENCODED_CAPACITY of them (after "265/"): the terminal takes them by
// count, whatever their values, so they end that record, and one NUL more
// is the count byte after it, 0, which draws nothing. Where a count byte is
// due, a NUL is that count of 0; everywhere else (in a length text, where a
// record or the end may come, inside an escape sequence or the raster
// header, and in text mode) a NUL is time fill, which a terminal leaves
// out, and the ESC that starts the closing sequences gives up a length
// text or an escape sequence left unfinished. So whatever the cut, the
// terminal draws at most the line that was cut, and leaves raster mode.
constexpr std::size_t RESET_FILL_BYTES = ENCODED_CAPACITY + 1;
