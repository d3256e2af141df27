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

namespace {

// The progress line is rewritten this often: a few times a second.
constexpr std::int32_t PROGRESS_TICK_MS = 250;

// Inside the handler of a second stop signal: only async-signal-safe steps.
void last_resort() {
    serial_line_restore_now();
    output_file_discard_now();
}

const char* output_name(const send_options& options, bool to_file) {
    return to_file ? options.output : "standard output";
}

} // namespace

int send_picture(const picture_to_convert& picture, const send_options& options) {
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
    const conversion_result result = convert_picture(picture, &figures);
    const bool written = output_flush();
    serial_line_finish();
    progress_finish(figures.rows, output_bytes_sent());

    int status = 0;
    if (!written) {
        message = std::string("write error: ") + std::strerror(output_error_number());
        program_report(to_file ? options.output : nullptr, message.c_str());
        status = PROGRAM_EXIT_FAILURE;
    } else if (result == conversion_result::input_failed) {
        program_report(pm_display_name(picture.file), conversion_input_error(picture));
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
