// SPDX-License-Identifier: MIT
#include "line/interrupt.h"

#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/time.h>
#include <unistd.h>
#endif

volatile std::sig_atomic_t interrupt_attention = 0;

namespace {

volatile std::sig_atomic_t caught_signal = 0;
void (*last_resort_step)() = nullptr;

// Everything here is async-signal-safe: stores to sig_atomic_t, the
// last-resort step (which promises to be), and _exit.
void note_stop(int signal) {
    if (caught_signal != 0) {
        if (last_resort_step != nullptr) {
            last_resort_step();
        }
        _exit(interrupt_exit_status(signal));
    }
    caught_signal = signal;
    interrupt_attention = 1;
}

#ifdef _WIN32

// Windows has no SIGHUP; a closed console is reported as one, the nearest
// meaning.
constexpr int CONSOLE_CLOSED_SIGNAL = 1;

// Windows ends the process as soon as the handler of a closed console
// returns, and at the latest after about 5 seconds: the handler waits that
// long, so that the run can close the stream and restore the port (its end
// ends the process and the wait with it).
constexpr DWORD CONSOLE_CLOSE_GRACE_MS = 5000;

HANDLE tick_timer = nullptr;

BOOL WINAPI on_console_event(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
        note_stop(SIGINT);
        return TRUE;
    case CTRL_BREAK_EVENT:
        note_stop(SIGBREAK);
        return TRUE;
    case CTRL_CLOSE_EVENT:
        note_stop(CONSOLE_CLOSED_SIGNAL);
        Sleep(CONSOLE_CLOSE_GRACE_MS);
        return TRUE;
    default:
        return FALSE;
    }
}

VOID CALLBACK on_tick(PVOID, BOOLEAN) {
    interrupt_attention = 1;
}

#else

constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

void on_stop_signal(int signal) {
    note_stop(signal);
}

void on_tick(int) {
    interrupt_attention = 1;
}

// SA_RESTART: a tick or the first stop must not break a write to the line
// or a read of the picture; the run notices the flag at the next row.
void set_handler(int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, nullptr);
}

#endif

} // namespace

void interrupt_install(void (*last_resort)()) {
    last_resort_step = last_resort;
    caught_signal = 0;
    interrupt_attention = 0;
#ifdef _WIN32
    SetConsoleCtrlHandler(on_console_event, TRUE);
#else
    for (const int signal : STOP_SIGNALS) {
        set_handler(signal, on_stop_signal);
    }
#endif
}

void interrupt_remove() {
#ifdef _WIN32
    if (tick_timer != nullptr) {
        DeleteTimerQueueTimer(nullptr, tick_timer, INVALID_HANDLE_VALUE);
        tick_timer = nullptr;
    }
    SetConsoleCtrlHandler(on_console_event, FALSE);
#else
    const itimerval stop{};
    setitimer(ITIMER_REAL, &stop, nullptr);
    set_handler(SIGALRM, SIG_DFL);
    for (const int signal : STOP_SIGNALS) {
        set_handler(signal, SIG_DFL);
    }
#endif
}

int interrupt_take_attention() {
    interrupt_attention = 0;
    return caught_signal;
}

int interrupt_signal() {
    return caught_signal;
}

int interrupt_exit_status(int signal) {
    return 128 + signal;
}

void interrupt_start_ticks(std::int32_t milliseconds) {
#ifdef _WIN32
    const auto period = static_cast<DWORD>(milliseconds);
    CreateTimerQueueTimer(&tick_timer, nullptr, on_tick, nullptr, period, period, WT_EXECUTEDEFAULT);
#else
    set_handler(SIGALRM, on_tick);
    itimerval every{};
    every.it_interval.tv_sec = milliseconds / 1000;
    every.it_interval.tv_usec = static_cast<suseconds_t>(milliseconds % 1000) * 1000;
    every.it_value = every.it_interval;
    setitimer(ITIMER_REAL, &every, nullptr);
#endif
}
