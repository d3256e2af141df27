// SPDX-License-Identifier: MIT
// A clean stop: the signals that ask graster to stop (SIGINT, SIGTERM,
// SIGHUP; on Windows the console's Ctrl-C, Ctrl-Break and close events) are
// only noted, and the conversion run looks at one flag per row, so that it
// can finish the record it is writing and close the stream properly. A
// terminal that has sent XOFF can hold that finish forever, so a second
// signal ends the program at once, after the last-resort step (restoring the
// line as far as a signal handler can) and the quit message.
//
// The same flag carries a periodic tick. The handlers do not restart the
// call they interrupt: a read of a stalled picture or a write to a held line
// returns, so that whoever waits there looks at the flag again (the tick
// makes sure of that within a tick, should a stop come just before the call
// began), rewrites the progress line, and gives up the wait on a stop.
//
// A stop signal that was ignored when graster started (nohup) stays
// ignored; on removal every handler goes back to what it was.
//
// Module state: one set of handlers per program.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

// Set by a stop signal or a tick; the run clears it with
// interrupt_take_attention(). Read it with a relaxed load: one per row.
// Atomic, as the handlers run on other threads on Windows; lock-free, so
// that a POSIX signal handler may set it.
extern std::atomic<int> interrupt_attention;
static_assert(std::atomic<int>::is_always_lock_free);

// How often the tick comes: a wait looks at the flag at least this often.
constexpr std::int32_t INTERRUPT_TICK_MS = 100;

// Installs the handlers and starts the ticks. `last_resort` (may be null)
// runs inside the handler of the second signal, before the quit message
// and the end with 128 + that signal: it must be async-signal-safe.
void interrupt_install(void (*last_resort)());

// Puts every handler back as it was before interrupt_install and stops the
// ticks.
void interrupt_remove();

// The text the second signal writes to standard error before the process
// ends (at most 511 bytes; longer is cut). Written whole before a handler
// can see it.
void interrupt_set_quit_message(std::string_view text);

// Clears the attention flag; returns the first stop signal caught (0 for
// none). A stop stays caught once caught.
int interrupt_take_attention();

// The first stop signal caught, 0 for none.
int interrupt_signal();

// The exit status for a stop by `signal`: 128 + its number (130 for Ctrl-C).
int interrupt_exit_status(int signal);

// Windows: a console event or a tick cannot interrupt a call the main
// thread is blocked in, as a POSIX signal does. A blocking read or write on
// the main thread is announced with this (true before, false after), so
// that a stop or a tick can cancel it (a tick also cancels a read that a
// stop came too early for).
void interrupt_main_thread_blocks(bool blocking);
