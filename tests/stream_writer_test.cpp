// SPDX-License-Identifier: MIT
#include "stream/stream_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "stream/stream_decoder.h"
#include "test_support.h"

namespace {

// A run of rows that share one record: the record's coded length and the
// rows (the first sends it, the rest repeat it).
struct run_of_rows {
    std::size_t coded_length;
    std::int32_t rows;
};

// What `write` writes to the sink it is handed.
template <typename writing> std::string written_by(const writing& write) {
    memory_sink memory;
    memory_sink_open(&memory);
    write(&memory.sink);
    return memory_sink_bytes(&memory);
}

// Writes a stream of the runs, each record's coding the byte 0xA5 repeated,
// and returns its bytes.
std::string written_stream(std::int32_t height, std::int32_t raster_width, const std::vector<run_of_rows>& runs) {
    return written_by([&](byte_sink* sink) {
        stream_writer writer;
        stream_start(&writer, sink, height, raster_width);
        for (const run_of_rows& run : runs) {
            const auto coding = stream_coding(&writer);
            std::fill_n(coding.begin(), run.coded_length, std::uint8_t{0xA5});
            stream_record(&writer, run.coded_length);
            for (std::int32_t r = 1; r < run.rows; ++r) {
                stream_repeat(&writer);
            }
        }
        stream_finish(&writer);
    });
}

// The terminal as a raster download relies on it, byte by byte, to see
// where a stream cut anywhere leaves it and what the reset does then. It
// follows the framing that the decoder checks (stream_decoder.h): the
// set-up's escape sequences, the raster header, count bytes, length texts
// and coded bytes taken by count whatever their values, and the closing
// sequences; the line codes inside a record are not its business. Where
// the stream holds text (a length text, the place of a record or the end,
// an escape sequence, text mode) a NUL is time fill, left out, and an ESC
// starts a new escape sequence, giving up what was unfinished, as escape
// sequences do on any terminal. Any other byte where the framing has no
// place for it is a fault: what the terminal would make of it is unknown.
struct terminal_model {
    enum class place { text, escape, csi, header, count, record_or_end, length, coded };
    place at = place::text;
    bool raster_mode = false; // from ESC r to ESC t
    bool string_open = false; // from ESC P (the raster header) to ESC "\"
    bool first_count = false; // the count byte 63 is due
    bool record_again = false; // the record after a count of 62, which draws nothing
    std::string header;
    std::int64_t length = 0;
    std::int64_t coded_left = 0;
    std::int64_t lines = 0;   // lines drawn
    std::int64_t printed = 0; // bytes shown as text
    std::string fault;

    bool out_of_raster_mode() const {
        return at == place::text && !raster_mode && !string_open && fault.empty();
    }

    void take(std::string_view bytes) {
        for (const char c : bytes) {
            take_byte(static_cast<std::uint8_t>(c));
        }
    }

    void take_byte(std::uint8_t b) {
        if (!fault.empty()) {
            return;
        }
        const bool counted = at == place::count || at == place::coded;
        if (!counted && b == 0) {
            return; // time fill
        }
        if (!counted && b == 0x1B) {
            at = place::escape;
            return;
        }
        switch (at) {
        case place::text:
            ++printed;
            break;
        case place::escape:
            at = b == '[' ? place::csi : b == 'P' ? place::header : place::text;
            if (b == 'P') {
                string_open = true;
                header.clear();
            }
            string_open = string_open && b != '\\';
            raster_mode = b == 'r' || (raster_mode && b != 't');
            break;
        case place::csi:
            at = b >= 0x40 && b <= 0x7E ? place::text : place::csi;
            break;
        case place::header:
            if (std::string_view("0123456789;!R/").find(static_cast<char>(b)) == std::string_view::npos) {
                fault = "a byte the raster header has no place for";
            }
            header.push_back(static_cast<char>(b));
            if (header.ends_with(RASTER_HEADER_END)) {
                at = place::count;
                first_count = true;
            }
            break;
        case place::count:
            if (b > REPEAT_LIMIT && !(first_count && b == NEW_PICTURE_COUNT)) {
                fault = "no count byte where one is due";
            }
            lines += b < NEW_PICTURE_COUNT ? b : 0;
            record_again = b == REPEAT_LIMIT;
            first_count = false;
            at = place::record_or_end;
            break;
        case place::record_or_end:
        case place::length:
            if (b >= '0' && b <= '9' && (at == place::length || b != '0')) {
                length = (at == place::length ? length * 10 : 0) + (b - '0');
                at = place::length;
                if (length > static_cast<std::int64_t>(ENCODED_CAPACITY) + 1) {
                    fault = "a record longer than any line codes to";
                }
            } else if (at == place::length && b == '/') {
                coded_left = length - 1;
                at = coded_left == 0 ? place::count : place::coded;
                lines += coded_left == 0 && !record_again ? 1 : 0;
            } else {
                fault = "neither a record nor the end where one is due";
            }
            break;
        case place::coded:
            if (--coded_left == 0) {
                lines += record_again ? 0 : 1;
                at = place::count;
            }
            break;
        }
    }
};

// The bytes of --reset.
std::string reset_bytes() {
    return written_by([](byte_sink* sink) { stream_reset(sink); });
}

} // namespace

// The counts the wire search prices streams with are the bytes the writer
// writes, for records of every width of length text and runs on both sides
// of each repeat of the record.
TEST(stream_writer, counts_are_the_bytes_written) {
    const std::vector<std::vector<run_of_rows>> streams = {
        {},
        {{0, 1}},
        {{7, 1}, {8, 2}, {9, 3}},
        {{97, 61}, {98, 62}, {99, 63}},
        {{263, 123}, {264, 124}, {1, 125}, {2, 1000}},
    };
    for (const auto& runs : streams) {
        std::int32_t height = 0;
        std::int64_t counted = 0;
        for (const run_of_rows& run : runs) {
            height += run.rows;
            counted += run_bytes(run.coded_length, run.rows);
        }
        for (const std::int32_t raster_width : {8, 96, 1056}) {
            const std::string written = written_stream(height, raster_width, runs);
            EXPECT_EQ(static_cast<std::int64_t>(written.size()), counted + stream_fixed_bytes(height, raster_width))
                << runs.size() << " runs, " << height << " rows, " << raster_width << " wide";
        }
    }
}

// The count byte 63 before the first record, the rows since the record
// before each later one, and after 62 repeats the byte 62 with the record
// again, counting from 0; the final count byte says the repeats left.
TEST(stream_writer, count_bytes_and_the_repeat_rule) {
    const std::string record = "2/\xA5";
    EXPECT_EQ(to_hex(written_stream(1, 8, {{1, 1}})),
              to_hex(stream_prefix(1, 8) + "\x3F" + record + '\0' + stream_suffix()));
    EXPECT_EQ(to_hex(written_stream(3, 8, {{1, 2}, {1, 1}})),
              to_hex(stream_prefix(3, 8) + "\x3F" + record + "\x01" + record + '\0' + stream_suffix()));
    EXPECT_EQ(to_hex(written_stream(64, 8, {{1, 64}})),
              to_hex(stream_prefix(64, 8) + "\x3F" + record + "\x3E" + record + "\x01" + stream_suffix()));
}

// --reset's bytes end a stream cut at any byte: the terminal draws at most
// the line whose record was cut, shows nothing, and is out of raster mode.
// The streams: a picture's, read back by the decoder too (which draws the
// lines the model counts, and calls each of its cuts past the header a cut);
// and one with the longest record a line may take and a count of 62 with its
// record again.
TEST(stream_writer, the_reset_ends_a_stream_cut_anywhere) {
    const std::string reset = reset_bytes();
    EXPECT_EQ(reset, std::string(RESET_FILL_BYTES, '\0') + stream_suffix());

    picture rows(70, std::vector<std::uint8_t>(40, 0));
    for (std::size_t y = 0; y < rows.size(); ++y) {
        for (std::size_t x = 0; x < 40; ++x) {
            rows[y][x] = y < 4 ? (x * 7 + y * 3) % 5 == 0 : y < 68 ? x % 3 == 0 : x > y - 60;
        }
    }
    const std::string picture_stream = run_graster({}, raw_pbm(rows, 40)).out;
    stream_summary summary;
    decode_failure failure;
    const auto stream_bytes = [](std::string_view text) {
        return std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    };
    ASSERT_TRUE(decode_stream(stream_bytes(picture_stream), nullptr, nullptr, &summary, &failure)) << failure.what.data();
    EXPECT_GE(summary.full_repeats, 1);
    const std::string header = stream_prefix(summary.height, summary.raster_width);

    const std::int32_t longest_height = 1 + 63 + 1;
    const std::string longest = written_stream(longest_height, MAX_WIDTH, {{ENCODED_CAPACITY, 1}, {5, 63}, {1, 1}});

    const std::int64_t picture_lines = summary.records + summary.repeated_lines;
    for (const std::string* stream_of : {&picture_stream, &longest}) {
        const std::string& stream = *stream_of;
        terminal_model whole;
        whole.take(stream);
        ASSERT_TRUE(whole.out_of_raster_mode()) << whole.fault;
        EXPECT_EQ(whole.lines, &stream == &longest ? longest_height : picture_lines);
        for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
            const std::string_view sent = std::string_view(stream).substr(0, cut);
            terminal_model terminal;
            terminal.take(sent);
            const bool in_a_record = terminal.at == terminal_model::place::coded && !terminal.record_again;
            const std::int64_t lines_before = terminal.lines;
            terminal.take(reset);
            EXPECT_TRUE(terminal.out_of_raster_mode()) << "cut at " << cut << ": " << terminal.fault;
            EXPECT_EQ(terminal.printed, 0) << "cut at " << cut;
            EXPECT_EQ(terminal.lines, lines_before + (in_a_record ? 1 : 0)) << "cut at " << cut;
            if (&stream == &picture_stream && cut > header.size() && cut < stream.size()) {
                EXPECT_FALSE(decode_stream(stream_bytes(sent), nullptr, nullptr, &summary, &failure));
                EXPECT_TRUE(failure.cut) << "cut at " << cut << ": " << failure.what.data();
            }
        }
    }

    // The closing sequences alone leave a cut record waiting for its bytes.
    terminal_model cut_in_a_record;
    cut_in_a_record.take(longest.substr(0, header.size() + 10));
    cut_in_a_record.take(stream_suffix());
    EXPECT_FALSE(cut_in_a_record.out_of_raster_mode());
}
