// The fixed parts of the raster stream, shared by everything that writes or
// reads it: the terminal's set-up and closing sequences, the raster header,
// the count bytes and the record's length text. The coding of a line is in
// line_encoder.h.
//
// The stream: set-up sequences; the raster header; for every changed row a
// record (count byte, length text "N/", N - 1 coded bytes); after 62
// unchanged rows the byte 62 and the last record again; the final count
// byte; the closing sequences.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "line_encoder.h"

// Sent before the raster header, in this order: leave any other mode, clear
// the screen, select the raster, then the set-up that the raster download
// expects.
constexpr std::array<std::string_view, 4> SETUP_SEQUENCES = {
    "\033" "1",
    "\033" "\f",
    "\033" "r",
    "\033" "[=11l",
};

// Sent after the final count byte: the first ends the device control string
// that the raster header opened, the second returns the terminal to text.
constexpr std::array<std::string_view, 2> CLOSING_SEQUENCES = {
    "\033" "\\",
    "\033" "t",
};

// The widest picture the terminal's raster and our fixed rows hold.
constexpr std::int32_t MAX_WIDTH = static_cast<std::int32_t>(ROW_CAPACITY * 8);

// The raster header is ESC "P0;1;0;4;1;" height ";" raster width ";1!R1/".
// The ESC "P" opens a device control string that the closing sequences end.
constexpr std::string_view RASTER_HEADER_START = "\033" "P0;1;0;4;1;";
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
