// SPDX-License-Identifier: MIT
#include "stream/packer.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

// `pixels` packed into a row of `row_size` bytes that held 0xEE before.
bytes pack(const bytes& pixels, std::size_t row_size) {
    bytes row(row_size, 0xEE);
    packer_pack_row(pixels, row);
    return row;
}

// The packing by its definition, one pixel at a time.
bytes pack_one_by_one(const bytes& pixels) {
    bytes row((pixels.size() + 7) / 8, 0);
    for (std::size_t x = 0; x < pixels.size(); ++x) {
        if (pixels[x] == 1) {
            row[x / 8] = static_cast<std::uint8_t>(row[x / 8] | (0x80 >> (x % 8)));
        }
    }
    return row;
}

} // namespace

TEST(packer, first_pixel_in_the_high_bit_and_pad_bits_white) {
    EXPECT_EQ(to_hex(pack({1, 0, 1, 0, 1, 0, 1, 0, 1, 1}, 2)), "AA C0");
    EXPECT_EQ(to_hex(pack({1, 1, 1, 1, 1, 1, 1, 1}, 2)), "FF EE"); // one byte stored, the next untouched
    EXPECT_EQ(to_hex(pack({0, 0, 0, 0, 0, 0, 0, 1}, 1)), "01");
    EXPECT_EQ(to_hex(pack({1, 1, 1}, 1)), "E0");
    EXPECT_EQ(to_hex(pack({}, 1)), "EE");
}

TEST(packer, values_other_than_one_are_white) {
    EXPECT_EQ(to_hex(pack({2, 0xFF, 1, 0x80, 0, 3, 1, 7}, 1)), "22");
}

// The wide steps (sixteen and eight pixels at a time) pack exactly as one
// pixel at a time, whatever the values and the row's length.
TEST(packer, a_row_packs_as_pixel_by_pixel) {
    std::uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    for (const std::size_t count : {1, 7, 8, 9, 15, 16, 17, 24, 64, 131, 1056}) {
        SCOPED_TRACE(testing::Message() << "a row of " << count);
        bytes pixels(count);
        for (std::uint8_t& pixel : pixels) {
            const std::uint32_t pick = next() % 4;
            pixel = pick == 3 ? static_cast<std::uint8_t>(next()) : static_cast<std::uint8_t>(pick % 2);
        }
        EXPECT_EQ(to_hex(pack(pixels, (count + 7) / 8)), to_hex(pack_one_by_one(pixels)));
    }
}
