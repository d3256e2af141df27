// SPDX-License-Identifier: MIT
// A clean stop: the signals that ask graster to stop (SIGINT, SIGTERM,
// SIGHUP; on Windows the console's Ctrl-C, Ctrl-Break and close events) are
// only noted, and the conversion run looks at one flag per row, so that it
// can finish the record it is writing and close the stream properly. A
// terminal that has sent XOFF can hold that finish forever, so a second
// signal ends the program at once, after the last-resort step (restoring the
// line as far as a signal handler can).
//
// The same flag carries a periodic tick for the progress line, so that the
// row loop tests one thing for both.
//
// Module state: one set of handlers per program.
#pragma once

#include <csignal>
#include <cstdint>

// Set by a stop signal or a tick; the run clears it with
// interrupt_take_attention(). Read it directly: one load per row.
extern volatile std::sig_atomic_t interrupt_attention;

// Installs the handlers. `last_resort` (may be null) runs inside the
// handler of the second signal, before the process ends with 128 + that
// signal: it must be async-signal-safe.
void interrupt_install(void (*last_resort)());

// Puts the default handlers back and stops the ticks.
void interrupt_remove();

// Clears the attention flag; returns the first stop signal caught (0 for
// none). A stop stays caught once caught.
int interrupt_take_attention();

// The first stop signal caught, 0 for none.
int interrupt_signal();

// The exit status for a stop by `signal`: 128 + its number (130 for Ctrl-C).
int interrupt_exit_status(int signal);

// Raises the attention flag every `milliseconds` until interrupt_remove().
void interrupt_start_ticks(std::int32_t milliseconds);
