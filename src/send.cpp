// SPDX-License-Identifier: MIT
#include "send.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "line/attention.h"
#include "line/interrupt.h"
#include "line/output.h"
#include "line/output_file.h"
#include "program.h"
#include "run_watch.h"
#include "stream/stream_writer.h"

namespace {

const char* output_name(const send_options& options, bool to_file) {
    return to_file ? options.output : "standard output";
}

// Whether the stream goes to a regular file (which may keep its buffer
// while the input stalls: nobody watches it fill).
bool is_regular_file(int fd) {
    struct stat status {};
    return fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

// What a second stop leaves behind, written by its handler.
void set_quit_message(const send_options& options, bool to_file) {
    std::string text = progress_is_shown() ? "\n" : "";
    text += program_name();
    text += ": quit at once: ";
    if (to_file && !serial_line_active()) {
        text += std::string(options.output) + " is left as it was";
    } else {
        text += "the stream is cut off";
        if (serial_line_active()) {
            text += " and the terminal is left in raster mode; ";
            text += program_name();
            text += to_file ? " --reset -o " + std::string(options.output) + " takes it out"
                            : " --reset, sent where this stream went, takes it out";
        }
    }
    text += "\n";
    interrupt_set_quit_message(text);
}

// Where the stream goes: -o's file or device, or standard output.
struct destination {
    bool to_file = false;
    std::FILE* stream = stdout;
    int fd = 1;
    byte_sink* sink = nullptr; // the output's, once open
};

void wait_for_room(void*) {
    serial_line_wait_for_room();
}

// Opens where the stream goes and sets up its serial line, if it is one,
// their waits taken from `context`: true with `*to`; false, with the failure
// reported and the exit status in `*status`.
bool open_destination(const send_options& options, const run_context& context, destination* to, int* status) {
    std::string message;
    to->to_file = options.output != nullptr && std::strcmp(options.output, "-") != 0;
    if (to->to_file) {
        if (!output_file_open(options.output, &message)) {
            if (interrupt_signal() != 0) {
                program_report(nullptr, "interrupted while waiting for the output to open; nothing sent");
                *status = interrupt_exit_status(interrupt_signal());
                return false;
            }
            program_report(nullptr, message.c_str());
            *status = PROGRAM_EXIT_FAILURE;
            return false;
        }
        to->stream = output_file_stream();
        to->fd = output_file_descriptor();
    } else {
        // Our buffer already gathers large writes; a second one in stdio
        // would only copy every byte once more.
        std::setvbuf(stdout, nullptr, _IONBF, 0);
    }
    if (!serial_line_open(to->fd, options.line, {context.while_waiting, context.context}, &message)) {
        program_report(output_name(options, to->to_file), message.c_str());
        output_file_discard();
        *status = PROGRAM_EXIT_FAILURE;
        return false;
    }
    to->sink = output_open(to->stream, {serial_line_active() ? wait_for_room : nullptr, context.while_waiting,
                                        context.context});
    if (serial_line_active()) {
        output_set_hold_limit(serial_line_hold_bytes());
    }
    return true;
}

// Reports a failed write; 0 when every byte went out.
int write_status(const send_options& options, bool to_file, bool written) {
    if (written) {
        return 0;
    }
    const std::string message = std::string("write error: ") + std::strerror(output_error_number());
    program_report(output_name(options, to_file), message.c_str());
    return PROGRAM_EXIT_FAILURE;
}

} // namespace

// Inside the handler of a second stop signal: only async-signal-safe steps.
void send_last_resort() {
    serial_line_restore_now();
    output_file_discard_now();
}

int send_picture(const picture_to_convert& picture, const send_options& options, const run_context& context) {
    destination to;
    int status = 0;
    if (!open_destination(options, context, &to, &status)) {
        return status;
    }
    const bool to_file = to.to_file;
    const int fd = to.fd;
    std::string message;
    if (progress_wanted(fd, options.progress)) {
        progress_start(program_name(), picture.height);
        if (serial_line_restarted()) {
            progress_print(program_name(), "the line was held by an XOFF from before: its old output dropped, and "
                                           "output restarted");
        }
    }
    set_quit_message(options, to_file);
    attention_start({program_name(), progress_stderr_is_terminal(), !is_regular_file(fd)});

    conversion_figures figures;
    run_context run = context;
    run.sink = to.sink;
    const bool prepared = run_watch_prepare(picture, run, options.time_baud, &message);
    if (prepared && picture.rows != nullptr && pixel_rows_chosen(picture.rows).held && progress_is_shown()) {
        // The transfer's pace and time left from its own start, not the
        // search's.
        progress_start(program_name(), picture.height);
    }
    const conversion_result result =
        prepared ? convert_picture(picture, run, &figures) : conversion_result::input_failed;
    const bool written = output_flush();
    serial_line_finish();
    attention_end();
    progress_finish(figures.rows, output_bytes_sent());

    status = write_status(options, to_file, written);
    if (status == 0 && result == conversion_result::input_failed && interrupt_signal() == 0) {
        program_report(pm_display_name(picture.file), !prepared              ? message.c_str()
                                                      : figures.out_of_memory ? CONVERSION_OUT_OF_MEMORY
                                                                              : conversion_input_error(picture));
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
    // Damage the picture's library got past, the picture whole: said once,
    // after the stream, and only where nothing failed.
    if (status == 0 && conversion_warning(picture) != nullptr) {
        program_report(pm_display_name(picture.file), conversion_warning(picture));
    }
    return status;
}

int send_reset(const send_options& options, const run_context& context) {
    destination to;
    int status = 0;
    if (!open_destination(options, context, &to, &status)) {
        return status;
    }
    const bool to_file = to.to_file;
    set_quit_message(options, to_file);
    stream_reset(to.sink);
    const bool written = output_flush();
    serial_line_finish();
    status = write_status(options, to_file, written);
    std::string message;
    if (to_file && status == 0 && !output_file_commit(&message)) {
        program_report(nullptr, message.c_str());
        status = PROGRAM_EXIT_FAILURE;
    } else if (to_file && status != 0) {
        output_file_discard();
    }
    return status;
}
