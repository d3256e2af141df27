// SPDX-License-Identifier: MIT
// decode_stream on arbitrary bytes: it must return, in time linear in the
// input and the lines drawn, with no memory of its own. Checking alone and
// drawing must agree on the verdict and the fault's offset, the offset must
// lie within the input (or at its end), and an accepted stream must draw
// exactly the header's height in rows of raster width / 8 bytes, the same
// ones that draw_checked_stream draws without checking the lines again.
//
// Build and run (from the top folder; new inputs go to the scratch corpus):
//   cmake --preset fuzz && cmake --build --preset fuzz --target stream_decoder_fuzzer
//   mkdir -p build/fuzz/corpus-stream_decoder
//   build/fuzz/fuzz/stream_decoder_fuzzer -max_total_time=60 build/fuzz/corpus-stream_decoder fuzz/corpus/stream_decoder_fuzzer
#include <cstdint>
#include <cstdlib>
#include <span>

#include "stream/stream_decoder.h"

namespace {

struct tally {
    std::int64_t rows = 0;
    std::size_t row_bytes = 0;
    bool sizes_differ = false;
    std::uint64_t digest = 0; // of every byte drawn, in order
};

void count_row(std::span<const std::uint8_t> row, void* context) {
    auto* seen = static_cast<tally*>(context);
    if (seen->rows > 0 && row.size() != seen->row_bytes) {
        seen->sizes_differ = true;
    }
    seen->row_bytes = row.size();
    ++seen->rows;
    for (const std::uint8_t byte : row) {
        seen->digest = (seen->digest ^ byte) * 0x100000001B3u;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> stream(data, size);
    stream_summary checked;
    decode_failure check_failure;
    const bool good = decode_stream(stream, nullptr, nullptr, &checked, &check_failure);

    tally seen;
    stream_summary drawn;
    decode_failure draw_failure;
    if (decode_stream(stream, count_row, &seen, &drawn, &draw_failure) != good) {
        std::abort();
    }
    // Drawing without the line checks is safe on any stream (the sanitizers
    // watch it), and draws exactly the same lines on an accepted one.
    tally redrawn;
    draw_checked_stream(stream, count_row, &redrawn);
    if (good && (redrawn.rows != seen.rows || redrawn.digest != seen.digest)) {
        std::abort();
    }
    if (!good) {
        if (check_failure.offset > size || draw_failure.offset != check_failure.offset ||
            draw_failure.ends_short != check_failure.ends_short || check_failure.what[0] == '\0') {
            std::abort();
        }
        return 0;
    }
    if (seen.rows != checked.height || seen.sizes_differ ||
        (seen.rows > 0 && seen.row_bytes * 8 != static_cast<std::size_t>(checked.raster_width)) ||
        checked.records + checked.repeated_lines != checked.height || checked.raster_width % 8 != 0 ||
        checked.raster_width > MAX_WIDTH || drawn.records != checked.records ||
        drawn.full_repeats != checked.full_repeats) {
        std::abort();
    }
    return 0;
}
