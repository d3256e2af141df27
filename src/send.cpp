// SPDX-License-Identifier: MIT
#include "send.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "line/interrupt.h"
#include "line/output.h"
#include "line/output_file.h"
#include "program.h"
#include "run.h"

namespace {

// The progress line is rewritten this often: a few times a second.
constexpr std::int32_t PROGRESS_TICK_MS = 250;

// A byte on an 8N1 line is 10 bits: start, eight data, stop.
constexpr std::int32_t BITS_PER_BYTE = 10;

// Inside the handler of a second stop signal: only async-signal-safe steps.
void last_resort() {
    serial_line_restore_now();
    output_file_discard_now();
}

const char* output_name(const send_options& options, bool to_file) {
    return to_file ? options.output : "standard output";
}

conversion_result convert(const picture_to_send& picture, conversion_figures* figures) {
    return convert_picture(picture.file, picture.width, picture.height, picture.format, picture.pixel_row, picture.rows,
                           figures);
}

void report_input_failure(const picture_to_send& picture) {
    program_report(pm_display_name(picture.file),
                   picture.rows != nullptr ? pixel_rows_error(picture.rows) : pm_last_error(picture.file));
}

double seconds_on_line(std::int64_t bytes, std::int32_t baud) {
    return static_cast<double>(bytes) * BITS_PER_BYTE / baud;
}

void show_on_progress_line(void*, const char* text) {
    progress_note(text);
}

// Reads a held picture and chooses its dots, before the first byte goes
// out; reports what stops it. True to go on.
bool prepare_picture(const picture_to_send& picture, std::int32_t baud) {
    if (picture.rows == nullptr) {
        return true;
    }
    switch (pixel_rows_prepare(picture.rows, show_on_progress_line, nullptr)) {
    case prepare_result::done:
        return true;
    case prepare_result::input_failed:
        report_input_failure(picture);
        return false;
    case prepare_result::over_budget:
        break;
    }
    const pixel_rows_choice& choice = pixel_rows_chosen(picture.rows);
    char message[200];
    std::snprintf(message, sizeof message,
                  "no stream fits the budget; the smallest is %" PRId64 " bytes (%.1f seconds at %" PRId32 " baud)",
                  choice.smallest_bytes, seconds_on_line(choice.smallest_bytes, baud), baud);
    program_report(pm_display_name(picture.file), message);
    return false;
}

} // namespace

int send_picture(const picture_to_send& picture, const send_options& options) {
    const bool to_file = options.output != nullptr && std::strcmp(options.output, "-") != 0;
    std::string message;
    std::FILE* sink = stdout;
    int fd = 1;
    // From before the new file exists, so that no stop leaves it behind.
    interrupt_install(last_resort);
    if (to_file) {
        if (!output_file_open(options.output, &message)) {
            program_report(nullptr, message.c_str());
            interrupt_remove();
            return PROGRAM_EXIT_FAILURE;
        }
        sink = output_file_stream();
        fd = output_file_descriptor();
    } else {
        // Our buffer already gathers large writes; a second one in stdio
        // would only copy every byte once more.
        std::setvbuf(stdout, nullptr, _IONBF, 0);
    }
    if (!serial_line_open(fd, options.line, &message)) {
        program_report(output_name(options, to_file), message.c_str());
        interrupt_remove();
        output_file_discard();
        return PROGRAM_EXIT_FAILURE;
    }
    output_open(sink);
    if (serial_line_active()) {
        output_set_hold_limit(serial_line_hold_bytes());
        output_set_before_write(serial_line_wait_for_room);
    }
    if (progress_wanted(fd, options.progress)) {
        progress_start(program_name(), picture.height);
        interrupt_start_ticks(PROGRESS_TICK_MS);
    }

    conversion_figures figures;
    const bool prepared = prepare_picture(picture, options.line.baud != 0 ? options.line.baud : INFO_DEFAULT_BAUD);
    const conversion_result result = prepared ? convert(picture, &figures) : conversion_result::input_failed;
    const bool written = output_flush();
    serial_line_finish();
    progress_finish(figures.rows, output_bytes_sent());

    int status = 0;
    if (!written) {
        message = std::string("write error: ") + std::strerror(output_error_number());
        program_report(to_file ? options.output : nullptr, message.c_str());
        status = PROGRAM_EXIT_FAILURE;
    } else if (!prepared) {
        status = PROGRAM_EXIT_FAILURE;
    } else if (result == conversion_result::input_failed) {
        report_input_failure(picture);
        status = PROGRAM_EXIT_FAILURE;
    }
    const int signal = interrupt_signal();
    if (status == 0 && signal != 0) {
        char line[80];
        std::snprintf(line, sizeof line, "interrupted after row %" PRId32 " of %" PRId32, figures.rows, picture.height);
        program_report(nullptr, line);
        status = interrupt_exit_status(signal);
    }
    // Only a whole stream takes the file's name.
    if (to_file) {
        if (status == 0 || (result == conversion_result::done && written)) {
            if (!output_file_commit(&message)) {
                program_report(nullptr, message.c_str());
                status = status == 0 ? PROGRAM_EXIT_FAILURE : status;
            }
        } else {
            output_file_discard();
        }
    }
    interrupt_remove();
    return status;
}

std::int64_t bytes_in_time(std::int64_t milliseconds, std::int32_t baud) {
    return milliseconds * baud / (1000 * BITS_PER_BYTE);
}

int show_picture_info(const picture_to_send& picture, std::int32_t baud) {
    if (!prepare_picture(picture, baud)) {
        return PROGRAM_EXIT_FAILURE;
    }
    output_open(nullptr);
    conversion_figures figures;
    const conversion_result result = convert(picture, &figures);
    output_flush();
    if (result == conversion_result::input_failed) {
        report_input_failure(picture);
        return PROGRAM_EXIT_FAILURE;
    }
    const std::uint64_t bytes = output_bytes_sent();
    const double seconds = seconds_on_line(static_cast<std::int64_t>(bytes), baud);
    std::string dither;
    if (picture.rows != nullptr && pixel_rows_chosen(picture.rows).held) {
        const pixel_rows_choice& choice = pixel_rows_chosen(picture.rows);
        char text[120];
        std::snprintf(text, sizeof text, "dither: %s\n", choice.method);
        dither = text;
        if (choice.has_lambda) {
            std::snprintf(text, sizeof text, "lambda: %.3g\n", choice.lambda);
            dither += text;
        }
    }
    char figures_text[400];
    std::snprintf(figures_text, sizeof figures_text,
                  "width: %" PRId32 "\n"
                  "height: %" PRId32 "\n"
                  "raster width: %" PRId32 "\n"
                  "records: %" PRId64 "\n"
                  "repeated lines: %" PRId64 "\n"
                  "stream bytes: %" PRIu64 "\n"
                  "baud: %" PRId32 "\n"
                  "seconds on the wire: %.1f\n",
                  picture.width, picture.height, (picture.width + 7) / 8 * 8, figures.records,
                  figures.rows - figures.records, bytes, baud, seconds);
    program_open_output();
    output_text(dither.c_str());
    output_text(figures_text);
    return program_finish_output() ? 0 : PROGRAM_EXIT_FAILURE;
}
