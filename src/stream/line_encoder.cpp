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
// (a pair), many bytes at a time; then each code is read off a 64-bit window
// of those marks that starts at the code, with one count of zero bits: a
// literal runs up to the next pair, a run or zero run up to the next byte
// that does not begin one. No code is longer than 64 bytes, so the window
// always holds the answer. Lines are mostly zero stretches between short
// literals (difference maps of text) or long literals (dithered pictures),
// and scanning them byte by byte for every code was where the time went.
using word = std::uint64_t;
constexpr std::size_t WORD_BYTES = sizeof(word);
constexpr std::size_t WORD_BITS = 8 * WORD_BYTES;

// One bit per byte of a line and one for the mark past its end, and a word
// of zeros after them for the window that starts in the last one.
constexpr std::size_t LINE_MARK_WORDS = (ROW_CAPACITY + 1 + WORD_BITS - 1) / WORD_BITS;
constexpr std::size_t MARK_WORDS = LINE_MARK_WORDS + 1;
using line_marks = std::array<word, MARK_WORDS>;
// The marks are taken for a fixed number of bytes whatever the line's
// length, in whole steps; the step at `MARKED_BYTES - step` reads one byte
// further.
constexpr std::size_t MARKED_BYTES = (ROW_CAPACITY + CODE_BLOCK - 1) / CODE_BLOCK * CODE_BLOCK;
static_assert(MARKED_BYTES + 1 <= LINE_SPAN && MARKED_BYTES <= LINE_MARK_WORDS * WORD_BITS);
// The short literal's block, and the long literal's.
static_assert(ROW_CAPACITY - 1 + CODE_BLOCK <= LINE_SPAN && ENCODED_CAPACITY - 1 + CODE_BLOCK <= CODING_SPAN);
static_assert(ROW_CAPACITY - (CODE_BLOCK + 1) + LONG_LITERAL_BLOCK <= LINE_SPAN);
static_assert(ENCODED_CAPACITY - (CODE_BLOCK + 1) + LONG_LITERAL_BLOCK <= CODING_SPAN);

word load_word(const std::uint8_t* bytes) {
    word w;
    std::memcpy(&w, bytes, WORD_BYTES);
    return w;
}

constexpr word LOW_SEVEN_BITS = 0x7F7F7F7F7F7F7F7FU;
// Multiplying the low bits of eight bytes by this gathers them, in memory
// order on a little-endian machine, into the top byte: every partial product
// lands on a bit of its own, so nothing carries.
constexpr word GATHER_LOW_BITS = 0x0102040810204080U;

// Marks for line[i .. i + 7] in bits 0 to 7, a word at a time.
word pairs_at_portable(const std::uint8_t* line, std::size_t i) {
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

struct portable_pairs {
    static constexpr std::size_t STEP = WORD_BYTES;
    static word at(const std::uint8_t* line, std::size_t i) {
        return pairs_at_portable(line, i);
    }
};

#if defined(__SSE2__)
// Marks for line[i .. i + 15] in bits 0 to 15: sixteen comparisons and
// their bits in three instructions.
struct sse2_pairs {
    static constexpr std::size_t STEP = 16;
    static word at(const std::uint8_t* line, std::size_t i) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + i));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + i + 1));
        return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(here, next)));
    }
};
using fast_pairs = sse2_pairs;
#else
using fast_pairs = portable_pairs;
#endif

// Bit i is set where line[i] == line[i + 1] and i + 1 < n; bit n is set as
// well, so that a search for a pair always ends. `line` has LINE_SPAN
// readable bytes.
template <class PAIRS>
line_marks mark_pairs(const std::uint8_t* line, std::size_t n) {
    line_marks marks{};
    for (std::size_t i = 0; i < MARKED_BYTES; i += PAIRS::STEP) {
        marks[i / WORD_BITS] |= PAIRS::at(line, i) << (i % WORD_BITS);
    }
    // The marks from the last byte on compared bytes past the line.
    const std::size_t last = n - 1;
    marks[last / WORD_BITS] &= (word{1} << (last % WORD_BITS)) - 1;
    for (std::size_t w = last / WORD_BITS + 1; w < LINE_MARK_WORDS; ++w) {
        marks[w] = 0;
    }
    marks[n / WORD_BITS] |= word{1} << (n % WORD_BITS);
    return marks;
}

// The marks of p to p + 63 in bits 0 to 63.
word marks_from(const line_marks& marks, std::size_t p) {
    const std::size_t w = p / WORD_BITS;
    const std::size_t shift = p % WORD_BITS;
    // Two shifts for the high part, so that none is by a whole word.
    return (marks[w] >> shift) | ((marks[w + 1] << 1) << (WORD_BITS - 1 - shift));
}

// Bits 0 to SHORT_WINDOW_BITS - 1 hold the marks of p on; those above are
// zero. One load from the byte that holds p's mark: on a little-endian
// machine the marks lie in memory in bit order. Most codes are found within
// it; a longer one looks again with marks_from.
constexpr std::size_t SHORT_WINDOW_BITS = WORD_BITS - 7;
static_assert(sizeof(line_marks) >= ROW_CAPACITY / 8 + WORD_BYTES);

word short_marks_from(const line_marks& marks, std::size_t p) {
    if constexpr (std::endian::native == std::endian::little) {
        word w;
        std::memcpy(&w, reinterpret_cast<const std::uint8_t*>(marks.data()) + p / 8, WORD_BYTES);
        return w >> (p % 8);
    } else {
        return marks_from(marks, p) & ((word{1} << SHORT_WINDOW_BITS) - 1);
    }
}

void copy_block(std::uint8_t* to, const std::uint8_t* from) {
    std::memcpy(to, from, CODE_BLOCK);
}

// Text has short literals, dithered pictures long ones: one block for the
// first, a fixed 64 bytes for the second.
void copy_literal(std::uint8_t* to, const std::uint8_t* from, std::size_t length) {
    copy_block(to, from);
    if (length > CODE_BLOCK) {
        for (std::size_t i = CODE_BLOCK; i < LONG_LITERAL_BLOCK; i += CODE_BLOCK) {
            copy_block(to + i, from + i);
        }
    }
}

// The number of zero bits below the lowest set one, for a word that has a
// set bit at 63 or below: no test for a zero word is needed.
std::size_t low_zeros(word w) {
    return static_cast<std::size_t>(std::countr_zero(w | (word{1} << (WORD_BITS - 1))));
}

template <class PAIRS>
std::size_t encode_in_place(std::span<const std::uint8_t, LINE_SPAN> line, std::size_t n,
                            std::span<std::uint8_t, CODING_SPAN> out) {
    if (n == 0) {
        return 0;
    }
    const std::uint8_t* b = line.data();
    const line_marks pairs = mark_pairs<PAIRS>(b, n);
    std::uint8_t* o = out.data();

    std::size_t p = 0;
    std::size_t k = 0;
    while (p < n) {
        const word marks = short_marks_from(pairs, p);
        // The places from p on that are like p: no pair for a literal, a
        // pair for a run (none else in the window: 64).
        const bool paired = (marks & 1) != 0;
        std::size_t like = low_zeros(paired ? ~(marks | 1) : marks);
        if (like >= SHORT_WINDOW_BITS) {
            const word all = marks_from(pairs, p);
            const word unlike = paired ? ~(all | 1) : all;
            like = unlike == 0 ? WORD_BITS : low_zeros(unlike);
        }
        const line_code_step step = next_code(paired, like, n, p, b[p]);
        o[k] = step.code;
        if (paired) {
            o[k + 1] = b[p + step.advance - 1];
        } else {
            copy_literal(o + k + 1, b + p, step.advance);
        }
        k += step.coded;
        p += step.advance;
    }
    return k;
}

} // namespace

std::size_t encode_line_in_place(std::span<const std::uint8_t, LINE_SPAN> line, std::size_t length,
                                 std::span<std::uint8_t, CODING_SPAN> out) {
    return encode_in_place<fast_pairs>(line, length, out);
}

std::size_t encode_line_in_place_portable(std::span<const std::uint8_t, LINE_SPAN> line, std::size_t length,
                                          std::span<std::uint8_t, CODING_SPAN> out) {
    return encode_in_place<portable_pairs>(line, length, out);
}

std::size_t encode_line(std::span<const std::uint8_t> line, std::span<std::uint8_t, ENCODED_CAPACITY> out) {
    std::array<std::uint8_t, LINE_SPAN> padded{};
    std::copy(line.begin(), line.end(), padded.begin());
    std::array<std::uint8_t, CODING_SPAN> coded;
    const std::size_t k = encode_line_in_place(padded, line.size(), coded);
    std::copy_n(coded.begin(), k, out.begin());
    return k;
}
