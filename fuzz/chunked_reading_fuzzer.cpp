// SPDX-License-Identifier: MIT
// The buffered reading the programs take: any picture read through a source
// that hands its bytes out in chunks of sizes the input chooses, and fails
// where it chooses, as a slow pipe or a flaky device does (refills, a token
// across two reads, short reads, read errors). The whole conversion runs
// twice, from memory and from the chunks; as long as no read fails, both
// must give the same: the same header or the same refusal, the same stream
// byte for byte, the same outcome and message, the same warning. That holds
// for damaged data too: a library that decodes damage differently when less
// of it is at hand must be handed the same pieces either way. Once a read fails, the run
// from the chunks must fail too, in one printable line, having sent the rows
// before the failure and no other.
//
// The input: its first byte says how many chunk sizes follow (1 to 8), each
// one byte (0: the read fails; 1 to 127 bytes; above that, whole KiB up to
// 128, so that the reader's 64 KiB buffer fills and refills too); then one
// byte for the conversion's settings; the rest is the picture.
//
// Build and run (from the top folder; new inputs go to the scratch corpus):
//   cmake --preset fuzz && cmake --build --preset fuzz --target chunked_reading_fuzzer
//   mkdir -p build/fuzz/corpus-chunked_reading
//   build/fuzz/fuzz/chunked_reading_fuzzer -max_total_time=60 build/fuzz/corpus-chunked_reading fuzz/corpus/chunked_reading_fuzzer
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "line/output.h"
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
// The wire dither's search holds the picture and runs its passes over it: as
// in the conversion harness, only a small picture is searched, and a larger
// one streams through the stand-in dither.
constexpr std::int64_t SEARCHED_PIXELS_BOUND = 1 << 14;
constexpr std::size_t MOST_PLANNED = 8;
constexpr std::uint8_t LARGE_CHUNKS = 0x80;

conversion_settings settings_from(std::uint8_t choice) {
    conversion_settings settings;
    // The PBM's own road (rows straight from the reader) or the pixel rows.
    settings.pbm_straight = (choice & 1) == 0;
    settings.picture.fit = (choice & 2) != 0;
    settings.picture.fit_width = (choice & 4) != 0 ? 40 : MAX_WIDTH;
    constexpr dither_method METHODS[] = {dither_method::floyd_steinberg, dither_method::atkinson,
                                         dither_method::ordered, dither_method::threshold};
    settings.picture.method = METHODS[(choice >> 3) & 3];
    settings.picture.invert = (choice & 0x20) != 0;
    settings.picture.background = (choice & 0x40) != 0 ? background_colour::black : background_colour::white;
    settings.picture.max_held_pixels = HELD_PIXELS_BOUND;
    settings.picture.max_searched_pixels = SEARCHED_PIXELS_BOUND;
    // The high bit: the wire dither; else the method above.
    settings.picture.wire = (choice & 0x80) != 0;
    return settings;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const std::size_t planned = data[0] % MOST_PLANNED + 1;
    if (size < 2 + planned) {
        return 0;
    }
    chunked_input chunks;
    for (std::size_t i = 0; i < planned; ++i) {
        const std::uint8_t b = data[1 + i];
        chunks.plan.push_back(b < LARGE_CHUNKS ? b : std::size_t{b - LARGE_CHUNKS + 1u} * 1024);
    }
    const conversion_settings settings = settings_from(data[1 + planned]);
    const std::span<const std::uint8_t> picture_bytes(data + 2 + planned, size - 2 - planned);
    chunks.bytes = picture_bytes;

    const conversion_in_memory from_memory =
        convert_in_memory(input_open_memory(picture_bytes, "fuzz input"), settings, EMPTY_ROWS_BOUND);
    const conversion_in_memory from_chunks =
        convert_in_memory(input_open_source(read_chunk, &chunks, "fuzz input"), settings, EMPTY_ROWS_BOUND);
    if (from_memory.result == conversion_result::output_failed ||
        from_chunks.result == conversion_result::output_failed) {
        std::abort();
    }
    const bool same = from_memory.opened == from_chunks.opened && from_memory.result == from_chunks.result &&
                      from_memory.error == from_chunks.error && from_memory.warning == from_chunks.warning &&
                      from_memory.stream == from_chunks.stream;
    if (!chunks.failed || (from_chunks.opened && from_chunks.result == conversion_result::done)) {
        // No read failed, or none that the conversion needed.
        if (!same) {
            std::abort();
        }
        return 0;
    }
    if (!is_one_printable_line(from_chunks.error)) {
        std::abort();
    }
    if (from_chunks.opened) {
        // Its header was read whole, so the same header read from memory.
        const std::optional<stream_read_back> sent = read_back_stream(from_chunks.stream);
        const std::optional<stream_read_back> whole = read_back_stream(from_memory.stream);
        if (!from_memory.opened || !sent || !whole || sent->rows.size() > whole->rows.size() ||
            !std::equal(sent->rows.begin(), sent->rows.end(), whole->rows.begin())) {
            std::abort();
        }
    }
    return 0;
}
