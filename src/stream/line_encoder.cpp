// SPDX-License-Identifier: MIT
#include "stream/line_encoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// One pass over the line marks every place where a byte equals the next one
// (a pair), many bytes at a time; then each step of the code is found from
// those marks with a count of zero bits: a literal runs up to the next pair,
// a run or zero run up to the next byte that does not begin one. Lines are
// mostly zero stretches between short literals (difference maps of text) or
// long literals (dithered pictures), and scanning them byte by byte for
// every step was where the time went.
//
// The pass reads a copy of the line followed by zeros, so that a wide load
// never needs to know how many bytes are left. Literals are copied a word at
// a time into a coded buffer with a word of room at its end, and the
// finished coding is copied out once.
using word = std::uint64_t;
constexpr std::size_t WORD_BYTES = sizeof(word);
constexpr std::size_t WORD_BITS = 8 * WORD_BYTES;

// One bit per byte of a line, and one more for the mark past its end.
constexpr std::size_t MARK_WORDS = (ROW_CAPACITY + 1 + WORD_BITS - 1) / WORD_BITS;
using line_marks = std::array<word, MARK_WORDS>;

// Room after the line for the widest load that starts inside it.
constexpr std::size_t LINE_PADDING = 16;
using padded_line = std::array<std::uint8_t, ROW_CAPACITY + LINE_PADDING>;
using padded_coding = std::array<std::uint8_t, ENCODED_CAPACITY + WORD_BYTES>;

word load_word(const std::uint8_t* bytes) {
    word w;
    std::memcpy(&w, bytes, WORD_BYTES);
    return w;
}

void store_word(std::uint8_t* bytes, word w) {
    std::memcpy(bytes, &w, WORD_BYTES);
}

#if defined(__SSE2__)

// Marks for line[i .. i + 15] in bits 0 to 15: sixteen comparisons and
// their bits in three instructions.
word pairs_at(const std::uint8_t* line, std::size_t i) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + i));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + i + 1));
    return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(here, next)));
}
constexpr std::size_t MARK_STEP = 16;

#else

constexpr word LOW_SEVEN_BITS = 0x7F7F7F7F7F7F7F7FU;
// Multiplying the low bits of eight bytes by this gathers them, in memory
// order on a little-endian machine, into the top byte: every partial product
// lands on a bit of its own, so nothing carries.
constexpr word GATHER_LOW_BITS = 0x0102040810204080U;

// Marks for line[i .. i + 7] in bits 0 to 7, a word at a time.
word pairs_at(const std::uint8_t* line, std::size_t i) {
    if constexpr (std::endian::native == std::endian::little) {
        const word w = load_word(line + i) ^ load_word(line + i + 1);
        // The high bit of every byte of w that is zero, and nothing else:
        // no carry crosses a byte.
        const word equal = ~(((w & LOW_SEVEN_BITS) + LOW_SEVEN_BITS) | w | LOW_SEVEN_BITS);
        return ((equal >> 7) * GATHER_LOW_BITS) >> (WORD_BITS - 8);
    } else {
        word bits = 0;
        for (std::size_t j = 0; j < WORD_BYTES; ++j) {
            bits |= word{line[i + j] == line[i + j + 1]} << j;
        }
        return bits;
    }
}
constexpr std::size_t MARK_STEP = WORD_BYTES;

#endif

// Bit i is set where line[i] == line[i + 1] and i + 1 < n; bit n is set as
// well, so that a search for a pair always ends. `line` is followed by
// LINE_PADDING readable bytes.
line_marks mark_pairs(const std::uint8_t* line, std::size_t n) {
    line_marks pairs{};
    for (std::size_t w = 0; w * WORD_BITS < n; ++w) {
        word bits = 0;
        for (std::size_t shift = 0; shift < WORD_BITS && w * WORD_BITS + shift < n; shift += MARK_STEP) {
            bits |= pairs_at(line, w * WORD_BITS + shift) << shift;
        }
        pairs[w] = bits;
    }
    // The marks from the last byte on compared bytes past the line.
    const std::size_t last = n - 1;
    pairs[last / WORD_BITS] &= (word{1} << (last % WORD_BITS)) - 1;
    for (std::size_t w = last / WORD_BITS + 1; w < MARK_WORDS; ++w) {
        pairs[w] = 0;
    }
    pairs[n / WORD_BITS] |= word{1} << (n % WORD_BITS);
    return pairs;
}

bool is_marked(const line_marks& marks, std::size_t p) {
    return ((marks[p / WORD_BITS] >> (p % WORD_BITS)) & 1) != 0;
}

// The first position from `p` on whose bit in `marks` equals `set`; there
// must be one.
std::size_t next_mark(const line_marks& marks, std::size_t p, bool set) {
    const word flip = set ? 0 : ~word{0};
    std::size_t w = p / WORD_BITS;
    word bits = (marks[w] ^ flip) >> (p % WORD_BITS);
    if (bits != 0) {
        return p + static_cast<std::size_t>(std::countr_zero(bits));
    }
    do {
        ++w;
        bits = marks[w] ^ flip;
    } while (bits == 0);
    return w * WORD_BITS + static_cast<std::size_t>(std::countr_zero(bits));
}

std::uint8_t code_byte(std::uint8_t kind, std::size_t count_less_one) {
    return static_cast<std::uint8_t>(kind + count_less_one);
}

} // namespace

std::size_t encode_line(std::span<const std::uint8_t> line, std::span<std::uint8_t, ENCODED_CAPACITY> out) {
    const std::size_t n = line.size();
    if (n == 0) {
        return 0;
    }
    padded_line padded;
    std::memcpy(padded.data(), line.data(), n);
    std::memset(&padded[n], 0, LINE_PADDING);
    const std::uint8_t* b = padded.data();
    const line_marks pairs = mark_pairs(b, n);
    padded_coding coded;
    std::uint8_t* o = coded.data();

    std::size_t p = 0;
    std::size_t k = 0;
    while (p < n) {
        // A literal stops before the first pair that begins in its first 63
        // bytes; the 64th byte is always taken.
        if (!is_marked(pairs, p)) {
            const std::size_t pair = next_mark(pairs, p + 1, true);
            const std::size_t taken = pair < p + RUN_LIMIT - 1 ? pair - p : std::min(n - p, RUN_LIMIT);
            o[k++] = code_byte(CODE_LITERAL, taken - 1);
            for (std::size_t i = 0; i < taken; i += WORD_BYTES) {
                store_word(o + k + i, load_word(b + p + i));
            }
            k += taken;
            p += taken;
            // A literal ends before a pair, at the line's end, or cut at 64
            // bytes; only after a cut may the next byte start a literal.
            if (p == n || !is_marked(pairs, p)) {
                continue;
            }
        }
        // A pair begins at p: the stretch of equal bytes runs to the first
        // byte after p that does not begin one.
        const std::size_t e = std::min(next_mark(pairs, p + 1, false) - p + 1, RUN_LIMIT);
        const std::uint8_t v = b[p];
        if (v != 0) {
            o[k++] = code_byte(CODE_RUN, e - 1);
            o[k++] = v;
            p += e;
        } else if (p + e >= n - 1) {
            // The stretch reaches the line's last or last-but-one byte: its
            // own last zero serves as the trailing byte, and a byte left over
            // goes out as a literal.
            o[k++] = code_byte(CODE_ZERO_RUN, e - 2);
            o[k++] = 0;
            p += e;
        } else {
            o[k++] = code_byte(CODE_ZERO_RUN, e - 1);
            o[k++] = b[p + e];
            p += e + 1;
        }
    }
    std::memcpy(out.data(), o, k);
    return k;
}
