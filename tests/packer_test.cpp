// SPDX-License-Identifier: MIT
#include "stream/packer.h"

#include <gtest/gtest.h>

#include <array>

#include "test_support.h"

namespace {

bytes pack(const bytes& pixels, std::size_t row_size) {
    std::array<std::uint8_t, 8> row;
    row.fill(0xEE);
    packer_set_target(row.data());
    for (const std::uint8_t pixel : pixels) {
        packer_put_bit(pixel);
    }
    return bytes(row.begin(), row.begin() + static_cast<long>(row_size));
}

} // namespace

TEST(packer, first_pixel_in_the_high_bit_and_pad_bits_white) {
    EXPECT_EQ(to_hex(pack({1, 0, 1, 0, 1, 0, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0}, 2)), "AA C0");
    EXPECT_EQ(to_hex(pack({1, 1, 1, 1, 1, 1, 1, 1}, 2)), "FF EE"); // one byte stored, the next untouched
    EXPECT_EQ(to_hex(pack({0, 0, 0, 0, 0, 0, 0, 1}, 1)), "01");
}

TEST(packer, values_other_than_one_are_white) {
    EXPECT_EQ(to_hex(pack({2, 0xFF, 1, 0x80, 0, 3, 1, 7}, 1)), "22");
}

TEST(packer, each_target_starts_at_its_first_byte) {
    std::array<std::uint8_t, 2> first{};
    std::array<std::uint8_t, 2> second{};
    packer_set_target(first.data());
    for (int i = 0; i < 8; ++i) {
        packer_put_bit(1);
    }
    packer_set_target(second.data());
    for (int i = 0; i < 8; ++i) {
        packer_put_bit(static_cast<std::uint8_t>(i % 2));
    }
    EXPECT_EQ(to_hex(bytes(first.begin(), first.end())), "FF 00");
    EXPECT_EQ(to_hex(bytes(second.begin(), second.end())), "55 00");
}
