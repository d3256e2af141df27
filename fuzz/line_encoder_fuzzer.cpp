// SPDX-License-Identifier: MIT
// The line encoder on arbitrary lines of 0 to 132 bytes, both ways the
// programs code a line: encode_line, and encode_line_in_place as the row
// loop calls it, with arbitrary bytes after the line in its span and in the
// coding's room. The coding must decode back to the line exactly, with codes
// the terminal knows, in at most twice the line's length; and the in-place
// coding must be the same bytes, whatever lies after the line.
//
// The input: the line, then what lies after it in the span (the rest of
// the input, repeated as needed; zeros when there is none). Its first byte
// is the line's length (taken modulo 133). Inputs longer than a line with
// its whole span are refused, so that no run is spent on bytes never read.
//
// Build and run (from the top folder; new inputs go to the scratch corpus):
//   cmake --preset fuzz && cmake --build --preset fuzz --target line_encoder_fuzzer
//   mkdir -p build/fuzz/corpus-line_encoder
//   build/fuzz/fuzz/line_encoder_fuzzer -max_total_time=60 build/fuzz/corpus-line_encoder fuzz/corpus/line_encoder_fuzzer
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "stream/line_encoder.h"
#include "test_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    if (size > 1 + LINE_SPAN) {
        return -1;
    }
    const std::size_t length = std::min<std::size_t>(data[0] % (ROW_CAPACITY + 1), size - 1);
    const std::span<const std::uint8_t> line(data + 1, length);
    std::array<std::uint8_t, ENCODED_CAPACITY> coded{};
    const std::size_t coded_length = encode_line(line, coded);
    if (coded_length > 2 * line.size()) {
        std::abort();
    }
    const std::optional<bytes> decoded =
        read_back_line(bytes(coded.begin(), coded.begin() + static_cast<long>(coded_length)), line.size());
    if (!decoded || !std::equal(decoded->begin(), decoded->end(), line.begin(), line.end())) {
        std::abort();
    }

    // In place: the line, then the rest of the input over and over; the
    // coding's room full of the same.
    const std::span<const std::uint8_t> after(data + 1 + length, size - 1 - length);
    std::array<std::uint8_t, LINE_SPAN> span{};
    std::copy(line.begin(), line.end(), span.begin());
    std::array<std::uint8_t, CODING_SPAN> room{};
    for (std::size_t i = 0; !after.empty() && i < LINE_SPAN - length; ++i) {
        span[length + i] = after[i % after.size()];
    }
    for (std::size_t i = 0; !after.empty() && i < CODING_SPAN; ++i) {
        room[i] = after[(i * 7) % after.size()];
    }
    const std::size_t in_place_length = encode_line_in_place(span, length, room);
    if (in_place_length != coded_length ||
        !std::equal(coded.begin(), coded.begin() + static_cast<long>(coded_length), room.begin())) {
        std::abort();
    }
    return 0;
}
