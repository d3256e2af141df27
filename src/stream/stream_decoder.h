// SPDX-License-Identifier: MIT
// Reads a raster stream back: checks every byte against the stream's layout
// (stream_format.h) and the line code (line_code.h), and hands over the
// lines that the terminal would draw.
//
// A record draws one line; a count byte c of 0 to 61 draws c more lines with
// the same map; a count byte of 62 draws 62 more and is followed by the last
// record again, which draws nothing and must give the same map. The stream
// ends with the closing sequences and nothing after them, once exactly the
// header's height has been drawn.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "stream/line_code.h"
#include "stream/stream_format.h"

// Where a stream or a coded line first goes wrong, and what was expected
// there, as one line of text.
struct decode_failure {
    std::size_t offset = 0; // counted from 0 at the first byte of the input
    std::array<char, 200> what{};
    // The one fault found: the stream is whole and well formed but draws
    // fewer lines than the header's height, as graster writes it when its
    // input fails part way.
    bool ends_short = false;
    // The stream stops part way after a whole raster header (a lost cable,
    // a transfer killed): every fault before the end was none, and the
    // summary counts the lines drawn before the cut.
    bool cut = false;
};

// Decodes `coded` into exactly line.size() bytes (at most ROW_CAPACITY).
// Strict: a code byte with high bits 00, a run code for fewer than two bytes
// or for zero bytes (the zero run code serves those), a code that runs past
// the line or past `coded`, or codes that fill less than the line are faults.
// Returns false at the first one. Writes nothing outside `line`.
bool decode_line(std::span<const std::uint8_t> coded, std::span<std::uint8_t> line, decode_failure* failure);

// What a good stream holds. Every line is either a record or repeated:
// records + repeated_lines == height.
struct stream_summary {
    std::int32_t height = 0;
    std::int32_t raster_width = 0;
    std::int64_t records = 0;        // records that draw a line (not those sent again)
    std::int64_t repeated_lines = 0; // lines drawn by count bytes
    std::int64_t full_repeats = 0;   // count bytes 62, each with the last record again
};

// Receives every line drawn, top to bottom: raster_width / 8 bytes, the
// first pixel in the most significant bit, a set bit for black.
using row_sink = void (*)(std::span<const std::uint8_t> row, void* context);

// Reads the whole of `stream` and returns false at the first deviation from
// the layout above. When `sink` is not null it gets every line as it is
// drawn, including those before a fault further on: check the stream first
// (sink null) when a bad stream must give no picture. The work is linear in
// the stream's size, and with a sink also in the lines drawn, which never
// exceed the header's height. Allocates nothing. `summary` has the height
// and raster width once the raster header has been read, and the rest on
// success.
bool decode_stream(std::span<const std::uint8_t> stream, row_sink sink, void* context, stream_summary* summary,
                   decode_failure* failure);

// Draws a stream that decode_stream has accepted, as decode_stream with a
// sink would, without checking its line codes a second time. Given any other
// stream it may draw wrong lines, but it never reads or writes outside the
// stream and its own buffers.
void draw_checked_stream(std::span<const std::uint8_t> stream, row_sink sink, void* context);
