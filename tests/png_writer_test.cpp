// SPDX-License-Identifier: MIT
#include "png_writer.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "picture_fixtures.h"
#include "picture_reading.h"

namespace {

// The write callback appends each chunk to the `bytes` that `user` points to and reports success
// by returning true.
bool append(std::span<const std::uint8_t> data, void* user) {
    auto* out = static_cast<bytes*>(user);
    out->insert(out->end(), data.begin(), data.end());
    return true;
}

TEST(png_writer, output_reads_back_as_the_same_black_and_white_picture) {
    for (const std::int32_t width : {1, 8, 13, 1056}) {
        SCOPED_TRACE(width);
        const std::int32_t height = 7;
        // Input rows are packed 8 pixels to a byte and rounded up, so width 13 takes 2 bytes.
        const auto row_bytes = static_cast<std::size_t>(width + 7) / 8;
        // A fixed seed makes every run draw the same rows.
        std::uint32_t state = 12345;
        bytes png;
        png_writer* writer = nullptr;
        std::string error;
        ASSERT_TRUE(png_writer_start(&writer, width, height, append, &png, &error)) << error;
        std::vector<std::uint16_t> expected;
        for (std::int32_t y = 0; y < height; ++y) {
            bytes row(row_bytes);
            for (auto& b : row) {
                b = static_cast<std::uint8_t>(fixture_random(&state));
            }
            for (std::int32_t x = 0; x < width; ++x) {
                // Pixels are taken from the most significant bit first: x = 9 reads byte 1,
                // shifted right by 7 - 1 = 6.
                const int bit = row[static_cast<std::size_t>(x / 8)] >> (7 - x % 8) & 1;
                expected.push_back(static_cast<std::uint16_t>(1 - bit)); // set bit black: sample 0
            }
            ASSERT_TRUE(png_writer_put_row(writer, row, &error)) << error;
        }
        // The output is read only after the writer is freed.
        png_writer_free(writer);
        const read_result r = read_picture(png);
        ASSERT_EQ(r.error, "");
        EXPECT_EQ(r.info.width, width);
        EXPECT_EQ(r.info.height, height);
        // Black-and-white output reads back as one channel with maxval 1.
        EXPECT_EQ(r.info.maxval, 1u);
        EXPECT_EQ(r.samples, expected);
    }
}

TEST(png_writer, to_a_file_writes_the_same_bytes) {
    const bytes row = {0xA5, 0x3C};
    bytes by_callback;
    png_writer* writer = nullptr;
    std::string error;
    ASSERT_TRUE(png_writer_start(&writer, 16, 2, append, &by_callback, &error)) << error;
    ASSERT_TRUE(png_writer_put_row(writer, row, &error) && png_writer_put_row(writer, row, &error)) << error;
    png_writer_free(writer);
    std::FILE* file = std::tmpfile(); // removed when closed
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(png_writer_start_file(&writer, 16, 2, file, &error)) << error;
    ASSERT_TRUE(png_writer_put_row(writer, row, &error) && png_writer_put_row(writer, row, &error)) << error;
    png_writer_free(writer);
    // This start must fail on height 0 without writing to the file, or the comparison below would
    // see extra bytes.
    EXPECT_FALSE(png_writer_start_file(&writer, 16, 0, file, &error));
    // The buffer holds one byte more than expected, so any extra output shows up as a size
    // mismatch.
    bytes by_file(by_callback.size() + 1);
    std::rewind(file);
    by_file.resize(std::fread(by_file.data(), 1, by_file.size(), file));
    std::fclose(file);
    EXPECT_EQ(to_hex(by_file), to_hex(by_callback));
}

TEST(png_writer, reports_failed_writes_and_empty_pictures) {
    png_writer* writer = nullptr;
    std::string error;
    const auto refuse = [](std::span<const std::uint8_t>, void*) { return false; };
    // Start already writes through the callback, so a callback that refuses makes start itself
    // fail.
    EXPECT_FALSE(png_writer_start(&writer, 8, 1, refuse, nullptr, &error));
    EXPECT_EQ(error, "writing the PNG failed");
    // A zero width is refused with its own message, not the write-failure one.
    EXPECT_FALSE(png_writer_start(&writer, 0, 1, append, nullptr, &error));
    EXPECT_EQ(error, "a picture without pixels cannot be written as PNG");
}

} // namespace
