// SPDX-License-Identifier: MIT
#include "stream/line_cost.h"

#include <algorithm>
#include <bit>

#include "stream/line_code.h"

namespace {

using word = std::uint64_t;
constexpr std::size_t WORD_BITS = 64;
using pair_marks = std::array<word, 4>;

bool bit_at(std::span<const word> bits, std::size_t i) {
    return ((bits[i / WORD_BITS] >> (i % WORD_BITS)) & 1) != 0;
}

void set_bit(std::span<word> bits, std::size_t i, bool on) {
    const word mask = word{1} << (i % WORD_BITS);
    bits[i / WORD_BITS] = on ? bits[i / WORD_BITS] | mask : bits[i / WORD_BITS] & ~mask;
}

// The marks of p to p + 63 in bits 0 to 63.
word window(const pair_marks& marks, std::size_t p) {
    const std::size_t w = p / WORD_BITS;
    const std::size_t shift = p % WORD_BITS;
    return (marks[w] >> shift) | ((marks[w + 1] << 1) << (WORD_BITS - 1 - shift));
}

std::size_t low_zeros(word w) {
    return w == 0 ? WORD_BITS : static_cast<std::size_t>(std::countr_zero(w));
}

// One code at byte p of a line of n bytes whose byte p is `first`: the line
// bytes it covers into `*advance`, its coded bytes returned.
std::size_t code_at(const pair_marks& marks, std::size_t n, std::size_t p, std::uint8_t first, std::size_t* advance) {
    const word w = window(marks, p);
    const bool paired = (w & 1) != 0;
    const line_code_step step = next_code(paired, paired ? low_zeros(~(w | 1)) : low_zeros(w), n, p, first);
    *advance = step.advance;
    return step.coded;
}

} // namespace

void line_cost_set(line_cost* cost, std::span<const std::uint8_t> line) {
    const std::size_t n = line.size();
    cost->length = n;
    cost->pairs.fill(0);
    cost->starts.fill(0);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        set_bit(cost->pairs, i, line[i] == line[i + 1]);
    }
    set_bit(cost->pairs, n, true);
    std::size_t p = 0;
    std::size_t k = 0;
    while (p < n) {
        set_bit(cost->starts, p, true);
        cost->coded[p] = static_cast<std::uint16_t>(k);
        std::size_t advance = 0;
        k += code_at(cost->pairs, n, p, line[p], &advance);
        p += advance;
    }
    set_bit(cost->starts, n, true);
    cost->coded[n] = static_cast<std::uint16_t>(k);
}

std::int32_t line_cost_change(const line_cost& cost, std::span<const std::uint8_t> line, std::size_t at,
                              std::uint8_t value) {
    const std::size_t n = cost.length;
    // Only the marks of the pairs that take in byte `at` change. When they
    // stay, so does every code: a code looks at the line's bytes only
    // through the marks, and at whether a run's first byte is zero, which a
    // byte that begins a run cannot change without changing its mark.
    const bool pair_before = at > 0 && line[at - 1] == value;
    const bool pair_after = at + 1 < n && value == line[at + 1];
    if (pair_before == (at > 0 && bit_at(cost.pairs, at - 1)) && pair_after == bit_at(cost.pairs, at)) {
        return 0;
    }
    pair_marks marks = cost.pairs;
    if (at > 0) {
        set_bit(marks, at - 1, pair_before);
    }
    if (at + 1 < n) {
        set_bit(marks, at, pair_after);
    }
    // A code depends on the bytes it covers and on at most the two after
    // them, so the codes that end before at - 2 stay: start again at the
    // last code that starts at or before at - 2.
    std::size_t p = 0;
    if (at >= 2) {
        const std::size_t limit = at - 2;
        for (std::size_t w = limit / WORD_BITS + 1; w-- > 0;) {
            word bits = cost.starts[w];
            if (w == limit / WORD_BITS) {
                const std::size_t keep = limit % WORD_BITS;
                bits &= keep == WORD_BITS - 1 ? ~word{0} : (word{1} << (keep + 1)) - 1;
            }
            if (bits != 0) {
                p = w * WORD_BITS + (WORD_BITS - 1 - static_cast<std::size_t>(std::countl_zero(bits)));
                break;
            }
        }
    }
    const std::size_t from = p;
    std::size_t k = 0;
    // A code that starts after `at` depends on bytes after it only: once the
    // new coding starts a code where the old one did, the rest is the same.
    while (p < n && !(p > at && bit_at(cost.starts, p))) {
        std::size_t advance = 0;
        k += code_at(marks, n, p, p == at ? value : line[p], &advance);
        p += advance;
    }
    p = std::min(p, n);
    const std::size_t old = static_cast<std::size_t>(cost.coded[p]) - cost.coded[from];
    return static_cast<std::int32_t>(k) - static_cast<std::int32_t>(old);
}
