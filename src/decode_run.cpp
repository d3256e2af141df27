// SPDX-License-Identifier: MIT
#include "decode_run.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

#include "line/output.h"
#include "portable_map/pbm.h"
#include "program.h"
#include "stream/stream_decoder.h"

namespace {

constexpr std::string_view HELP_TEXT =
    "Read a GraphOn compressed raster stream such as graster writes, check it\n"
    "byte by byte, and write the picture the terminal would draw as a raw PBM\n"
    "(P4) on standard output.\n"
    "\n"
    "With no streamfile, or when streamfile is -, read standard input.\n"
    "\n"
    "      --info     instead of the picture, show the stream's figures: raster\n"
    "                 width, height, records, repeated lines, 62-blocks, stream\n"
    "                 and picture bytes, compression\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "\n"
    "The picture is as wide as the raster (the width rounded up to whole bytes).\n"
    "A stream that deviates anywhere gives one line on standard error with the\n"
    "byte offset (from 0) and what was expected there, and no picture.\n"
    "Exit status: 0 done, 1 unreadable or malformed stream or failed output, 2 bad usage.\n";

// The stream is held whole: it is checked to its last byte before the first
// line of the picture goes out, and then read again to draw the picture
// straight to the output. Holding the stream rather than the picture keeps
// memory at the size of the input, however many lines a short stream draws.
struct held_stream {
    std::uint8_t* bytes = nullptr;
    std::size_t size = 0;
    std::size_t capacity = 0;
};

constexpr std::size_t FIRST_CAPACITY = 64 * 1024;

// False with the reason in `*error` when the input cannot be read or held.
bool read_stream(pm_file* file, held_stream* held, const char** error) {
    for (;;) {
        if (held->size == held->capacity) {
            const std::size_t capacity = held->capacity == 0 ? FIRST_CAPACITY : 2 * held->capacity;
            void* grown = capacity > held->capacity ? std::realloc(held->bytes, capacity) : nullptr;
            if (grown == nullptr) {
                *error = "out of memory: the stream is too long to hold";
                return false;
            }
            held->bytes = static_cast<std::uint8_t*>(grown);
            held->capacity = capacity;
        }
        std::size_t got = 0;
        if (!pm_read_bytes(file, std::span(held->bytes + held->size, held->capacity - held->size), &got)) {
            *error = pm_last_error(file);
            return false;
        }
        if (got == 0) {
            return true;
        }
        held->size += got;
    }
}

void write_row(std::span<const std::uint8_t> row, void*) {
    output_bytes(row);
}

void write_picture(std::span<const std::uint8_t> stream, const stream_summary& summary) {
    output_text("P4\n");
    output_decimal(summary.raster_width);
    output_text(" ");
    output_decimal(summary.height);
    output_text("\n");
    stream_summary again;
    decode_failure failure;
    decode_stream(stream, write_row, nullptr, &again, &failure);
}

void write_figure(const char* name, std::int64_t value) {
    char line[80];
    const int length = std::snprintf(line, sizeof line, "%s: %" PRId64 "\n", name, value);
    output_text(std::string_view(line, static_cast<std::size_t>(length)));
}

void write_info(std::span<const std::uint8_t> stream, const stream_summary& summary) {
    const std::int64_t stream_bytes = static_cast<std::int64_t>(stream.size());
    const std::int64_t picture_bytes = static_cast<std::int64_t>(summary.height) * (summary.raster_width / 8);
    write_figure("raster width", summary.raster_width);
    write_figure("height", summary.height);
    write_figure("records", summary.records);
    write_figure("repeated lines", summary.repeated_lines);
    write_figure("62-blocks", summary.full_repeats);
    write_figure("stream bytes", stream_bytes);
    write_figure("picture bytes", picture_bytes);
    char line[80];
    const int length = std::snprintf(line, sizeof line, "compression: %.2f\n",
                                     static_cast<double>(picture_bytes) / static_cast<double>(stream_bytes));
    output_text(std::string_view(line, static_cast<std::size_t>(length)));
}

} // namespace

int graster_decode_main(int argc, char** argv) {
    bool info = false;
    const program_option OPTIONS[] = {{"--info", &info}};
    const program_description GRASTER_DECODE = {"graster-decode", DECODE_SYNOPSIS, HELP_TEXT, OPTIONS,
                                                "more than one stream named; graster-decode reads one at a time"};
    const char* input = nullptr;
    int status = 0;
    if (!program_start(&argc, argv, GRASTER_DECODE, &input, &status)) {
        return status;
    }

    pm_file* file = pm_openr(input);
    held_stream held;
    const char* error = nullptr;
    if (!read_stream(file, &held, &error)) {
        pm_report(pm_display_name(file), error);
        status = PM_EXIT_FAILURE;
    } else {
        const std::span<const std::uint8_t> stream(held.bytes, held.size);
        stream_summary summary;
        decode_failure failure;
        if (!decode_stream(stream, nullptr, nullptr, &summary, &failure)) {
            char message[260];
            std::snprintf(message, sizeof message, "offset %" PRIu64 ": %s", static_cast<std::uint64_t>(failure.offset),
                          failure.what.data());
            pm_report(pm_display_name(file), message);
            status = PM_EXIT_FAILURE;
        } else {
            program_open_output();
            if (info) {
                write_info(stream, summary);
            } else {
                write_picture(stream, summary);
            }
            status = program_finish_output() ? 0 : PM_EXIT_FAILURE;
        }
    }
    std::free(held.bytes);
    pm_close(file);
    return status;
}
