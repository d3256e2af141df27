// SPDX-License-Identifier: MIT
#include "stream/packer.h"

#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr std::int32_t FIRST_BIT = 7;

#if defined(__SSE2__)
// Every byte with its bits in the other order.
constexpr std::array<std::uint8_t, 256> make_bits_turned() {
    std::array<std::uint8_t, 256> turned{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        unsigned result = 0;
        for (unsigned bit = 0; bit < 8; ++bit) {
            result |= ((byte >> bit) & 1u) << (7 - bit);
        }
        turned[byte] = static_cast<std::uint8_t>(result);
    }
    return turned;
}
constexpr std::array<std::uint8_t, 256> BITS_TURNED = make_bits_turned();
#endif

} // namespace

void packer_pack_row(std::span<const std::uint8_t> pixels, std::span<std::uint8_t> packed) {
    std::uint8_t* target = packed.data();
    std::size_t x = 0;
#if defined(__SSE2__)
    // Sixteen pixels a step: which are 1 (black) in one comparison, their
    // sixteen answers as bits in one more, first pixel lowest; each byte of
    // them is then turned round, the first pixel to the high bit.
    const __m128i ones = _mm_set1_epi8(1);
    for (; x + 2 * PIXELS_PER_BYTE <= pixels.size(); x += 2 * PIXELS_PER_BYTE) {
        const __m128i sixteen = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&pixels[x]));
        const auto black = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(sixteen, ones)));
        *target++ = BITS_TURNED[black & 0xFF];
        *target++ = BITS_TURNED[black >> 8];
    }
#endif
    constexpr std::uint64_t ONES = 0x0101010101010101u;
    constexpr std::uint64_t LOW_SEVEN = 0x7F7F7F7F7F7F7F7Fu;
    // Which byte of the word holds the first pixel depends on the machine.
    constexpr std::uint64_t GATHER =
        std::endian::native == std::endian::little ? 0x8040201008040201u : 0x0102040810204080u;
    for (; x + PIXELS_PER_BYTE <= pixels.size(); x += PIXELS_PER_BYTE) {
        std::uint64_t eight;
        std::memcpy(&eight, &pixels[x], sizeof eight);
        // 0x80 in each byte that held 1 (black), moved down to bit 0, then
        // the eight bits gathered by one multiplication into the top byte,
        // the first pixel into its high bit.
        const std::uint64_t other = eight ^ ONES; // zero where the pixel is 1
        const std::uint64_t black = ~(((other & LOW_SEVEN) + LOW_SEVEN) | other) & ~LOW_SEVEN;
        *target++ = static_cast<std::uint8_t>(((black >> 7) * GATHER) >> 56);
    }
    if (x < pixels.size()) {
        // The last pixels, and white for the pad bits after them.
        std::uint8_t last = 0;
        for (std::int32_t bit = FIRST_BIT; x < pixels.size(); ++x, --bit) {
            last = static_cast<std::uint8_t>(last | (pixels[x] == 1 ? 1 << bit : 0));
        }
        *target = last;
    }
}
