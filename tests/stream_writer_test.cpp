// SPDX-License-Identifier: MIT
#include "stream/stream_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "line/output.h"
#include "test_support.h"

namespace {

// A run of rows that share one record: the record's coded length and the
// rows (the first sends it, the rest repeat it).
struct run_of_rows {
    std::size_t coded_length;
    std::int32_t rows;
};

// Writes a stream of the runs, each record's coding the byte 0xA5 repeated,
// and returns its bytes.
std::string written_stream(std::int32_t height, std::int32_t raster_width, const std::vector<run_of_rows>& runs) {
    std::FILE* sink = std::tmpfile();
    EXPECT_NE(sink, nullptr);
    output_open(sink);
    stream_writer writer;
    stream_start(&writer, height, raster_width);
    for (const run_of_rows& run : runs) {
        const auto coding = stream_coding(&writer);
        std::fill_n(coding.begin(), run.coded_length, std::uint8_t{0xA5});
        stream_record(&writer, run.coded_length);
        for (std::int32_t r = 1; r < run.rows; ++r) {
            stream_repeat(&writer);
        }
    }
    stream_finish(&writer);
    EXPECT_TRUE(output_flush());
    std::string written(static_cast<std::size_t>(std::ftell(sink)), '\0');
    std::rewind(sink);
    EXPECT_EQ(std::fread(written.data(), 1, written.size(), sink), written.size());
    std::fclose(sink);
    output_open(nullptr);
    return written;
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
