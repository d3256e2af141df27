// SPDX-License-Identifier: MIT
#include "line/output.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "test_support.h"

// Padded records of every length a line record has, between single bytes,
// well past the output buffer several times: the bytes that arrive are
// exactly the records', whether a record lands inside the buffer (copied in
// whole blocks, over the room at its end) or across its end, and the padding
// after each record never shows.
TEST(output, padded_records_arrive_exactly_across_buffer_ends) {
    std::FILE* sink = std::tmpfile();
    ASSERT_NE(sink, nullptr);
    byte_sink* out = output_open(sink);
    std::mt19937 random(16);
    bytes expected;
    bytes record(300 + SINK_PADDING);
    while (expected.size() < 300000) {
        const std::size_t length = 1 + random() % 300;
        for (auto& b : record) {
            b = static_cast<std::uint8_t>(random());
        }
        sink_padded_bytes(out, std::span(record.data(), length));
        expected.insert(expected.end(), record.begin(), record.begin() + static_cast<long>(length));
        const auto separator = static_cast<std::uint8_t>(random());
        sink_byte(out, separator);
        expected.push_back(separator);
    }
    ASSERT_TRUE(output_flush());
    std::rewind(sink);
    bytes written(expected.size() + 1);
    EXPECT_EQ(std::fread(written.data(), 1, written.size(), sink), expected.size());
    written.resize(expected.size());
    EXPECT_TRUE(written == expected);
    std::fclose(sink);
    output_open(stdout);
}
