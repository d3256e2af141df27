// SPDX-License-Identifier: MIT
#include "line/progress.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <sys/stat.h>

#ifdef _WIN32
#include <io.h>
#else
#include <termios.h>
#endif

namespace {

// The line is rewritten no more often than this.
constexpr double REDRAW_SECONDS = 0.25;

// The recent pace is taken over about this long: long enough to even out a
// line's bursts, short enough that a stall is forgotten soon after.
constexpr double RECENT_SECONDS = 8.0;

// One look at where the transfer stood, a few a second.
struct progress_sample {
    double seconds = 0;
    std::int32_t rows = 0;
    std::uint64_t bytes = 0;
};
constexpr std::size_t SAMPLE_COUNT = 64; // RECENT_SECONDS at REDRAW_SECONDS, and room

bool active = false;
std::string line_prefix;
std::int32_t picture_height = 0;
std::chrono::steady_clock::time_point started;
double last_drawn = -1;
std::size_t shown_length = 0; // of the line now on the screen, to blank its rest
std::array<progress_sample, SAMPLE_COUNT> samples{};
std::size_t sample_count = 0; // samples[(next - 1) % SAMPLE_COUNT] is the newest
std::size_t next_sample = 0;

bool is_terminal(int fd) {
#ifdef _WIN32
    return _isatty(fd) != 0;
#else
    // What isatty asks, without one more symbol for the loader to bind.
    termios settings{};
    return tcgetattr(fd, &settings) == 0;
#endif
}

// The output is a terminal device or a regular file, and not standard
// error's own terminal.
bool output_suits(int output_fd) {
    struct stat output {};
    if (fstat(output_fd, &output) != 0) {
        return false;
    }
    if (S_ISREG(output.st_mode)) {
        return true;
    }
    if (!is_terminal(output_fd)) {
        return false;
    }
#ifdef _WIN32
    return true; // a COM port is never the console
#else
    struct stat error {};
    return fstat(2, &error) != 0 || error.st_rdev != output.st_rdev;
#endif
}

std::string duration_text(double seconds) {
    const auto whole = static_cast<std::int64_t>(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%" PRId64 ":%02" PRId64, whole / 60, whole % 60);
    return text;
}

std::uint64_t bytes_a_second(const progress_figures& figures) {
    return figures.seconds > 0 ? static_cast<std::uint64_t>(static_cast<double>(figures.bytes) / figures.seconds) : 0;
}

// The pace to tell: the recent one when there is one, else the whole run's.
progress_figures pace_of(const progress_figures& figures) {
    if (figures.recent_seconds > 0) {
        return {figures.recent_rows, figures.height, figures.recent_bytes, figures.recent_seconds};
    }
    return figures;
}

void add_sample(const progress_sample& sample) {
    samples[next_sample] = sample;
    next_sample = (next_sample + 1) % SAMPLE_COUNT;
    sample_count = std::min(sample_count + 1, SAMPLE_COUNT);
}

// The oldest sample within RECENT_SECONDS of `now` (the oldest kept if none
// is that recent), or null with none kept.
const progress_sample* recent_start(double now) {
    const progress_sample* oldest = nullptr;
    for (std::size_t i = 0; i < sample_count; ++i) {
        const progress_sample& s = samples[(next_sample + SAMPLE_COUNT - sample_count + i) % SAMPLE_COUNT];
        oldest = oldest == nullptr ? &s : oldest;
        if (now - s.seconds <= RECENT_SECONDS) {
            return &s;
        }
    }
    return oldest;
}

double seconds_since_start() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

void show(const std::string& text) {
    std::string line = std::string("\r") + line_prefix.c_str() + ": " + text;
    const std::size_t length = line.size();
    if (length < shown_length) {
        line.append(shown_length - length, ' ');
    }
    shown_length = length;
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

} // namespace

bool progress_wanted(int output_fd, progress_choice choice) {
    if (choice != progress_choice::automatic) {
        return choice == progress_choice::always;
    }
    return is_terminal(2) && output_suits(output_fd);
}

std::string progress_text(const progress_figures& figures) {
    const int percent = figures.height > 0 ? static_cast<int>(std::int64_t{figures.rows} * 100 / figures.height) : 100;
    char text[200];
    if (figures.held_by != nullptr) {
        std::snprintf(text, sizeof text,
                      "row %" PRId32 " of %" PRId32 ", %d%%, %" PRIu64
                      " bytes, the terminal holds the line (%s) for %s",
                      figures.rows, figures.height, percent, figures.bytes, figures.held_by,
                      duration_text(figures.held_seconds).c_str());
        return text;
    }
    const progress_figures pace = pace_of(figures);
    std::string left = "?";
    if (pace.rows > 0) {
        left = duration_text(pace.seconds * (figures.height - figures.rows) / pace.rows);
    }
    std::snprintf(text, sizeof text,
                  "row %" PRId32 " of %" PRId32 ", %d%%, %" PRIu64 " bytes, %" PRIu64 " bytes/s, %s left", figures.rows,
                  figures.height, percent, figures.bytes, bytes_a_second(pace), left.c_str());
    return text;
}

std::string progress_summary(const progress_figures& figures) {
    char text[160];
    std::snprintf(text, sizeof text, "%" PRId32 " rows, %" PRIu64 " bytes in %s, %" PRIu64 " bytes/s", figures.rows,
                  figures.bytes, duration_text(figures.seconds).c_str(), bytes_a_second(figures));
    return text;
}

void progress_start(const char* program, std::int32_t height) {
    line_prefix = program;
    active = true;
    picture_height = height;
    started = std::chrono::steady_clock::now();
    last_drawn = -1;
    shown_length = 0;
    sample_count = 0;
    next_sample = 0;
    progress_show(0, 0);
}

void progress_note(const char* text) {
    if (active) {
        show(text);
    }
}

bool progress_is_shown() {
    return active;
}

void progress_show(std::int32_t rows, std::uint64_t bytes, const char* held_by, double held_seconds) {
    if (!active) {
        return;
    }
    const double now = seconds_since_start();
    if (last_drawn >= 0 && now - last_drawn < REDRAW_SECONDS) {
        return;
    }
    last_drawn = now;
    progress_figures figures = {rows, picture_height, bytes, now};
    if (const progress_sample* start = recent_start(now); start != nullptr && now > start->seconds) {
        figures.recent_rows = rows - start->rows;
        figures.recent_bytes = bytes - start->bytes;
        figures.recent_seconds = now - start->seconds;
    }
    figures.held_by = held_by;
    figures.held_seconds = held_seconds;
    add_sample({now, rows, bytes});
    show(progress_text(figures));
}

void progress_print(const char* program, const char* text) {
    std::string line;
    if (active) {
        line = "\r" + line_prefix + ": " + text;
        if (line.size() < shown_length) {
            line.append(shown_length - line.size(), ' ');
        }
        shown_length = 0;
        last_drawn = -1; // the progress line comes back at the next look
    } else {
        line = std::string(program) + ": " + text;
    }
    line += '\n';
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

void progress_finish(std::int32_t rows, std::uint64_t bytes) {
    if (!active) {
        return;
    }
    const progress_figures figures = {rows, picture_height, bytes, seconds_since_start()};
    show(progress_text(figures));
    const std::string summary = "\n" + line_prefix + ": " + progress_summary(figures) + "\n";
    std::fputs(summary.c_str(), stderr);
    active = false;
}
