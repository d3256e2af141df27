// SPDX-License-Identifier: MIT
#include "picture_reading.h"

#include <gtest/gtest.h>

#include "test_support.h"

// Wraps bytes in a memory stream named "test picture"; the stream reads the vector in place, so
// the vector must outlive it.
stream open_bytes(const bytes& data) {
    // An empty vector's data() may be null, which memcpy must never see.
    static const std::uint8_t NOTHING = 0;
    const std::uint8_t* start = data.empty() ? &NOTHING : data.data();
    return stream(input_open_memory(std::span(start, data.size()), "test picture"));
}

// Sniffs the format, opens a reader and reads rows until one fails; samples then hold every row
// read before the failure, and an open failure returns with only the error set.
read_result read_picture(const bytes& data, const picture_options& options) {
    read_result result;
    stream file = open_bytes(data);
    picture_reader* reader = nullptr;
    if (!picture_open(file.get(), picture_sniff(file.get()), options, &reader, &result.info, &result.error)) {
        return result;
    }
    // A row holds width * channels samples.
    const auto row_size = static_cast<std::size_t>(result.info.width) * static_cast<std::size_t>(result.info.channels);
    std::vector<std::uint16_t> row(row_size);
    for (std::int32_t y = 0; y < result.info.height; ++y) {
        if (!picture_read_row(reader, row, &result.error)) {
            break;
        }
        result.samples.insert(result.samples.end(), row.begin(), row.end());
    }
    picture_close(reader);
    return result;
}

// Feeds the reader every prefix of a good picture and every byte flipped three ways, requiring
// each error to be one printable line and nothing written to standard error.
void sweep(const bytes& good, const picture_options& options, const char* name, int tail) {
    SCOPED_TRACE(name);
    testing::internal::CaptureStderr();
    int cut_failures = 0;
    // Prefixes run from empty to one byte short of the whole.
    for (std::size_t size = 0; size < good.size(); ++size) {
        const read_result r =
            read_picture(bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size)), options);
        if (!r.error.empty()) {
            ++cut_failures;
            ASSERT_TRUE(is_one_printable_line(r.error)) << r.error;
        }
    }
    for (std::size_t i = 0; i < good.size(); ++i) {
        // Flips all bits, then only the lowest, then only the highest.
        for (const unsigned int flip : {0xFFu, 0x01u, 0x80u}) {
            bytes bad = good;
            bad[i] = static_cast<std::uint8_t>(bad[i] ^ flip);
            const read_result r = read_picture(bad, options);
            if (!r.error.empty()) {
                ASSERT_TRUE(is_one_printable_line(r.error)) << r.error;
            }
        }
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Only cuts in the last few bytes (the end marker) may leave every row readable.
    EXPECT_GE(cut_failures, static_cast<int>(good.size()) - tail);
}
