#include "line_encoder.h"

#include <gtest/gtest.h>

#include <random>

#include "test_support.h"

namespace {

bytes encode(const bytes& line) {
    std::array<std::uint8_t, ENCODED_CAPACITY> out{};
    const std::size_t n = encode_line(line, out);
    return bytes(out.begin(), out.begin() + static_cast<long>(n));
}

bytes counting(int from, int to) {
    bytes line;
    for (int v = from; v <= to; ++v) {
        line.push_back(static_cast<std::uint8_t>(v));
    }
    return line;
}

std::string hex_of_counting(int from, int to) {
    return to_hex(counting(from, to));
}

} // namespace

TEST(line_encoder, worked_examples) {
    struct line_case {
        const char* line;
        const char* coded;
    };
    constexpr line_case LINE_CASES[] = {
        {"", ""},
        {"00", "C0 00"},
        {"00 00", "40 00"},
        {"01 01", "81 01"},
        {"AA C0", "C1 AA C0"},
        {"99 99 99", "82 99"},
        {"03 00 00", "C0 03 40 00"},
        {"05 00 00 00 00 00 00 00 00 00", "C0 05 47 00"},
        {"00 00 09", "40 00 C0 09"},
        {"00 00 00 09 09", "42 09 C0 09"},
        {"01 02 00 00 00 03 04", "C1 01 02 42 03 C0 04"},
    };
    for (const auto& c : LINE_CASES) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(to_hex(encode(from_hex(c.line))), c.coded);
    }
}

TEST(line_encoder, limits_at_64_bytes) {
    // A literal holds at most 64 bytes, and the 64th is taken even when it
    // begins a pair.
    EXPECT_EQ(to_hex(encode(counting(1, 64))), "FF " + hex_of_counting(1, 64));
    EXPECT_EQ(to_hex(encode(counting(1, 65))), "FF " + hex_of_counting(1, 64) + " C0 41");
    bytes pair_after_63 = counting(1, 63);
    pair_after_63.insert(pair_after_63.end(), {9, 9});
    EXPECT_EQ(to_hex(encode(pair_after_63)), "FF " + hex_of_counting(1, 63) + " 09 C0 09");

    // Runs and zero runs are cut at 64 too.
    EXPECT_EQ(to_hex(encode(bytes(70, 0x07))), "BF 07 85 07");
    EXPECT_EQ(to_hex(encode(bytes(65, 0x00))), "7E 00 C0 00");
    EXPECT_EQ(to_hex(encode(bytes(66, 0x00))), "7F 00 C0 00");
    EXPECT_EQ(to_hex(encode(bytes(100, 0x00))), "7F 00 61 00");
}

// Every length the terminal's rows can have, in the shapes that exercise each
// code: decoding gives the line back and the coding stays within 2n bytes.
TEST(line_encoder, round_trip_for_every_length) {
    std::mt19937 random(1056);
    for (std::size_t n = 0; n <= ROW_CAPACITY; ++n) {
        std::vector<bytes> lines = {bytes(n, 0x00), bytes(n, 0xFF), bytes(n), bytes(n), bytes(n), bytes(n)};
        for (std::size_t i = 0; i < n; ++i) {
            lines[2][i] = static_cast<std::uint8_t>(i % 2 == 0 ? 0x55 : 0x00);
            lines[3][i] = static_cast<std::uint8_t>(random());
            // Sparse: mostly zero with short runs, the common difference map.
            lines[4][i] = random() % 5 == 0 ? static_cast<std::uint8_t>(random() % 3) : 0;
            lines[5][i] = static_cast<std::uint8_t>((i / 3) % 2 == 0 ? 0x00 : 0x81);
        }
        for (const auto& line : lines) {
            SCOPED_TRACE(to_hex(line));
            const bytes coded = encode(line);
            EXPECT_LE(coded.size(), 2 * n);
            EXPECT_EQ(decode_line(coded, n), line);
        }
    }
}
