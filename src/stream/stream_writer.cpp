// SPDX-License-Identifier: MIT
#include "stream/stream_writer.h"

#include <cstring>


namespace {

// The bytes a whole-block copy takes past the largest coding still lie inside the coding span.
static_assert(CODING_SPAN - ENCODED_CAPACITY >= SINK_PADDING - 1, "a record is copied out in whole blocks");

// The length text of every coding, "1/" to "265/", right-aligned in
// LENGTH_TEXT_CAPACITY bytes and made while compiling: a record takes its
// text in one fixed copy instead of dividing for each digit.
struct length_text {
    std::array<std::uint8_t, LENGTH_TEXT_CAPACITY> bytes{};
    std::size_t size = 0;
};

// Index n holds "n/": for 265 the '/' takes the last byte and the digits are written backwards, 5,
// 6, 2, giving "265/" flush right. Index 0 stays empty.
constexpr std::array<length_text, ENCODED_CAPACITY + 2> make_length_texts() {
    std::array<length_text, ENCODED_CAPACITY + 2> texts{};
    for (std::size_t number = 1; number < texts.size(); ++number) {
        length_text& text = texts[number];
        text.size =
            static_cast<std::size_t>(decimal_digits(static_cast<std::int64_t>(number))) + LENGTH_TEXT_END.size();
        std::size_t at = LENGTH_TEXT_CAPACITY - LENGTH_TEXT_END.size();
        for (std::size_t i = 0; i < LENGTH_TEXT_END.size(); ++i) {
            text.bytes[at + i] = static_cast<std::uint8_t>(LENGTH_TEXT_END[i]);
        }
        for (std::size_t rest = number; rest != 0; rest /= 10) {
            text.bytes[--at] = static_cast<std::uint8_t>('0' + rest % 10);
        }
    }
    return texts;
}

constexpr std::array<length_text, ENCODED_CAPACITY + 2> LENGTH_TEXTS = make_length_texts();
// The longest text exactly fills the capacity, so every shorter one fits.
static_assert(LENGTH_TEXTS[ENCODED_CAPACITY + 1].size == LENGTH_TEXT_CAPACITY);
// A record of the largest coding is its length text, one count byte and the coded bytes.
static_assert(static_cast<std::int64_t>(LENGTH_TEXTS[ENCODED_CAPACITY + 1].size) + 1 + ENCODED_CAPACITY ==
              record_bytes(ENCODED_CAPACITY));

void write_record(stream_writer* writer, std::int32_t count) {
    // The count byte sits at start, just before the length text.
    writer->record[writer->start] = static_cast<std::uint8_t>(count);
    sink_padded_bytes(writer->sink, std::span(writer->record.data() + writer->start, writer->end - writer->start));
}

} // namespace

// The + 1 is the final count byte from stream_finish; each record's own count byte is part of the
// record.
std::int64_t stream_fixed_bytes(std::int32_t height, std::int32_t raster_width) {
    std::int64_t bytes = 0;
    for (const std::string_view sequence : SETUP_SEQUENCES) {
        bytes += static_cast<std::int64_t>(sequence.size());
    }
    for (const std::string_view sequence : CLOSING_SEQUENCES) {
        bytes += static_cast<std::int64_t>(sequence.size());
    }
    bytes += static_cast<std::int64_t>(RASTER_HEADER_START.size() + RASTER_HEADER_SEPARATOR.size() +
                                       RASTER_HEADER_END.size());
    return bytes + decimal_digits(height) + decimal_digits(raster_width) + 1;
}

void stream_start(stream_writer* writer, byte_sink* sink, std::int32_t height, std::int32_t raster_width) {
    *writer = {};
    writer->sink = sink;
    for (const std::string_view sequence : SETUP_SEQUENCES) {
        sink_text(sink, sequence);
    }
    sink_text(sink, RASTER_HEADER_START);
    sink_decimal(sink, height);
    sink_text(sink, RASTER_HEADER_SEPARATOR);
    sink_decimal(sink, raster_width);
    sink_text(sink, RASTER_HEADER_END);
}

std::span<std::uint8_t, CODING_SPAN> stream_coding(stream_writer* writer) {
    // The encoder writes the coded line here, after the head space; stream_record then frames its
    // first coded_length bytes, so this call and the coding come before each stream_record.
    return std::span<std::uint8_t, CODING_SPAN>(writer->record.data() + RECORD_HEAD_CAPACITY, CODING_SPAN);
}

void stream_record(stream_writer* writer, std::size_t coded_length) {
    const length_text& text = LENGTH_TEXTS[coded_length + 1]; // 1 to 265
    // Copies the whole capacity, so the digits always end just before the coded bytes: for
    // coded_length 4, "5/" fills the last two head bytes, start is head - 3, and 7 bytes go out:
    // the count, '5', '/' and 4 coded bytes.
    std::memcpy(&writer->record[RECORD_HEAD_CAPACITY - LENGTH_TEXT_CAPACITY], text.bytes.data(), LENGTH_TEXT_CAPACITY);
    writer->start = RECORD_HEAD_CAPACITY - text.size - 1;
    writer->end = RECORD_HEAD_CAPACITY + coded_length;
    // The count sent is the repeats since the previous record; then it starts over.
    write_record(writer, writer->repeat_count);
    writer->repeat_count = 0;
    ++writer->records;
}

void stream_repeat(stream_writer* writer) {
    // The buffer still holds the last record with its start and end, so only its count byte
    // changes to 62.
    if (++writer->repeat_count == REPEAT_LIMIT) {
        // The last record again, without coding it again.
        write_record(writer, REPEAT_LIMIT);
        writer->repeat_count = 0;
    }
}

namespace {

void write_closing_sequences(byte_sink* sink) {
    for (const std::string_view sequence : CLOSING_SEQUENCES) {
        sink_text(sink, sequence);
    }
}

} // namespace

void stream_finish(stream_writer* writer) {
    // The repeats still pending, 0 to 61, since stream_repeat starts over at 62.
    sink_byte(writer->sink, static_cast<std::uint8_t>(writer->repeat_count));
    write_closing_sequences(writer->sink);
}

void stream_reset(byte_sink* sink) {
    // Needs no writer state, only the sink, so it can follow a stream cut anywhere.
    for (std::size_t i = 0; i < RESET_FILL_BYTES; ++i) {
        sink_byte(sink, 0);
    }
    write_closing_sequences(sink);
}
