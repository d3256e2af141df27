// SPDX-License-Identifier: MIT
#include "line/attention.h"

#include <chrono>

#include "line/interrupt.h"
#include "line/output.h"
#include "line/progress.h"
#include "line/serial_line.h"

namespace {

// Nothing has left for this long while bytes wait, or no byte of the
// picture has come: the transfer is held up, and the line says by what. A
// hand-over holds about a tenth of a second of the line's time.
constexpr double STALL_AFTER_SECONDS = 1.0;

constexpr const char* STOP_NOTICE =
    "stopping after this row; a second Ctrl-C quits at once and leaves the terminal in raster mode";

using steady = std::chrono::steady_clock;

attention_settings now;
bool running = false;
bool stop_told = false;

// The input's reads. A read that waits is interrupted by every tick and
// read again (attention_input_waits comes between): the wait runs from the
// first of them until one comes back with bytes.
struct input_reads {
    bool waiting = false; // a read has been interrupted and is read again
    bool again = false;   // the next read goes on with the same wait
    steady::time_point started;
    steady::time_point ended; // of the last read
};
input_reads input;

double seconds_between(steady::time_point from, steady::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// A wait that has ended: a long one is left out of the pace.
void end_input_wait() {
    if (input.waiting) {
        input.waiting = false;
        if (seconds_between(input.started, input.ended) >= STALL_AFTER_SECONDS) {
            progress_leave_out(input.started, input.ended);
        }
    }
}

progress_hold hold_now() {
    progress_hold hold;
    if (input.waiting) {
        hold.seconds = seconds_between(input.started, steady::now());
        hold.stall = hold.seconds >= STALL_AFTER_SECONDS ? progress_stall::input : progress_stall::none;
        // What was held went out meanwhile: the output may be stuck too,
        // but the picture is what the transfer waits for first.
        if (hold.stall == progress_stall::input) {
            return hold;
        }
    }
    const double waiting = output_waiting_seconds();
    if (waiting >= STALL_AFTER_SECONDS) {
        hold.stall = progress_stall::output;
        hold.seconds = waiting;
        hold.output = serial_line_active() ? "the line" : "the output";
        hold.held_by = serial_line_held_by();
    }
    return hold;
}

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
    // Outside a read's wait (whose look comes between its reads), the last
    // read brought bytes.
    if (!input.again) {
        end_input_wait();
    }
    if (signal != 0 && !stop_told) {
        stop_told = true;
        if (now.tell_stop) {
            progress_print(now.program, STOP_NOTICE);
        }
    }
    progress_show(rows, output_bytes_sent(), hold_now());
}

} // namespace

std::int32_t attention_rows = 0;

void attention_start(const attention_settings& settings) {
    now = settings;
    running = true;
    stop_told = false;
    attention_rows = 0;
    input = {};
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

void attention_input_blocks(bool blocking) {
    interrupt_main_thread_blocks(blocking);
    const steady::time_point time = steady::now();
    if (!blocking) {
        input.ended = time;
        return;
    }
    if (!input.again) {
        end_input_wait();
        input.started = time;
    }
    input.again = false;
}

bool attention_input_waits() {
    input.waiting = true;
    input.again = true;
    if (running && now.send_on_stall && interrupt_signal() == 0) {
        output_send_held();
    }
    look();
    return interrupt_signal() == 0;
}
