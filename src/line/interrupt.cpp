// SPDX-License-Identifier: MIT
#include "line/interrupt.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include <csignal>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/time.h>
#include <unistd.h>
#endif

#include "line/output.h"

std::atomic<int> interrupt_attention = 0;

namespace {

std::atomic<int> caught_signal = 0;
std::atomic<void (*)()> last_resort_step = nullptr;

// The quit message: the bytes first, then their length, so that a handler
// that sees a length sees the bytes it counts.
constexpr std::size_t QUIT_MESSAGE_CAPACITY = 512;
std::array<char, QUIT_MESSAGE_CAPACITY> quit_message{};
std::atomic<std::size_t> quit_length = 0;

void write_quit_message() {
    const std::size_t length = quit_length.load(std::memory_order_acquire);
#ifdef _WIN32
    // On the console's thread, where anything may be called: as every
    // message, so that a console shows a file's name as it is.
    output_write_text(2, std::string_view(quit_message.data(), length));
#else
    std::size_t done = 0;
    while (done < length) {
        const ssize_t wrote = write(2, quit_message.data() + done, length - done);
        if (wrote <= 0) {
            return;
        }
        done += static_cast<std::size_t>(wrote);
    }
#endif
}

// Everything here is async-signal-safe: lock-free atomics, the last-resort
// step (which promises to be), write and _exit.
void note_stop(int signal) {
    int none = 0;
    if (!caught_signal.compare_exchange_strong(none, signal)) {
        if (void (*step)() = last_resort_step.load(); step != nullptr) {
            step();
        }
        write_quit_message();
        _exit(interrupt_exit_status(signal));
    }
    interrupt_attention.store(1);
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
HANDLE main_thread = nullptr;
std::atomic<bool> main_thread_blocked = false;

// A stop while the main thread waits in a read or a write: the call is
// cancelled and returns with ERROR_OPERATION_ABORTED, and the waiter looks
// at the flag.
void wake_main_thread() {
    if (main_thread != nullptr && main_thread_blocked.load()) {
        CancelSynchronousIo(main_thread);
    }
}

BOOL WINAPI on_console_event(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
        note_stop(SIGINT);
        wake_main_thread();
        return TRUE;
    case CTRL_BREAK_EVENT:
        note_stop(SIGBREAK);
        wake_main_thread();
        return TRUE;
    case CTRL_CLOSE_EVENT:
        note_stop(CONSOLE_CLOSED_SIGNAL);
        wake_main_thread();
        Sleep(CONSOLE_CLOSE_GRACE_MS);
        return TRUE;
    default:
        return FALSE;
    }
}

// As a POSIX tick interrupts a blocked read, this one cancels it, so that
// the reader looks up (the progress line, "waiting for the picture"). A
// stop that came just before the read began cancelled nothing (no read was
// under way yet): the ticks after it cancel the read.
VOID CALLBACK on_tick(PVOID, BOOLEAN) {
    interrupt_attention.store(1);
    wake_main_thread();
}

#else

constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

// What each stop signal and SIGALRM did before, put back on removal.
std::array<struct sigaction, std::size(STOP_SIGNALS)> earlier_stop_actions{};
struct sigaction earlier_tick_action {};
bool installed = false;

void on_stop_signal(int signal) {
    note_stop(signal);
}

void on_tick(int) {
    interrupt_attention.store(1);
}

// No SA_RESTART: a blocked read or write returns, so that the caller sees
// the stop or the tick (see interrupt.h).
void set_handler(int signal, void (*handler)(int), struct sigaction* earlier) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(signal, &action, earlier);
}

bool ignored_now(int signal) {
    struct sigaction now {};
    return sigaction(signal, nullptr, &now) == 0 && now.sa_handler == SIG_IGN;
}

#endif

} // namespace

void interrupt_install(void (*last_resort)()) {
    last_resort_step = last_resort;
#ifdef _WIN32
    if (main_thread == nullptr) {
        DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &main_thread, 0, FALSE,
                        DUPLICATE_SAME_ACCESS);
    }
    if (tick_timer == nullptr) {
        caught_signal = 0;
        interrupt_attention = 0;
        SetConsoleCtrlHandler(on_console_event, TRUE);
        CreateTimerQueueTimer(&tick_timer, nullptr, on_tick, nullptr, INTERRUPT_TICK_MS, INTERRUPT_TICK_MS,
                              WT_EXECUTEDEFAULT);
    }
#else
    if (installed) {
        return;
    }
    installed = true;
    caught_signal = 0;
    interrupt_attention = 0;
    for (std::size_t i = 0; i < std::size(STOP_SIGNALS); ++i) {
        const int signal = STOP_SIGNALS[i];
        if (ignored_now(signal)) {
            // nohup and the like: the one who started graster wants it to
            // run on through this signal.
            sigaction(signal, nullptr, &earlier_stop_actions[i]);
        } else {
            set_handler(signal, on_stop_signal, &earlier_stop_actions[i]);
        }
    }
    set_handler(SIGALRM, on_tick, &earlier_tick_action);
    itimerval every{};
    every.it_interval.tv_sec = INTERRUPT_TICK_MS / 1000;
    every.it_interval.tv_usec = static_cast<suseconds_t>(INTERRUPT_TICK_MS % 1000) * 1000;
    every.it_value = every.it_interval;
    setitimer(ITIMER_REAL, &every, nullptr);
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
    if (!installed) {
        return;
    }
    installed = false;
    const itimerval stop{};
    setitimer(ITIMER_REAL, &stop, nullptr);
    sigaction(SIGALRM, &earlier_tick_action, nullptr);
    for (std::size_t i = 0; i < std::size(STOP_SIGNALS); ++i) {
        sigaction(STOP_SIGNALS[i], &earlier_stop_actions[i], nullptr);
    }
#endif
}

void interrupt_set_quit_message(std::string_view text) {
    quit_length.store(0, std::memory_order_release);
    const std::size_t length = std::min(text.size(), quit_message.size());
    std::memcpy(quit_message.data(), text.data(), length);
    quit_length.store(length, std::memory_order_release);
}

int interrupt_take_attention() {
    interrupt_attention.store(0, std::memory_order_relaxed);
    return caught_signal.load();
}

int interrupt_signal() {
    return caught_signal.load();
}

int interrupt_exit_status(int signal) {
    return 128 + signal;
}

void interrupt_main_thread_blocks([[maybe_unused]] bool blocking) {
#ifdef _WIN32
    main_thread_blocked.store(blocking);
#endif
}
