// SPDX-License-Identifier: MIT
#include "decode_run.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include <sys/stat.h>

#include "line/output.h"
#include "program.h"
#if GRASTER_HAVE_PNG || GRASTER_HAVE_WIC
#include "png_writer.h"
#endif
#include "stream/stream_decoder.h"

namespace {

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

// Opens the named stream, or standard input for "-". Null with the
// system's reason in `*err_number` when it cannot be read.
std::FILE* open_stream(const char* name, int* err_number) {
    const bool is_stdin = std::strcmp(name, "-") == 0;
    std::FILE* file = is_stdin ? stdin : std::fopen(name, "rb");
    if (file == nullptr) {
        *err_number = errno;
        return nullptr;
    }
    struct stat info {};
    if (fstat(fileno(file), &info) == 0 && S_ISDIR(info.st_mode)) {
        if (!is_stdin) {
            std::fclose(file);
        }
        *err_number = EISDIR;
        return nullptr;
    }
    return file;
}

// False with the reason in `*error` when the input cannot be read or held.
bool read_stream(std::FILE* file, held_stream* held, const char** error) {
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
        errno = 0;
        const std::size_t got = std::fread(held->bytes + held->size, 1, held->capacity - held->size, file);
        held->size += got;
        if (got == 0) {
            if (std::ferror(file) != 0) {
                *error = std::strerror(errno != 0 ? errno : EIO);
                return false;
            }
            return true;
        }
    }
}

void write_row(std::span<const std::uint8_t> row, void*) {
    sink_bytes(output_sink(), row);
}

// The picture as far as the stream draws it: the header's height for a
// whole stream, fewer lines for one that ends short.
void write_picture(std::span<const std::uint8_t> stream, const stream_summary& summary) {
    sink_text(output_sink(), "P4\n");
    sink_decimal(output_sink(), summary.raster_width);
    sink_text(output_sink(), " ");
    sink_decimal(output_sink(), static_cast<std::int32_t>(summary.records + summary.repeated_lines));
    sink_text(output_sink(), "\n");
    draw_checked_stream(stream, write_row, nullptr);
}

#if GRASTER_HAVE_PNG || GRASTER_HAVE_WIC
struct png_out {
    png_writer* writer = nullptr;
    std::string error; // the first failure
};

bool write_png_bytes(std::span<const std::uint8_t> bytes, void*) {
    sink_bytes(output_sink(), bytes);
    return !output_failed();
}

void write_png_row(std::span<const std::uint8_t> row, void* context) {
    auto* out = static_cast<png_out*>(context);
    if (out->error.empty() && !png_writer_put_row(out->writer, row, &out->error) && out->error.empty()) {
        out->error = "the PNG could not be written";
    }
}
#endif

// The picture as a 1-bit greyscale PNG. False with the reason in `*error`.
bool write_png(std::span<const std::uint8_t> stream, const stream_summary& summary, std::string* error) {
#if GRASTER_HAVE_PNG || GRASTER_HAVE_WIC
    // As many lines as the stream draws: fewer than the header's height when
    // it ends short.
    const auto lines = static_cast<std::int32_t>(summary.records + summary.repeated_lines);
    if (lines == 0 || summary.raster_width == 0) {
        *error = "the stream draws no pixels (" + std::to_string(summary.raster_width) + " x " + std::to_string(lines) +
                 "), and a PNG cannot be empty";
        return false;
    }
    png_out out;
    if (!png_writer_start(&out.writer, summary.raster_width, lines, write_png_bytes, nullptr, error)) {
        return false;
    }
    draw_checked_stream(stream, write_png_row, &out);
    png_writer_free(out.writer);
    *error = out.error;
    return out.error.empty();
#else
    static_cast<void>(stream);
    static_cast<void>(summary);
    *error = "--png: this graster-decode was built without PNG support";
    return false;
#endif
}

void write_figure(const char* name, std::int64_t value) {
    char line[80];
    const int length = std::snprintf(line, sizeof line, "%s: %" PRId64 "\n", name, value);
    sink_text(output_sink(), std::string_view(line, static_cast<std::size_t>(length)));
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
    sink_text(output_sink(), std::string_view(line, static_cast<std::size_t>(length)));
}

} // namespace

int run_decode(const char* input, decode_output output) {
    const char* display_name = std::strcmp(input, "-") == 0 ? "standard input" : input;
    int err_number = 0;
    std::FILE* file = open_stream(input, &err_number);
    if (file == nullptr) {
        program_report(display_name, std::strerror(err_number));
        return PROGRAM_EXIT_FAILURE;
    }
    held_stream held;
    const char* error = nullptr;
    int status = 0;
    if (!read_stream(file, &held, &error)) {
        program_report(display_name, error);
        status = PROGRAM_EXIT_FAILURE;
    } else {
        const std::span<const std::uint8_t> stream(held.bytes, held.size);
        stream_summary summary;
        decode_failure failure;
        const bool whole = decode_stream(stream, nullptr, nullptr, &summary, &failure);
        // A cut stream that drew nothing has no picture to show.
        const bool drawn_before_cut = failure.cut && summary.records > 0;
        if (!whole && !failure.ends_short && !drawn_before_cut) {
            char message[260];
            std::snprintf(message, sizeof message, "offset %" PRIu64 ": %s", static_cast<std::uint64_t>(failure.offset),
                          failure.what.data());
            program_report(display_name, message);
            status = PROGRAM_EXIT_FAILURE;
        } else {
            program_open_output();
            std::string png_error;
            if (output == decode_output::info) {
                write_info(stream, summary);
            } else if (output == decode_output::png) {
                write_png(stream, summary, &png_error);
            } else {
                write_picture(stream, summary);
            }
            status = program_finish_output() ? 0 : PROGRAM_EXIT_FAILURE;
            if (status == 0 && !png_error.empty()) {
                program_report(display_name, png_error.c_str());
                status = PROGRAM_EXIT_FAILURE;
            }
            // A stream closed properly after fewer lines than its header
            // promised is what a stopped transfer (or a picture whose rows
            // ran out) leaves; one that stops part way is what a lost line
            // leaves. What it drew is out, so that the user sees how far the
            // picture got, and the shortfall is reported as a fault, for the
            // terminal's picture is not whole.
            if (!whole && status == 0) {
                const std::int64_t drawn = summary.records + summary.repeated_lines;
                char message[360];
                if (drawn_before_cut) {
                    std::snprintf(message, sizeof message,
                                  "stream cut off after %" PRId64 " of %" PRId32 " lines (offset %" PRIu64 ": %s)",
                                  drawn, summary.height, static_cast<std::uint64_t>(failure.offset),
                                  failure.what.data());
                } else {
                    std::snprintf(message, sizeof message,
                                  "stream ends after %" PRId64 " of %" PRId32 " lines (an interrupted transfer)", drawn,
                                  summary.height);
                }
                program_report(display_name, message);
                status = PROGRAM_EXIT_FAILURE;
            }
        }
    }
    std::free(held.bytes);
    if (file != stdin) {
        std::fclose(file);
    }
    return status;
}
