// SPDX-License-Identifier: MIT
#include "line/progress.h"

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

bool active = false;
std::string line_prefix;
std::int32_t picture_height = 0;
std::chrono::steady_clock::time_point started;
std::size_t shown_length = 0; // of the line now on the screen, to blank its rest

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
    std::string left = "?";
    if (figures.rows > 0) {
        left = duration_text(figures.seconds * (figures.height - figures.rows) / figures.rows);
    }
    char text[160];
    std::snprintf(text, sizeof text,
                  "row %" PRId32 " of %" PRId32 ", %d%%, %" PRIu64 " bytes, %" PRIu64 " bytes/s, %s left", figures.rows,
                  figures.height, percent, figures.bytes, bytes_a_second(figures), left.c_str());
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
    shown_length = 0;
    progress_show(0, 0);
}

void progress_show(std::int32_t rows, std::uint64_t bytes) {
    if (active) {
        show(progress_text({rows, picture_height, bytes, seconds_since_start()}));
    }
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
