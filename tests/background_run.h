// SPDX-License-Identifier: MIT
// graster started in the background, for the tests that watch a run as it
// goes: on pseudo-terminals (real serial ports do not exist where the tests
// run), on pipes that bring a picture slowly, into files. The waits are
// bounded and generous, so that a loaded machine makes them slower, never
// wrong.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "test_support.h"

using clock_type = std::chrono::steady_clock;

using milliseconds = std::chrono::milliseconds;

inline constexpr std::uint8_t XON = 0x11;

inline constexpr std::uint8_t XOFF = 0x13;

// How long a run may take at most before the test gives up on it.
inline constexpr auto RUN_LIMIT = std::chrono::seconds(30);

// A tall picture of noise, widest the raster takes, as a file made once for
// all the tests of a process: its stream (about 140 KB) is far more than a
// pseudo-terminal holds, so graster is still writing while the test looks at
// the line.
const std::string& tall_picture_path();

// The master side of a pseudo-terminal, and its terminal side held open by
// the test too, so that its settings can be read during and after a run.
struct pseudo_terminal {
    int master = -1;
    int terminal = -1;
    std::string name;

    pseudo_terminal() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
            ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
            return;
        }
        name = ptsname(master);
        terminal = open(name.c_str(), O_RDWR | O_NOCTTY);
        fcntl(master, F_SETFL, O_NONBLOCK);
    }
    ~pseudo_terminal() {
        close(terminal);
        close(master);
    }
    pseudo_terminal(const pseudo_terminal&) = delete;
    pseudo_terminal& operator=(const pseudo_terminal&) = delete;

    termios settings() const {
        termios now{};
        tcgetattr(terminal, &now);
        return now;
    }

    // Everything that arrives within `wait` (0: what is there now).
    std::string read_for(milliseconds wait) const {
        std::string got;
        const auto end = clock_type::now() + wait;
        do {
            pollfd ready = {master, POLLIN, 0};
            poll(&ready, 1, 10);
            std::array<char, 65536> chunk;
            ssize_t n = 0;
            while ((n = read(master, chunk.data(), chunk.size())) > 0) {
                got.append(chunk.data(), static_cast<std::size_t>(n));
            }
        } while (clock_type::now() < end);
        return got;
    }

    void send(std::uint8_t byte) const {
        ASSERT_EQ(write(master, &byte, 1), 1);
    }
};

// Settings a user might have left on the line, each one something graster
// changes: cooked input with echo, output translation, 7 data bits with even
// parity and two stop bits, any character resuming output, 2400 baud. Put on
// the line and read back: a Linux pseudo-terminal keeps 8 bits without
// parity whatever it is told.
termios set_user_settings(const pseudo_terminal& line);

// The same settings, the speed and the control characters included.
bool same_settings(const termios& a, const termios& b);

// What a run's process gets besides its descriptors.
struct run_start {
    bool hangup_ignored = false; // SIGHUP ignored, as nohup leaves it
    // A terminal made the run's controlling terminal, in a session of its
    // own whose process group is its foreground: its Ctrl-C reaches the run.
    const char* controlling_terminal = nullptr;
};

// graster started with standard output on `out_fd`, standard error on
// `err_fd` and standard input on `in_fd` (closed when -1).
struct started_run {
    pid_t pid = -1;

    started_run(const std::vector<std::string>& args, int out_fd, int err_fd, int in_fd = -1,
                const run_start& start = {}) {
        std::vector<std::string> words = {GRASTER_BINARY};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& w : words) {
            argv.push_back(w.data());
        }
        argv.push_back(nullptr);
        pid = fork();
        if (pid == 0) {
            if (start.hangup_ignored) {
                std::signal(SIGHUP, SIG_IGN);
            }
            if (start.controlling_terminal != nullptr) {
                setsid();
                const int terminal = open(start.controlling_terminal, O_RDWR);
                ioctl(terminal, TIOCSCTTY, 0);
                close(terminal);
            }
            dup2(out_fd, 1);
            dup2(err_fd, 2);
            if (in_fd >= 0) {
                dup2(in_fd, 0);
            } else {
                close(0);
            }
            execv(argv[0], argv.data());
            _exit(127);
        }
    }

    // Still running: not ended, whether or not its end has been collected.
    bool running() const {
        siginfo_t info{};
        return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
    }

    // Waits for the end, reading the terminal as it goes (when given);
    // -1 when graster had to be killed, the signal's negative when one
    // ended it.
    int finish(const pseudo_terminal* line = nullptr, std::string* received = nullptr) {
        const auto deadline = clock_type::now() + RUN_LIMIT;
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (clock_type::now() > deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                return -1;
            }
            if (line != nullptr) {
                *received += line->read_for(milliseconds(0));
            } else {
                std::this_thread::sleep_for(milliseconds(5));
            }
        }
        if (line != nullptr) {
            *received += line->read_for(milliseconds(50));
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }
};

// The seconds `run` takes to end after this call (bounded by the run
// limit), with its exit status in `*status`.
double seconds_to_end(started_run* run, int* status);

// A pipe for a picture that comes slowly: the test writes its end and
// holds it open; graster's end is closed here once graster has it.
struct slow_input {
    std::array<int, 2> ends{-1, -1};
    slow_input() {
        EXPECT_EQ(pipe(ends.data()), 0);
        fcntl(ends[1], F_SETFD, FD_CLOEXEC); // graster must see the end of its input
    }
    ~slow_input() {
        close(ends[0]);
        close(ends[1]);
    }
    int reader() const {
        return ends[0];
    }
    void started() {
        close(ends[0]);
        ends[0] = -1;
    }
    void write_text(const std::string& text) const {
        EXPECT_EQ(write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    void close_end() {
        close(ends[1]);
        ends[1] = -1;
    }
};

// /dev/null for graster's standard output, and a file that takes its
// standard error.
struct output_files {
    int null_fd = open("/dev/null", O_WRONLY);
    std::string err_path = temp_file("line-run.err", "");
    int err_fd = open(err_path.c_str(), O_WRONLY | O_TRUNC);
    ~output_files() {
        close(null_fd);
        close(err_fd);
        std::remove(err_path.c_str());
    }
    std::string err() const {
        std::ifstream in(err_path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

// Waits, within the run limit, until a few rows' worth of the stream is
// there to read, reading none: graster has set the line up and is among the
// rows, and goes on until it fills what the pseudo-terminal holds.
void wait_for_bytes(const pseudo_terminal& line);

// What the terminal shows from `pid`'s line while the test waits for
// `quiet` with nothing arriving (bounded by the run limit).
std::string read_until_quiet(const pseudo_terminal& line, milliseconds quiet);

// graster's stream for the picture, written to a pipe.
std::string stream_to_pipe(const std::string& picture_path);

// Waits until graster sleeps in a wait of its own (a read, an open).
bool waits(const started_run& run);

// The longest a stop may take where graster waits: a fraction of a second,
// with room for a loaded machine.
inline constexpr double STOP_SECONDS = 0.5;

// `count` rows of a plain PBM 8 pixels wide, a pattern of stripes.
std::string eight_wide_rows(int count);

// The rows a stream read so far draws, closed here with a last count and the
// closing sequences; nullopt while it is no stream's beginning.
std::optional<std::size_t> rows_drawn_so_far(const std::string& received);
