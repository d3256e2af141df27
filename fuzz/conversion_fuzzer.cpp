// SPDX-License-Identifier: MIT
// The whole conversion in-process on arbitrary bytes, the stream written to
// memory. Whatever the input, the stream must be well formed and end with the
// closing sequences; read back, it must give exactly the rows that the reader
// delivers for the same bytes: all of them when the conversion succeeds, those
// before the bad one when it fails.
//
// Build and run (from the top folder; new inputs go to the scratch corpus):
//   cmake --preset fuzz && cmake --build --preset fuzz --target conversion_fuzzer
//   mkdir -p build/fuzz/corpus-conversion
//   build/fuzz/fuzz/conversion_fuzzer -max_total_time=60 build/fuzz/corpus-conversion fuzz/corpus/conversion_fuzzer
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>
#include <vector>

#include "portable_map/pbm.h"
#include "run.h"
#include "stream/stream_format.h"
#include "test_support.h"

namespace {

// Every row of width 1 or more takes at least one input byte, so only width-0
// pictures can go on for long: two billion empty rows are a valid picture,
// which graster converts, but not in a fuzzing loop.
constexpr std::int32_t EMPTY_ROWS_BOUND = 1 << 12;

// The rows that the reader gives for these bytes, packed, up to the first
// failure.
std::vector<bytes> rows_read(std::span<const std::uint8_t> input) {
    std::vector<bytes> rows;
    pm_file* file = pm_open_memory(input, "fuzz input");
    std::int32_t width = 0;
    std::int32_t height = 0;
    int format = 0;
    if (pbm_read_header(file, &width, &height, &format)) {
        bytes row(static_cast<std::size_t>(width + 7) / 8);
        for (std::int32_t r = 0; r < height && pbm_read_row_packed(file, row, width, format); ++r) {
            rows.push_back(row);
        }
    }
    pm_close_file(file);
    return rows;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    pm_file* file = pm_open_memory(input, "fuzz input");
    std::int32_t width = 0;
    std::int32_t height = 0;
    int format = 0;
    // The program refuses what the reader refuses and what is too wide
    // before writing anything; there is nothing to convert then.
    if (!pbm_read_header(file, &width, &height, &format) || width > MAX_WIDTH ||
        (width == 0 && height > EMPTY_ROWS_BOUND)) {
        pm_close_file(file);
        return 0;
    }

    memory_sink memory;
    memory_sink_open(&memory);
    const conversion_result result =
        convert_picture({file, nullptr, width, height, format, {}, nullptr}, {.sink = &memory.sink});
    if (result == conversion_result::output_failed) {
        std::abort();
    }
    const std::string& stream = memory_sink_bytes(&memory);

    const std::vector<bytes> expected = rows_read(input);
    const std::optional<stream_read_back> decoded = read_back_stream(stream);
    if (!decoded || decoded->height != height || decoded->raster_width != (width + 7) / 8 * 8 ||
        decoded->rows != expected) {
        std::abort();
    }
    const bool complete = expected.size() == static_cast<std::size_t>(height);
    if ((result == conversion_result::done) != complete) {
        std::abort();
    }
    pm_close_file(file);
    return 0;
}
