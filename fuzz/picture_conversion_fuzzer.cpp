// SPDX-License-Identifier: MIT
// Any picture (PGM, PPM, PAM, PNG, JPEG, WebP, GIF, TIFF, or a PBM sent the
// whole way) through the whole conversion in-process, the stream written to
// memory, with the fit, dither (the wire dither too), budget, invert and
// background that the input's last byte picks. A held picture's dots are
// chosen first, as the program does: a stream within a budget must not
// exceed it and must be as long as the choice counted, and a budget no
// stream fits must be below the smallest stream named.
// Whatever the input, the stream must be well formed and closed, as high and
// as wide as the picture's rows say, and read back it must give exactly the
// rows that the same picture's pixel rows pack to: all of them when the
// conversion succeeds, those before the bad one when it fails.
//
// Build and run (from the top folder; new inputs go to the scratch corpus):
//   cmake --preset fuzz && cmake --build --preset fuzz --target picture_conversion_fuzzer
//   mkdir -p build/fuzz/corpus-picture_conversion
//   build/fuzz/fuzz/picture_conversion_fuzzer -max_total_time=60 build/fuzz/corpus-picture_conversion fuzz/corpus/picture_conversion_fuzzer
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>
#include <vector>

#include "conversion/pixel_rows.h"
#include "portable_map/pbm.h"
#include "run.h"
#include "stream/stream_format.h"
#include "test_support.h"

namespace {

// Rows of an empty width cost no input, and a held picture costs memory as
// its size: both are bounded so that a run stays quick.
constexpr std::int32_t EMPTY_ROWS_BOUND = 1 << 12;
constexpr std::int64_t HELD_PIXELS_BOUND = 1 << 20;
constexpr std::int64_t SEARCHED_PIXELS_BOUND = 1 << 14;
// Budgets from too small for anything to ample.
constexpr std::int64_t BUDGETS[] = {60, 400, 3000, 1 << 20};

pixel_rows_settings settings_from(std::uint8_t choice) {
    pixel_rows_settings settings;
    settings.fit = (choice & 1) != 0;
    settings.fit_width = (choice & 2) != 0 ? 40 : MAX_WIDTH;
    settings.fit_height = (choice & 4) != 0 ? 30 : 0;
    constexpr dither_method METHODS[] = {dither_method::floyd_steinberg, dither_method::atkinson,
                                         dither_method::ordered, dither_method::threshold};
    settings.method = METHODS[(choice >> 3) & 3];
    settings.threshold_percent = (choice >> 5) * 14;
    settings.invert = (choice & 0x20) != 0;
    settings.background = (choice & 0x40) != 0 ? background_colour::black : background_colour::white;
    settings.max_held_pixels = HELD_PIXELS_BOUND;
    settings.max_searched_pixels = SEARCHED_PIXELS_BOUND;
    // The high bit: the wire dither (when not a budget for another dither),
    // with a budget from the same bits as the threshold.
    settings.wire = (choice & 0x80) != 0 && (choice & 0x08) == 0;
    if ((choice & 0x80) != 0 && (choice & 0x10) != 0) {
        settings.max_bytes = BUDGETS[(choice >> 5) & 3];
    }
    return settings;
}

// Opens the picture's pixel rows; false when the program would refuse it
// before writing anything.
bool open_rows(std::span<const std::uint8_t> input, const pixel_rows_settings& settings, pm_file** file,
               pixel_rows** rows, std::int32_t* width, std::int32_t* height) {
    *file = pm_open_memory(input, "fuzz input");
    std::string error;
    if (!pixel_rows_open(*file, picture_sniff(*file), settings, rows, width, height, &error)) {
        if (!is_one_printable_line(error)) {
            std::abort();
        }
        pm_close_file(*file);
        return false;
    }
    if (*width > MAX_WIDTH || (*width == 0 && *height > EMPTY_ROWS_BOUND)) {
        pixel_rows_close(*rows);
        pm_close_file(*file);
        return false;
    }
    return true;
}

// The rows the picture gives, packed as the terminal's raster holds them, up
// to the first failure.
std::vector<bytes> rows_packed(std::span<const std::uint8_t> input, const pixel_rows_settings& settings) {
    std::vector<bytes> packed;
    pm_file* file = nullptr;
    pixel_rows* rows = nullptr;
    std::int32_t width = 0;
    std::int32_t height = 0;
    if (!open_rows(input, settings, &file, &rows, &width, &height)) {
        std::abort(); // it opened once already
    }
    bytes row(static_cast<std::size_t>(width + 7) / 8);
    for (std::int32_t r = 0; r < height && pixel_rows_next(rows, row); ++r) {
        // A pad bit set would draw a dot past the picture's right edge.
        if (width % 8 != 0 && (row.back() & (0xFF >> (width % 8))) != 0) {
            std::abort();
        }
        packed.push_back(row);
    }
    pixel_rows_close(rows);
    pm_close_file(file);
    return packed;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const pixel_rows_settings settings = settings_from(data[size - 1]);
    const std::span<const std::uint8_t> input(data, size - 1);
    pm_file* file = nullptr;
    pixel_rows* rows = nullptr;
    std::int32_t width = 0;
    std::int32_t height = 0;
    if (!open_rows(input, settings, &file, &rows, &width, &height)) {
        return 0;
    }

    memory_sink memory;
    memory_sink_open(&memory);
    const prepare_result prepared = pixel_rows_prepare(rows, nullptr, nullptr);
    const pixel_rows_choice choice = pixel_rows_chosen(rows);
    if (prepared != prepare_result::done) {
        // Nothing is sent: a held picture failed as it was read, or the
        // smallest stream there is does not fit.
        if (prepared == prepare_result::input_failed ? !is_one_printable_line(pixel_rows_error(rows))
                                                     : choice.smallest_bytes <= settings.max_bytes) {
            std::abort();
        }
        pixel_rows_close(rows);
        pm_close_file(file);
        return 0;
    }
    const conversion_result result =
        convert_picture({file, rows, width, height, 0, {}, nullptr}, {.sink = &memory.sink});
    if (result == conversion_result::output_failed) {
        std::abort();
    }
    const std::string& stream = memory_sink_bytes(&memory);
    if (result == conversion_result::input_failed) {
        if (!is_one_printable_line(pixel_rows_error(rows))) {
            std::abort();
        }
    }
    if (choice.held && result == conversion_result::done &&
        (static_cast<std::int64_t>(stream.size()) != choice.stream_bytes ||
         (settings.max_bytes > 0 && choice.stream_bytes > settings.max_bytes))) {
        std::abort();
    }
    pixel_rows_close(rows);
    pm_close_file(file);

    const std::vector<bytes> expected = rows_packed(input, settings);
    const std::optional<stream_read_back> decoded = read_back_stream(stream);
    if (!decoded || decoded->height != height || decoded->raster_width != (width + 7) / 8 * 8 ||
        decoded->rows != expected || (result == conversion_result::done) != (expected.size() == std::size_t(height))) {
        std::abort();
    }
    return 0;
}
