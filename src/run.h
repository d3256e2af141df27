// The command line and the conversion run: a single pass over the picture's
// rows that sends each row as its difference from the row above, writes a
// line record whenever that difference changes, and counts the rows where it
// repeats.
//
// The stream: set-up sequences; the raster header; for every changed row a
// record (count byte, length text "N/", N - 1 coded bytes); after 62
// unchanged rows the byte 62 and the last record again; the final count
// byte; the closing sequences.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "line_encoder.h"
#include "portable_map/pbm.h"

constexpr std::string_view SYNOPSIS = "[-c] [pbmfile]";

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

enum class conversion_result { done, input_failed, output_failed };

// Writes the whole stream for a picture whose header has been read (width at
// most MAX_WIDTH) through the output module. `pixel_row` holds at least
// `width` elements. When a row cannot be read the stream is still finished
// (pending count byte, closing sequences), so that the terminal leaves raster
// mode; the reason is in pm_last_error(file). Stops early once output fails.
conversion_result convert_picture(pm_file* file, std::int32_t width, std::int32_t height, int format,
                                  std::span<std::uint8_t> pixel_row);

// The program: returns the exit status (0 done, 1 bad input or failed
// output, 2 bad usage).
int graster_main(int argc, char** argv);
