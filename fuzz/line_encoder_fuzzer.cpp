// SPDX-License-Identifier: MIT
// encode_line on arbitrary lines of 0 to 132 bytes: the coding must decode
// back to the line exactly, with codes the terminal knows, in at most twice
// the line's length.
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
    // Longer inputs give their first 132 bytes, so that no run is wasted.
    const std::span<const std::uint8_t> line(data, std::min(size, ROW_CAPACITY));
    std::array<std::uint8_t, ENCODED_CAPACITY> coded{};
    const std::size_t length = encode_line(line, coded);
    if (length > 2 * line.size()) {
        std::abort();
    }
    const std::optional<bytes> decoded =
        read_back_line(bytes(coded.begin(), coded.begin() + static_cast<long>(length)), line.size());
    if (!decoded || !std::equal(decoded->begin(), decoded->end(), line.begin(), line.end())) {
        std::abort();
    }
    return 0;
}
