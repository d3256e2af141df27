// SPDX-License-Identifier: MIT
// The PBM reading core on arbitrary bytes, both forms: the header, then every
// row, read once pixel by pixel and once packed from two streams over the
// same bytes. Both readings must agree row for row, fail at the same place
// with the same message, give only 0 and 1 pixels and clear pad bits, and
// every failure must leave a one-line printable message.
//
// Build and run (from the top folder; new inputs go to the scratch corpus):
//   cmake --preset fuzz && cmake --build --preset fuzz --target pbm_reader_fuzzer
//   mkdir -p build/fuzz/corpus-pbm_reader
//   build/fuzz/fuzz/pbm_reader_fuzzer -max_total_time=60 build/fuzz/corpus-pbm_reader fuzz/corpus/pbm_reader_fuzzer
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "portable_map/pbm.h"
#include "test_support.h"

namespace {

// The reader takes any width, but a row buffer for each is not worth it here.
constexpr std::int32_t WIDTH_BOUND = 1 << 16;

// Every row of width 1 or more takes at least one input byte, so only width-0
// pictures can go on for long: two billion empty rows are a valid picture.
constexpr std::int32_t EMPTY_ROWS_BOUND = 1 << 12;

void check_message(std::string_view message) {
    if (!is_one_printable_line(message)) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    input_file* by_pixel = input_open_memory(input, "fuzz input");
    input_file* by_byte = input_open_memory(input, "fuzz input");
    std::int32_t width = -1;
    std::int32_t height = -1;
    int format = 0;
    std::int32_t width2 = -1;
    std::int32_t height2 = -1;
    int format2 = 0;
    const bool header = pbm_read_header(by_pixel, &width, &height, &format);
    if (header != pbm_read_header(by_byte, &width2, &height2, &format2)) {
        std::abort();
    }
    if (!header) {
        check_message(input_last_error(by_pixel));
    } else if (width < 0 || height < 0 || width != width2 || height != height2 || format != format2) {
        std::abort();
    } else if (width <= WIDTH_BOUND && (width > 0 || height <= EMPTY_ROWS_BOUND)) {
        const auto row_bytes = static_cast<std::size_t>(width + 7) / 8;
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width));
        std::vector<std::uint8_t> packed(row_bytes);
        std::vector<std::uint8_t> repacked(row_bytes);
        for (std::int32_t r = 0; r < height; ++r) {
            const bool pixel_ok = pbm_read_row(by_pixel, pixels, width, format);
            const bool packed_ok = pbm_read_row_packed(by_byte, packed, width, format);
            if (pixel_ok != packed_ok) {
                std::abort();
            }
            if (!pixel_ok) {
                check_message(input_last_error(by_pixel));
                if (std::strcmp(input_last_error(by_pixel), input_last_error(by_byte)) != 0) {
                    std::abort();
                }
                break;
            }
            std::fill(repacked.begin(), repacked.end(), std::uint8_t{0});
            for (std::int32_t x = 0; x < width; ++x) {
                const std::uint8_t pixel = pixels[static_cast<std::size_t>(x)];
                if (pixel > 1) {
                    std::abort();
                }
                repacked[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(pixel << (7 - x % 8));
            }
            if (repacked != packed) {
                std::abort();
            }
        }
    }
    input_close(by_pixel);
    input_close(by_byte);
    return 0;
}
