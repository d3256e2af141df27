// SPDX-License-Identifier: MIT
#include "stream/stream_decoder.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

// Set-up sequences and the raster header take 34 bytes for a height of one
// digit and a raster width of two: the first count byte is at offset 34
// (35 for a height of two digits).
constexpr std::size_t BODY = 34;

// The 10 x 3 picture of the worked example: rows 1010101011 twice, then
// white.
const char* const TEN_BY_THREE = "3F 34 2F C1 AA C0 00 33 2F 40 00 00 34 2F C1 AA C0 00";

// 70 rows 16 wide, alternately black and white: one record, a count of 62
// with the record again, and a count of 7.
const char* const ALTERNATING = "3F 33 2F 81 FF 3E 33 2F 81 FF 07";

std::string stream_of(int height, int raster_width, const char* body_hex) {
    const bytes body = from_hex(body_hex);
    return stream_prefix(height, raster_width) + std::string(body.begin(), body.end()) + stream_suffix();
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

struct decoded {
    bool ok = false;
    stream_summary summary;
    decode_failure failure;
    std::vector<bytes> rows;
};

decoded decode(const std::string& stream) {
    decoded result;
    const auto keep = [](std::span<const std::uint8_t> row, void* rows) {
        static_cast<std::vector<bytes>*>(rows)->emplace_back(row.begin(), row.end());
    };
    result.ok = decode_stream(from_text(stream), keep, &result.rows, &result.summary, &result.failure);
    return result;
}

} // namespace

TEST(stream_decoder, good_streams_and_their_figures) {
    struct good_case {
        const char* name;
        std::string stream;
        std::int64_t records;
        std::int64_t repeated_lines;
        std::int64_t full_repeats;
        std::string last_row;
    };
    const good_case CASES[] = {
        {"no rows", stream_of(0, 8, "3F"), 0, 0, 0, ""},
        {"0 wide", stream_of(3, 0, "3F 31 2F 02"), 1, 2, 0, ""},
        {"10x3", stream_of(3, 16, TEN_BY_THREE), 3, 0, 0, "00 00"},
        {"64 rows of bars", stream_of(64, 24, "3F 33 2F 82 99 00 33 2F 41 00 3E 33 2F 41 00 00"), 2, 62, 1, "99 99 99"},
        {"70 alternating rows", stream_of(70, 16, ALTERNATING), 1, 69, 1, "00 00"},
        // Not what graster writes, but the same picture: a record whose map
        // repeats the last one, and a line coded as one literal.
        {"record repeating the map", stream_of(3, 16, "3F 33 2F 81 FF 00 34 2F C1 FF FF 01"), 2, 1, 0, "FF FF"},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.name);
        const decoded result = decode(c.stream);
        ASSERT_TRUE(result.ok) << result.failure.offset << ": " << result.failure.what.data();
        EXPECT_EQ(result.summary.records, c.records);
        EXPECT_EQ(result.summary.repeated_lines, c.repeated_lines);
        EXPECT_EQ(result.summary.full_repeats, c.full_repeats);
        ASSERT_EQ(static_cast<std::int64_t>(result.rows.size()), result.summary.height);
        if (!result.rows.empty()) {
            EXPECT_EQ(to_hex(result.rows.back()), c.last_row);
        }
    }
}

// One stream for each way of going wrong, with the offset and the message.
TEST(stream_decoder, deviations_name_their_offset_and_what_was_expected) {
    const std::string good = stream_of(3, 16, TEN_BY_THREE);
    const std::string alternating = stream_of(70, 16, ALTERNATING);
    struct bad_case {
        std::string stream;
        std::size_t offset;
        const char* what;
    };
    const bad_case CASES[] = {
        // Set-up sequences and raster header.
        {good.substr(2), 1, "expected set-up sequence 1 of 4 (ESC \"1\"), found 0x0C"},
        {replaced(good, "\033r", "\033R"), 5, "expected set-up sequence 3 of 4 (ESC \"r\"), found 0x52 'R'"},
        {replaced(good, "P0;1;0;4;1;", "P0;1;0;4;2;"), 22,
         "expected the raster header (ESC \"P0;1;0;4;1;\"), found 0x32 '2'"},
        {replaced(good, ";3;16;", ";03;16;"), 24, "expected the height without leading zeros, found \"03\""},
        {replaced(good, ";3;16;", ";2147483648;16;"), 24, "expected the height from 0 to 2147483647, found 2147483648"},
        {replaced(good, ";3;16;", ";3 ;16;"), 25, "expected the separator after the height (\";\"), found 0x20"},
        {replaced(good, ";3;16;", ";3;17;"), 26, "expected a raster width that is a multiple of 8, found 17"},
        {replaced(good, ";3;16;", ";3;1064;"), 26, "expected the raster width from 0 to 1056, found 1064"},
        {replaced(good, ";1!R1/", ";1!R2/"), 32, "expected the end of the raster header (\";1!R1/\"), found 0x32 '2'"},
        {stream_of(3, 16, "00 34 2F C1 AA C0 00"), BODY,
         "expected the count byte 63 that starts the picture, found 0x00"},
        // Records and their codes.
        {stream_of(3, 16, "3F 34 2F 01 AA C0 00"), BODY + 3,
         "expected a code byte (high bits 11, 10 or 01), found 0x01"},
        {stream_of(3, 16, "3F 34 2F C2 AA C0 00"), BODY + 3,
         "expected at most 2 literal bytes before the record ends, found a literal of 3"},
        {stream_of(3, 16, "3F 35 2F C2 AA C0 00 00"), BODY + 3,
         "expected at most 2 bytes to end the line, found a literal of 3"},
        {stream_of(3, 16, "3F 33 2F 82 FF 00"), BODY + 3, "expected at most 2 bytes to end the line, found a run of 3"},
        {stream_of(3, 16, "3F 33 2F 41 00 00"), BODY + 3,
         "expected at most 2 bytes to end the line, found a zero run of 2 and the byte after it"},
        {stream_of(3, 16, "3F 33 2F 80 FF 00"), BODY + 3,
         "expected a run of at least 2 bytes, found the code 0x80 for 1"},
        {stream_of(3, 16, "3F 33 2F 81 00 00"), BODY + 4,
         "expected a non-zero byte to run (zeros have a code of their own), found 0x00"},
        {stream_of(3, 16, "3F 33 2F C0 AA 00"), BODY + 5,
         "expected a line of 2 bytes, found the end of the record after 1"},
        {stream_of(3, 16, "3F 35 2F 81 FF C0 00 00"), BODY + 5,
         "expected the end of the record after the line's 2 bytes, found the code 0xC0"},
        {stream_of(3, 16, "3F 30 32 2F C1 AA C0 00"), BODY + 1,
         "expected a record's length without leading zeros, found \"02\""},
        {stream_of(3, 16, "3F 36 2F C1 AA C0 00"), BODY + 1, "expected a record's length from 1 to 5, found 6"},
        {stream_of(3, 16, "3F 34 3A C1 AA C0 00"), BODY + 2,
         "expected the end of the length text (\"/\"), found 0x3A ':'"},
        // Count bytes and the shape of the picture.
        {stream_of(3, 16, "3F 34 2F C1 AA C0 3F"), BODY + 6, "expected a count byte from 0 to 62, found 0x3F '?'"},
        {stream_of(3, 16, "3F 34 2F C1 AA C0 00 78"), BODY + 7,
         "expected a record's length text or the closing sequences, found 0x78 'x'"},
        {replaced(alternating,
                  "\x3E"
                  "3/\x81\xFF",
                  "\x3E"
                  "3/\x81\xFE"),
         BODY + 1 + 6, "expected the last record again after the count 62, found a record of another map"},
        {stream_of(63, 16, "3F 33 2F 81 FF 3E"), BODY + 1 + 6,
         "expected the last record again after the count 62, found 0x1B"},
        {stream_of(4, 16, TEN_BY_THREE), BODY + 18,
         "expected 4 lines (the header's height), found the closing sequences after 3"},
        {stream_of(2, 16, TEN_BY_THREE), BODY + 12,
         "expected the closing sequences after 2 lines (the header's height), found a record drawing line 3"},
        {stream_of(2, 16, "3F 33 2F 81 FF 05"), BODY + 5,
         "expected the closing sequences after 2 lines (the header's height), found a count byte drawing line 6"},
        // Closing sequences and what follows them.
        {replaced(good, "\033t", "\033T"), BODY + 21, "expected closing sequence 2 of 2 (ESC \"t\"), found 0x54 'T'"},
        {good + "\n", good.size(), "expected the end of the stream after the closing sequences, found 0x0A"},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(to_hex(from_text(c.stream)));
        const decoded result = decode(c.stream);
        ASSERT_FALSE(result.ok);
        EXPECT_EQ(result.failure.offset, c.offset);
        EXPECT_STREQ(result.failure.what.data(), c.what);
    }
}

// What graster writes when its input fails part way: whole and well formed,
// but short of the header's height. Only such a stream is marked so.
TEST(stream_decoder, a_stream_short_of_its_height_is_told_apart) {
    const decoded short_one = decode(stream_of(4, 16, TEN_BY_THREE));
    EXPECT_FALSE(short_one.ok);
    EXPECT_TRUE(short_one.failure.ends_short);
    EXPECT_EQ(short_one.rows.size(), 3u);
    for (const std::string& other : {stream_of(4, 16, TEN_BY_THREE) + "x", stream_of(3, 16, TEN_BY_THREE) + "x",
                                     stream_of(4, 16, "3F 34 2F C1 AA C0 3F")}) {
        const decoded result = decode(other);
        EXPECT_FALSE(result.ok);
        EXPECT_FALSE(result.failure.ends_short);
    }
}

// A stream cut anywhere is caught where it ends, whatever was cut.
TEST(stream_decoder, a_stream_that_ends_early_is_caught_at_its_end) {
    for (const std::string& stream : {stream_of(3, 16, TEN_BY_THREE), stream_of(70, 16, ALTERNATING)}) {
        for (std::size_t length = 0; length < stream.size(); ++length) {
            SCOPED_TRACE(length);
            const decoded result = decode(stream.substr(0, length));
            ASSERT_FALSE(result.ok);
            EXPECT_EQ(result.failure.offset, length);
            EXPECT_NE(std::string(result.failure.what.data()).find("found the end of the"), std::string::npos)
                << result.failure.what.data();
        }
    }
}

// Every byte of a stream replaced by every value: a good stream or a fault
// inside the stream, never a row of the wrong size or more rows than the
// header's height (the sanitizer build checks the memory side).
TEST(stream_decoder, any_changed_byte_is_read_safely) {
    const std::string good = stream_of(64, 24, "3F 33 2F 82 99 00 33 2F 41 00 3E 33 2F 41 00 00");
    for (std::size_t i = 0; i < good.size(); ++i) {
        for (int value = 0; value < 256; ++value) {
            std::string stream = good;
            stream[i] = static_cast<char>(value);
            const decoded result = decode(stream);
            if (result.ok) {
                ASSERT_EQ(static_cast<std::int64_t>(result.rows.size()), result.summary.height);
                for (const bytes& row : result.rows) {
                    ASSERT_EQ(static_cast<std::int32_t>(row.size() * 8), result.summary.raster_width);
                }
            } else {
                ASSERT_LE(result.failure.offset, stream.size());
                ASSERT_LE(result.rows.size(), 64u);
            }
        }
    }
}
