// SPDX-License-Identifier: MIT
#include "line/attention.h"

#include "line/interrupt.h"
#include "line/output.h"
#include "line/progress.h"
#include "line/serial_line.h"

namespace {

// Nothing has left for this long while bytes wait: the terminal holds the
// line. A hand-over holds about a tenth of a second of the line's time.
constexpr double HELD_AFTER_SECONDS = 1.0;

constexpr const char* STOP_NOTICE =
    "stopping after this row; a second Ctrl-C quits at once and leaves the terminal in raster mode";

attention_settings now;
bool running = false;
bool stop_told = false;

void look() {
    const std::int32_t rows = attention_rows;
    const int signal = interrupt_take_attention();
    if (signal != 0) {
        // Kept up for the row loop, which stops at its next look.
        interrupt_attention.store(1, std::memory_order_relaxed);
    }
    if (!running) {
        return;
    }
    if (signal != 0 && !stop_told) {
        stop_told = true;
        if (now.tell_stop) {
            progress_print(now.program, STOP_NOTICE);
        }
    }
    const double waiting = output_waiting_seconds();
    const char* holder = serial_line_holder();
    const bool held = holder != nullptr && waiting >= HELD_AFTER_SECONDS;
    progress_show(rows, output_bytes_sent(), held ? holder : nullptr, held ? waiting : 0);
}

} // namespace

std::int32_t attention_rows = 0;

void attention_start(const attention_settings& settings) {
    now = settings;
    running = true;
    stop_told = false;
    attention_rows = 0;
}

void attention_end() {
    running = false;
}

bool attention_take() {
    look();
    return interrupt_signal() != 0;
}

void attention_while_waiting() {
    look();
}

bool attention_input_waits() {
    if (running && now.send_on_stall && interrupt_signal() == 0) {
        output_send_held();
    }
    look();
    return interrupt_signal() == 0;
}
