// SPDX-License-Identifier: MIT
#include "run_watch.h"

#include <cinttypes>
#include <cstdio>

#include "line/attention.h"
#include "line/interrupt.h"
#include "line/progress.h"
#include "line/serial_line.h"

namespace {

bool take_look(void*) {
    return attention_take();
}

bool stopped(void*) {
    return interrupt_signal() != 0;
}

void note(void*, const char* text) {
    progress_note(text);
}

void end_notes(void*) {
    progress_end_notes();
}

void while_waiting(void*) {
    attention_while_waiting();
}

bool input_waits(void*) {
    return attention_input_waits();
}

void input_blocks(void*, bool blocking) {
    attention_input_blocks(blocking);
}

std::string over_budget_message(const pixel_rows_choice& choice, std::int32_t baud) {
    const auto seconds = [baud](std::int64_t bytes) { return static_cast<double>(bytes) * WIRE_BITS_PER_BYTE / baud; };
    char message[300];
    if (choice.default_bytes == 0) {
        std::snprintf(message, sizeof message,
                      "no stream fits the budget; the smallest is %" PRId64 " bytes (%.1f seconds at %" PRId32 " baud)",
                      choice.smallest_bytes, seconds(choice.smallest_bytes), baud);
    } else {
        // A dither named on the command line: say what would fit.
        std::snprintf(message, sizeof message,
                      "--dither=%s needs %" PRId64 " bytes (%.1f seconds at %" PRId32
                      " baud), over the budget; %s %" PRId64 " bytes (%.1f seconds)",
                      choice.method, choice.smallest_bytes, seconds(choice.smallest_bytes), baud,
                      choice.default_fits ? "without --dither the picture fits in"
                                          : "no stream fits it: the default's smallest is",
                      choice.default_bytes, seconds(choice.default_bytes));
    }
    return message;
}

} // namespace

run_context run_watch() {
    run_context watch;
    watch.flag = &interrupt_attention;
    watch.look = take_look;
    watch.rows = &attention_rows;
    watch.stopped = stopped;
    watch.note = note;
    watch.notes_end = end_notes;
    watch.while_waiting = while_waiting;
    watch.input_waits = input_waits;
    watch.input_blocks = input_blocks;
    return watch;
}

bool run_watch_prepare(const picture_to_convert& picture, const run_context& context, std::int32_t baud,
                       std::string* error) {
    switch (conversion_prepare(picture, context, error)) {
    case prepare_result::done:
        return true;
    case prepare_result::input_failed:
        return false;
    case prepare_result::over_budget:
        break;
    }
    *error = over_budget_message(pixel_rows_chosen(picture.rows), baud);
    return false;
}
