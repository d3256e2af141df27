// SPDX-License-Identifier: MIT
#include "stream/packer.h"

#include <gtest/gtest.h>

#include <array>

#include "test_support.h"

namespace {

// A packer as a conversion starts it, with no pixel of an earlier test's
// half-filled byte left in it, storing into `target`.
void start_packer(std::uint8_t* target) {
    packer_start();
    packer_set_target(target);
}

bytes pack(const bytes& pixels, std::size_t row_size) {
    std::array<std::uint8_t, 8> row;
    row.fill(0xEE);
    start_packer(row.data());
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
    start_packer(first.data());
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

// A row fed at once packs exactly as its pixels fed one by one, whatever
// their values and wherever in a byte the row starts.
TEST(packer, a_row_at_once_packs_as_pixel_by_pixel) {
    std::uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    for (const std::size_t lead : {0, 3, 7}) {
        for (const std::size_t count : {0, 1, 7, 8, 9, 64, 131}) {
            SCOPED_TRACE(testing::Message() << lead << " pixels before a row of " << count);
            bytes pixels(lead + count);
            for (std::uint8_t& pixel : pixels) {
                const std::uint32_t pick = next() % 4;
                pixel = pick == 3 ? static_cast<std::uint8_t>(next()) : static_cast<std::uint8_t>(pick % 2);
            }
            pixels.resize(pixels.size() + (8 - pixels.size() % 8) % 8, 0); // whole bytes
            std::array<std::uint8_t, 32> one_by_one{};
            std::array<std::uint8_t, 32> at_once{};
            start_packer(one_by_one.data());
            for (const std::uint8_t pixel : pixels) {
                packer_put_bit(pixel);
            }
            packer_set_target(at_once.data());
            for (std::size_t x = 0; x < lead; ++x) {
                packer_put_bit(pixels[x]);
            }
            packer_put_pixels(std::span(pixels).subspan(lead, count));
            for (std::size_t x = lead + count; x < pixels.size(); ++x) {
                packer_put_bit(pixels[x]);
            }
            EXPECT_EQ(to_hex(bytes(at_once.begin(), at_once.end())),
                      to_hex(bytes(one_by_one.begin(), one_by_one.end())));
        }
    }
}
