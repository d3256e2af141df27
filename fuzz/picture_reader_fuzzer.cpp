// SPDX-License-Identifier: MIT
// Any bytes through the picture readers (src/picture/): sniffed, opened and
// read row by row as the conversion reads them: PNG through libspng, JPEG
// through libjpeg with our source, error handling and Exif turning, WebP,
// GIF and TIFF through their libraries. Every failure must leave one
// printable line, every sample must be within maxval, and reading past a
// failure or the last row must fail. The last byte picks the page of a TIFF
// or the frame of an animation, so the seeds exercise them.
//
// Build and run (from the top folder; new inputs go to the scratch corpus):
//   cmake --preset fuzz && cmake --build --preset fuzz --target picture_reader_fuzzer
//   mkdir -p build/fuzz/corpus-picture_reader
//   build/fuzz/fuzz/picture_reader_fuzzer -max_total_time=60 build/fuzz/corpus-picture_reader fuzz/corpus/picture_reader_fuzzer
// The seeds are made by make_picture_seeds (same build) into fuzz/corpus/picture_reader_fuzzer.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "picture/picture.h"
#include "test_support.h"

namespace {

// Held pictures are bounded far below the real limit, so that a short input
// declaring a large progressive or turned picture costs milliseconds.
constexpr std::int64_t FUZZ_MAX_HELD_PIXELS = std::int64_t{1} << 20;

// Rows are read until this many samples: a tall picture of highly
// compressed rows is valid, and reading all of it proves nothing more.
constexpr std::size_t SAMPLES_BOUND = std::size_t{1} << 22;

void check_message(std::string_view message) {
    if (!is_one_printable_line(message)) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    picture_options options;
    options.max_held_pixels = FUZZ_MAX_HELD_PIXELS;
    input_file* file = input_open_memory(std::span(data, size), "fuzz input");
    const picture_format* format = picture_sniff(file);
    // A page or frame past the first, of a format that has them.
    if (size > 0 && format != nullptr && format->reader != nullptr && format->reader->pages) {
        options.page = (data[size - 1] >> 5 & 3) + 1;
    }
    picture_reader* reader = nullptr;
    picture_info info;
    std::string error;
    if (!picture_open(file, format, options, &reader, &info, &error)) {
        check_message(error);
        input_close(file);
        return 0;
    }
    if (info.width < 0 || info.width > PICTURE_MAX_WIDTH || info.height < 0 || info.channels < 1 || info.channels > 4 ||
        info.maxval < 1 || info.maxval > 65535) {
        std::abort();
    }
    const auto row_size = static_cast<std::size_t>(info.width) * static_cast<std::size_t>(info.channels);
    std::vector<std::uint16_t> row(row_size);
    std::size_t samples = 0;
    bool ended = true;
    for (std::int32_t y = 0; y < info.height; ++y) {
        if (samples > SAMPLES_BOUND || (row_size == 0 && y > 4096)) {
            ended = false;
            break;
        }
        if (!picture_read_row(reader, row, &error)) {
            check_message(error);
            break;
        }
        for (const std::uint16_t sample : row) {
            if (sample > info.maxval) {
                std::abort();
            }
        }
        samples += row_size;
    }
    if (ended && picture_read_row(reader, row, &error)) {
        std::abort(); // past the last row or a failure
    }
    if (picture_warning(reader) != nullptr) {
        check_message(picture_warning(reader));
    }
    picture_close(reader);
    input_close(file);
    return 0;
}
