// SPDX-License-Identifier: MIT
// Microbenchmarks: the line encoder on each class of line it meets, and the
// whole row loop on pictures held in memory. Items are line bytes for the
// encoder and pixels for the row loop, so the rates compare across classes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "line/output.h"
#include "halftone/dither.h"
#include "halftone/luminance.h"
#include "halftone/wire_dither.h"
#include "pictures.h"
#include "run.h"
#include "stream/line_encoder.h"

namespace {

constexpr std::int32_t PAGE_WIDTH = 1056;
constexpr std::int32_t PAGE_HEIGHT = 1000;
constexpr std::size_t LINES_PER_CLASS = 64;

using line = std::array<std::uint8_t, ROW_CAPACITY>;

// The difference maps the run would send for a picture: each row against
// the row above, leaving out the maps that repeat the one sent before.
std::vector<line> maps_sent(picture_kind kind) {
    picture_maker maker = picture_start(kind, PAGE_WIDTH);
    std::vector<line> maps;
    line previous{};
    line last_sent{};
    for (std::int32_t r = 0; r < PAGE_HEIGHT && maps.size() < LINES_PER_CLASS; ++r) {
        line current{};
        picture_next_row(&maker, current);
        line map{};
        for (std::size_t i = 0; i < ROW_CAPACITY; ++i) {
            map[i] = static_cast<std::uint8_t>(previous[i] ^ current[i]);
        }
        if (map != last_sent) {
            maps.push_back(map);
            last_sent = map;
        }
        previous = current;
    }
    return maps;
}

std::vector<line> same_line(std::uint8_t (*byte_at)(std::size_t)) {
    line one{};
    for (std::size_t i = 0; i < ROW_CAPACITY; ++i) {
        one[i] = byte_at(i);
    }
    return {one};
}

// The lines coded in place, as the row loop codes them: each in its padded
// span (line_encoder.h), the coding into a padded record.
void encode_lines(benchmark::State& state, const std::vector<line>& lines) {
    std::vector<std::array<std::uint8_t, LINE_SPAN>> padded(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::copy(lines[i].begin(), lines[i].end(), padded[i].begin());
    }
    std::array<std::uint8_t, CODING_SPAN> out{};
    std::size_t next = 0;
    std::size_t coded = 0;
    for (auto _ : state) {
        coded += encode_line_in_place(padded[next], ROW_CAPACITY, out);
        benchmark::DoNotOptimize(out.data());
        next = next + 1 == lines.size() ? 0 : next + 1;
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(ROW_CAPACITY));
    state.counters["coded_bytes_per_line"] =
        static_cast<double>(coded) / static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
}

void encode_all_zero(benchmark::State& state) {
    static const auto lines = same_line([](std::size_t) { return std::uint8_t{0}; });
    encode_lines(state, lines);
}

void encode_all_equal(benchmark::State& state) {
    static const auto lines = same_line([](std::size_t) { return std::uint8_t{0x5A}; });
    encode_lines(state, lines);
}

// No two neighbours equal: nothing but 64-byte literals, the longest coding
// after the pathological zero pairs.
void encode_all_literal(benchmark::State& state) {
    static const auto lines = same_line([](std::size_t i) { return static_cast<std::uint8_t>((i * 7 + 1) & 0xFF); });
    encode_lines(state, lines);
}

// Pairs of zeros between single bytes, each costing a two-byte code: the
// most coded bytes per line byte.
void encode_zero_pairs(benchmark::State& state) {
    static const auto lines = same_line([](std::size_t i) { return static_cast<std::uint8_t>(i % 3 == 2 ? 0x81 : 0); });
    encode_lines(state, lines);
}

void encode_dithered(benchmark::State& state) {
    static const auto lines = maps_sent(picture_kind::dithered);
    encode_lines(state, lines);
}

void encode_text(benchmark::State& state) {
    static const auto lines = maps_sent(picture_kind::text);
    encode_lines(state, lines);
}

std::string picture_file(picture_kind kind, bool plain) {
    picture_maker maker = picture_start(kind, PAGE_WIDTH);
    std::string pbm =
        std::string(plain ? "P1\n" : "P4\n") + std::to_string(PAGE_WIDTH) + " " + std::to_string(PAGE_HEIGHT) + "\n";
    line row{};
    for (std::int32_t r = 0; r < PAGE_HEIGHT; ++r) {
        picture_next_row(&maker, row);
        if (plain) {
            for (std::size_t x = 0; x < static_cast<std::size_t>(PAGE_WIDTH); ++x) {
                pbm += (row[x / 8] & (0x80 >> (x % 8))) != 0 ? '1' : '0';
            }
            pbm += '\n';
        } else {
            pbm.append(reinterpret_cast<const char*>(row.data()), ROW_CAPACITY);
        }
    }
    return pbm;
}

void convert(benchmark::State& state, picture_kind kind, bool plain) {
    const std::string pbm = picture_file(kind, plain);
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(pbm.data()), pbm.size());
    std::FILE* sink = std::fopen("/dev/null", "wb");
    if (sink == nullptr) {
        state.SkipWithError("cannot open /dev/null");
        return;
    }
    for (auto _ : state) {
        pm_file* file = pm_open_memory(bytes, "picture");
        std::int32_t width = 0;
        std::int32_t height = 0;
        int format = 0;
        if (!pbm_read_header(file, &width, &height, &format)) {
            state.SkipWithError(pm_last_error(file));
            pm_close_file(file);
            break;
        }
        const conversion_result result =
            convert_picture({file, nullptr, width, height, format}, {.sink = output_open(sink)});
        if (!output_flush() || result != conversion_result::done) {
            state.SkipWithError("conversion failed");
        }
        pm_close_file(file);
    }
    std::fclose(sink);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(PAGE_WIDTH) * PAGE_HEIGHT);
}

// Luminance and dithering of 8-bit grey rows at the terminal's width, rows
// taken in turn from a grey scene so that the diffusion's errors move on as
// in a picture: in two passes (luminance_row, dither_row) or in one
// (dither_grey_row). Items are pixels.
void grey_to_pixels(benchmark::State& state, dither_method method, bool one_pass) {
    constexpr std::int32_t DISTINCT_ROWS = 64;
    std::vector<std::vector<std::uint16_t>> rows(DISTINCT_ROWS, std::vector<std::uint16_t>(PAGE_WIDTH));
    for (std::int32_t r = 0; r < DISTINCT_ROWS; ++r) {
        picture_grey_row(r, rows[static_cast<std::size_t>(r)]);
    }
    luminance_table table;
    luminance_start(&table, {1, 255, transfer_curve::srgb, 0}, background_colour::white);
    dither_state dither;
    dither_start(&dither, PAGE_WIDTH, method, DITHER_THRESHOLD_DEFAULT, false);
    std::vector<std::uint16_t> linear(PAGE_WIDTH);
    std::vector<std::uint8_t> pixels(PAGE_WIDTH);
    std::size_t next = 0;
    for (auto _ : state) {
        if (one_pass) {
            dither_grey_row(&dither, rows[next], table.linear, pixels);
        } else {
            luminance_row(table, rows[next], linear);
            dither_row(&dither, linear, pixels);
        }
        benchmark::DoNotOptimize(pixels.data());
        next = (next + 1) % rows.size();
    }
    state.SetItemsProcessed(state.iterations() * PAGE_WIDTH);
}

// The wire dither's search on a held grey scene of the terminal's width and
// 792 rows (a photograph fitted to the screen), in linear light, at the
// default lambda. Items are pixels.
void wire_dither_search(benchmark::State& state) {
    constexpr std::int32_t HEIGHT = 792;
    luminance_table table;
    luminance_start(&table, {1, 255, transfer_curve::srgb, 0}, background_colour::white);
    std::vector<std::uint16_t> grey(static_cast<std::size_t>(PAGE_WIDTH) * HEIGHT);
    std::vector<std::uint16_t> samples(PAGE_WIDTH);
    for (std::int32_t r = 0; r < HEIGHT; ++r) {
        picture_grey_row(r, samples);
        luminance_row(table, samples,
                      std::span(grey).subspan(static_cast<std::size_t>(r) * PAGE_WIDTH, PAGE_WIDTH));
    }
    wire_rows rows;
    for (auto _ : state) {
        wire_search({grey, PAGE_WIDTH, HEIGHT, {}, {}}, wire_settings{}, &rows);
        benchmark::DoNotOptimize(rows.bytes.data());
    }
    state.counters["stream_bytes"] = static_cast<double>(rows.stream_bytes);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(PAGE_WIDTH) * HEIGHT);
}

} // namespace

BENCHMARK(encode_all_zero);
BENCHMARK(encode_all_equal);
BENCHMARK(encode_all_literal);
BENCHMARK(encode_zero_pairs);
BENCHMARK(encode_dithered);
BENCHMARK(encode_text);
BENCHMARK_CAPTURE(convert, dithered_raw, picture_kind::dithered, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(convert, text_raw, picture_kind::text, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(convert, dithered_plain, picture_kind::dithered, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(convert, text_plain, picture_kind::text, true)->Unit(benchmark::kMicrosecond);

BENCHMARK_CAPTURE(grey_to_pixels, floyd_steinberg, dither_method::floyd_steinberg, false);
BENCHMARK_CAPTURE(grey_to_pixels, atkinson, dither_method::atkinson, false);
BENCHMARK_CAPTURE(grey_to_pixels, ordered, dither_method::ordered, false);
BENCHMARK_CAPTURE(grey_to_pixels, threshold, dither_method::threshold, false);
BENCHMARK_CAPTURE(grey_to_pixels, floyd_steinberg_one_pass, dither_method::floyd_steinberg, true);
BENCHMARK_CAPTURE(grey_to_pixels, ordered_one_pass, dither_method::ordered, true);

BENCHMARK(wire_dither_search)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
