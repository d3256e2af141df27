// SPDX-License-Identifier: MIT
// The raster stream (stream_format.h) written, and counted: the writer puts
// out the set-up, the header, the records with their count bytes and the
// repeat rule, and the closing; the counts below give the bytes the same
// parts take without writing them, for the wire search, which must know a
// stream's exact length while it changes the dots. Both live here so that
// the rules of the stream are written once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "line/byte_sink.h"
#include "stream/line_encoder.h"
#include "stream/stream_format.h"

// The decimal digits of a number that is not negative.
constexpr std::int64_t decimal_digits(std::int64_t number) {
    std::int64_t digits = 1;
    for (; number >= 10; number /= 10) {
        ++digits;
    }
    return digits;
}

// The bytes a record of a line coded in `coded_length` bytes takes, with
// the count byte before it.
constexpr std::int64_t record_bytes(std::size_t coded_length) {
    const auto number = static_cast<std::int64_t>(coded_length) + 1;
    return 1 + decimal_digits(number) + static_cast<std::int64_t>(LENGTH_TEXT_END.size()) +
           static_cast<std::int64_t>(coded_length);
}

// How often a record goes out for `rows` (at least 1) rows whose maps
// repeat it: once, and again after every REPEAT_LIMIT repeats.
constexpr std::int32_t record_sends(std::int32_t rows) {
    return 1 + (rows - 1) / REPEAT_LIMIT;
}

// The bytes of a run of `rows` rows that share one record.
constexpr std::int64_t run_bytes(std::size_t coded_length, std::int32_t rows) {
    return record_bytes(coded_length) * record_sends(rows);
}

// The bytes of a stream of `height` rows, `raster_width` wide, outside its
// records: the set-up and closing sequences, the raster header and the
// final count byte.
std::int64_t stream_fixed_bytes(std::int32_t height, std::int32_t raster_width);

// The length text "N/" takes at most this many bytes ("265/").
constexpr std::size_t LENGTH_TEXT_CAPACITY = 4;
constexpr std::size_t RECORD_HEAD_CAPACITY = 1 + LENGTH_TEXT_CAPACITY;

// A stream being written to the sink it was started on: the record last
// sent, count byte, length text and coded bytes together, so that the record
// and every repeat of it leave in one write, and the rows since it. The coding sits at a fixed place, where
// the encoder writes it with the room past it that it may scribble on
// (line_encoder.h); the length text is put right before it and the count
// byte before that.
struct stream_writer {
    byte_sink* sink = nullptr;
    std::array<std::uint8_t, RECORD_HEAD_CAPACITY + CODING_SPAN> record{};
    std::size_t start = RECORD_HEAD_CAPACITY; // where the count byte goes
    std::size_t end = RECORD_HEAD_CAPACITY;   // one past the last coded byte
    std::int32_t repeat_count = NEW_PICTURE_COUNT;
    std::int64_t records = 0; // records coded (repeats of one not counted)
};

// Starts a stream on `sink`: writes the set-up sequences and the raster
// header there, where the rest of the stream follows them.
void stream_start(stream_writer* writer, byte_sink* sink, std::int32_t height, std::int32_t raster_width);

// Where the next record's coding goes: encode_line_in_place's `out`.
std::span<std::uint8_t, CODING_SPAN> stream_coding(stream_writer* writer);

// Writes the count byte and a record of the `coded_length` bytes coded at
// stream_coding, and starts counting repeats of it.
void stream_record(stream_writer* writer, std::size_t coded_length);

// A row whose map repeats the last record's: counted, and after
// REPEAT_LIMIT of them the count byte and the record again.
void stream_repeat(stream_writer* writer);

// Writes the final count byte and the closing sequences.
void stream_finish(stream_writer* writer);

// Writes what ends a raster download cut at any point to `sink`:
// RESET_FILL_BYTES NULs and the closing sequences (stream_format.h).
void stream_reset(byte_sink* sink);
