#include "line_encoder.h"

#include <algorithm>
#include <cstring>

namespace {

// How many bytes from `p` on equal line[p], at most RUN_LIMIT.
std::size_t equal_stretch(std::span<const std::uint8_t> line, std::size_t p) {
    const std::size_t limit = std::min(line.size(), p + RUN_LIMIT);
    const std::uint8_t v = line[p];
    std::size_t q = p + 1;
    while (q < limit && line[q] == v) {
        ++q;
    }
    return q - p;
}

// How many bytes a literal starting at `p` takes: it stops before a byte that
// begins a pair of equal bytes, except that the 64th byte is always taken.
std::size_t literal_stretch(std::span<const std::uint8_t> line, std::size_t p) {
    const std::size_t n = line.size();
    std::size_t k = 0;
    while (k < RUN_LIMIT && p + k < n) {
        const std::size_t i = p + k;
        if (i + 1 < n && line[i + 1] == line[i] && k < RUN_LIMIT - 1) {
            break;
        }
        ++k;
    }
    return k;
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
