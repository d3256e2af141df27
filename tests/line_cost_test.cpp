// SPDX-License-Identifier: MIT
// What a line costs in the line code (stream/line_cost.h), as the wire
// dither prices its changes: its lengths and changes against the encoder's.
#include "stream/line_cost.h"

#include <gtest/gtest.h>

#include <array>
#include <random>

#include "stream/line_encoder.h"
#include "test_support.h"

namespace {

// Lines of the kinds difference maps are: noise, zero stretches with a few
// bytes, runs broken here and there, and few values.
bytes line_of_kind(int kind, std::size_t length, std::mt19937& random) {
    bytes line(length);
    for (std::uint8_t& b : line) {
        const auto r = static_cast<std::uint32_t>(random());
        switch (kind) {
        case 0:
            b = static_cast<std::uint8_t>(r);
            break;
        case 1:
            b = r % 5 == 0 ? static_cast<std::uint8_t>(r >> 8) : 0;
            break;
        case 2:
            b = r % 9 == 0 ? static_cast<std::uint8_t>(r >> 8 & 3) : 0x55;
            break;
        default:
            b = static_cast<std::uint8_t>((r >> 8) % 3);
            break;
        }
    }
    return line;
}

std::size_t coded_length(const bytes& line) {
    std::array<std::uint8_t, ENCODED_CAPACITY> out{};
    return encode_line(line, out);
}

} // namespace

TEST(line_cost, lengths_and_changes_agree_with_the_encoder) {
    std::mt19937 random(17);
    for (int kind = 0; kind < 4; ++kind) {
        for (const std::size_t length : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{63},
                                         std::size_t{64}, std::size_t{65}, std::size_t{100}, ROW_CAPACITY}) {
            for (int trial = 0; trial < 40; ++trial) {
                const bytes line = line_of_kind(kind, length, random);
                line_cost cost;
                line_cost_set(&cost, line);
                const std::size_t whole = coded_length(line);
                ASSERT_EQ(line_cost_length(cost), whole) << to_hex(line);
                for (int change = 0; change < 8; ++change) {
                    const std::size_t at = random() % length;
                    // A new value, or one that joins the byte beside it.
                    const auto value = static_cast<std::uint8_t>(
                        change % 2 == 0 ? random() : line[(at + 1) % length] ^ (change % 4 == 1 ? 0 : 1));
                    bytes changed = line;
                    changed[at] = value;
                    ASSERT_EQ(line_cost_change(cost, line, at, value),
                              static_cast<std::int32_t>(coded_length(changed)) - static_cast<std::int32_t>(whole))
                        << to_hex(line) << " at " << at;
                }
            }
        }
    }
}
