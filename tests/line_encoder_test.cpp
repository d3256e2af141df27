// SPDX-License-Identifier: MIT
#include "stream/line_encoder.h"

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

// The code, one byte at a time and nothing clever: the encoder scans several
// bytes at once and must choose exactly the same codes.
bytes encode_bytewise(const bytes& line) {
    const std::size_t n = line.size();
    bytes out;
    std::size_t p = 0;
    while (p < n) {
        std::size_t k = 0;
        while (k < 64 && p + k < n) {
            const std::size_t i = p + k;
            if (i + 1 < n && line[i + 1] == line[i] && k < 63) {
                break;
            }
            ++k;
        }
        if (k > 0) {
            out.push_back(static_cast<std::uint8_t>(0xC0 + k - 1));
            out.insert(out.end(), line.begin() + static_cast<long>(p), line.begin() + static_cast<long>(p + k));
            p += k;
            if (p == n) {
                break;
            }
        }
        const std::uint8_t v = line[p];
        std::size_t e = 1;
        while (e < 64 && p + e < n && line[p + e] == v) {
            ++e;
        }
        if (e < 2) {
            continue;
        }
        if (v != 0) {
            out.insert(out.end(), {static_cast<std::uint8_t>(0x80 + e - 1), v});
            p += e;
        } else if (p + e >= n - 1) {
            out.insert(out.end(), {static_cast<std::uint8_t>(0x40 + e - 2), 0});
            p += e;
        } else {
            out.insert(out.end(), {static_cast<std::uint8_t>(0x40 + e - 1), line[p + e]});
            p += e + 1;
        }
    }
    return out;
}

// The padding contract of the in-place coders: the line at the start of
// exactly LINE_SPAN bytes and the coding at the start of exactly CODING_SPAN
// (separate allocations, so that the sanitizers catch a step past either),
// `line` first and the rest of the span taken from `padding`, repeated.
// Both coders must give the same codes; returns them.
std::string encode_in_place_both(const bytes& window, std::size_t n) {
    bytes line(LINE_SPAN);
    for (std::size_t i = 0; i < LINE_SPAN; ++i) {
        line[i] = i < window.size() ? window[i] : window[n + (i - n) % (window.size() - n)];
    }
    std::string codings[2];
    for (int portable = 0; portable < 2; ++portable) {
        bytes out(CODING_SPAN, 0xEE);
        const auto line_span = std::span<const std::uint8_t, LINE_SPAN>(line.data(), LINE_SPAN);
        const auto out_span = std::span<std::uint8_t, CODING_SPAN>(out.data(), CODING_SPAN);
        const std::size_t coded = portable != 0 ? encode_line_in_place_portable(line_span, n, out_span)
                                                : encode_line_in_place(line_span, n, out_span);
        codings[portable] = to_hex(bytes(out.begin(), out.begin() + static_cast<long>(coded)));
    }
    EXPECT_EQ(codings[0], codings[1]);
    return codings[0];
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
        EXPECT_EQ(read_back_line(from_hex(c.coded), from_hex(c.line).size()), from_hex(c.line));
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
// The decoder is graster-decode's own; the worked examples pin it to fixed
// hex in both directions, so a misreading shared by both sides still shows.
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
            EXPECT_EQ(read_back_line(coded, n), line);
        }
    }
}

// Stretches of every length from 1 to 70 (across the 8-byte steps of the
// scans and the 64-byte limit), zero and not, placed at every offset of lines
// of every length, and lines read through a window so that a scan that looks
// past the end would see bytes that change its answer.
TEST(line_encoder, same_codes_as_the_bytewise_rules) {
    std::mt19937 random(132);
    const auto check = [](const bytes& window, std::size_t n) {
        const bytes line(window.begin(), window.begin() + static_cast<long>(n));
        const std::string expected = to_hex(encode_bytewise(line));
        std::array<std::uint8_t, ENCODED_CAPACITY> out{};
        const std::size_t coded = encode_line(std::span(window.data(), n), out);
        ASSERT_EQ(to_hex(bytes(out.begin(), out.begin() + static_cast<long>(coded))), expected) << to_hex(line);
        // The in-place coders, SSE2 where built and portable, with the
        // window's bytes past the line standing in the padding.
        EXPECT_EQ(encode_in_place_both(window, n), expected) << to_hex(line);
    };
    for (std::size_t n = 0; n <= ROW_CAPACITY; ++n) {
        for (std::size_t length = 1; length <= 70; ++length) {
            for (const std::uint8_t v : std::array<std::uint8_t, 2>{0x00, 0x5A}) {
                const std::size_t start = random() % (n + 1);
                // Neighbours that never pair, then the stretch, then the same
                // value past the end of the line.
                bytes window(n + 16);
                for (std::size_t i = 0; i < window.size(); ++i) {
                    window[i] = static_cast<std::uint8_t>(i + 1);
                }
                for (std::size_t i = start; i < std::min(start + length, n); ++i) {
                    window[i] = v;
                }
                std::fill(window.begin() + static_cast<long>(n), window.end(), v);
                check(window, n);
            }
        }
        for (int trial = 0; trial < 40; ++trial) {
            // Few distinct values, so that pairs and runs of every length turn up.
            bytes window(n + 16);
            const unsigned values = 2 + static_cast<unsigned>(trial % 4);
            for (auto& b : window) {
                b = static_cast<std::uint8_t>(random() % values == 0 ? 0 : 0x10 + random() % values);
            }
            check(window, n);
        }
    }
}

// Whatever stands past the line in its span leaves the coding alone: the
// padding that would extend the line's last stretch (a run into a longer
// one, a literal into a pair), the opposite, and noise, for lines that end
// in each kind of code at every length.
TEST(line_encoder, in_place_padding_never_changes_the_coding) {
    std::mt19937 random(160);
    for (std::size_t n = 1; n <= ROW_CAPACITY; ++n) {
        bytes ends_in_run(n, 0x00);
        bytes ends_in_literal(n);
        bytes ends_in_zeros(n, 0x00);
        for (std::size_t i = 0; i < n; ++i) {
            ends_in_run[i] = static_cast<std::uint8_t>(i < n / 2 ? i + 1 : 0x33);
            ends_in_literal[i] = static_cast<std::uint8_t>(i + 1);
            ends_in_zeros[i] = static_cast<std::uint8_t>(i < n / 3 ? 0x77 : 0x00);
        }
        for (const bytes& line : {ends_in_run, ends_in_literal, ends_in_zeros}) {
            const std::string expected = to_hex(encode_bytewise(line));
            bytes noise(LINE_SPAN - n);
            for (auto& b : noise) {
                b = static_cast<std::uint8_t>(random());
            }
            for (const bytes& padding :
                 {bytes{line.back()}, bytes{static_cast<std::uint8_t>(line.back() + 1)}, bytes{0x00}, noise}) {
                bytes window = line;
                window.insert(window.end(), padding.begin(), padding.end());
                SCOPED_TRACE(to_hex(window));
                EXPECT_EQ(encode_in_place_both(window, n), expected);
            }
        }
    }
    // An empty line codes to nothing, whatever the span holds.
    EXPECT_EQ(encode_in_place_both(bytes(LINE_SPAN, 0x41), 0), "");
}
