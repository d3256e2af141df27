#include "line_encoder.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

// The scans below look at eight bytes at once: lines are mostly long zero
// stretches (difference maps of text) or long literals (dithered pictures),
// and a byte at a time is where the time went. Words are loaded with memcpy,
// so alignment does not matter, and never past the end of the line.
using word = std::uint64_t;
constexpr std::size_t WORD_BYTES = sizeof(word);
constexpr word EVERY_BYTE = 0x0101010101010101U;
constexpr word LOW_SEVEN_BITS = 0x7F7F7F7F7F7F7F7FU;

word load_word(const std::uint8_t* bytes) {
    word w;
    std::memcpy(&w, bytes, WORD_BYTES);
    return w;
}

// Position in memory of the first byte of `w` that is not zero; `w` != 0.
std::size_t first_nonzero_byte(word w) {
    if constexpr (std::endian::native == std::endian::little) {
        return static_cast<std::size_t>(std::countr_zero(w)) / 8;
    } else {
        return static_cast<std::size_t>(std::countl_zero(w)) / 8;
    }
}

// The high bit of every byte of `w` that is zero, and nothing else: no carry
// crosses a byte, so the answer holds whichever end is first in memory.
word zero_bytes(word w) {
    return ~(((w & LOW_SEVEN_BITS) + LOW_SEVEN_BITS) | w | LOW_SEVEN_BITS);
}

// The first position from `p` on, below `limit`, whose byte differs from
// `v`; `limit` when there is none.
std::size_t first_other_than(std::span<const std::uint8_t> line, std::size_t p, std::size_t limit,
                             std::uint8_t v) {
    const word pattern = EVERY_BYTE * v;
    std::size_t q = p;
    for (; q + WORD_BYTES <= limit; q += WORD_BYTES) {
        const word differs = load_word(&line[q]) ^ pattern;
        if (differs != 0) {
            return q + first_nonzero_byte(differs);
        }
    }
    while (q < limit && line[q] == v) {
        ++q;
    }
    return q;
}

// How many bytes from `p` on equal line[p], at most RUN_LIMIT.
std::size_t equal_stretch(std::span<const std::uint8_t> line, std::size_t p) {
    const std::size_t limit = std::min(line.size(), p + RUN_LIMIT);
    return first_other_than(line, p + 1, limit, line[p]) - p;
}

// How many bytes a literal starting at `p` takes: it stops before a byte that
// begins a pair of equal bytes, except that the 64th byte is always taken.
std::size_t literal_stretch(std::span<const std::uint8_t> line, std::size_t p) {
    const std::size_t n = line.size();
    const std::size_t whole = std::min(n - p, RUN_LIMIT);
    // A pair can only stop the literal if it begins at one of its first 63
    // bytes and its second byte lies in the line.
    const std::size_t pair_limit = std::min(p + RUN_LIMIT - 1, n - 1);
    std::size_t i = p;
    for (; i < pair_limit && i + 1 + WORD_BYTES <= n; i += WORD_BYTES) {
        const word pairs = zero_bytes(load_word(&line[i]) ^ load_word(&line[i + 1]));
        if (pairs != 0) {
            const std::size_t first = i + first_nonzero_byte(pairs);
            return first < pair_limit ? first - p : whole;
        }
    }
    for (; i < pair_limit; ++i) {
        if (line[i] == line[i + 1]) {
            return i - p;
        }
    }
    return whole;
}

std::uint8_t code_byte(std::uint8_t kind, std::size_t count_less_one) {
    return static_cast<std::uint8_t>(kind + count_less_one);
}

} // namespace

std::size_t encode_line(std::span<const std::uint8_t> line, std::span<std::uint8_t, ENCODED_CAPACITY> out) {
    const std::size_t n = line.size();
    std::size_t p = 0;
    std::size_t k = 0;
    while (p < n) {
        const std::size_t taken = literal_stretch(line, p);
        if (taken > 0) {
            out[k++] = code_byte(CODE_LITERAL, taken - 1);
            std::memcpy(&out[k], &line[p], taken);
            k += taken;
            p += taken;
            if (p == n) {
                break;
            }
        }
        const std::uint8_t v = line[p];
        const std::size_t e = equal_stretch(line, p);
        if (e < 2) {
            // Only after a literal cut at 64 bytes: the next byte starts a
            // new literal.
            continue;
        }
        if (v != 0) {
            out[k++] = code_byte(CODE_RUN, e - 1);
            out[k++] = v;
            p += e;
        } else if (p + e >= n - 1) {
            // The stretch reaches the line's last or last-but-one byte: its
            // own last zero serves as the trailing byte, and a byte left over
            // goes out as a literal.
            out[k++] = code_byte(CODE_ZERO_RUN, e - 2);
            out[k++] = 0;
            p += e;
        } else {
            out[k++] = code_byte(CODE_ZERO_RUN, e - 1);
            out[k++] = line[p + e];
            p += e + 1;
        }
    }
    return k;
}
