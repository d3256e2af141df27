// SPDX-License-Identifier: MIT
#include "line/progress.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <sys/stat.h>

#include "line/output.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/ioctl.h>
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
double left_out = 0; // seconds the input stalled, not counted in the pace
double last_drawn = -1;
std::size_t shown_length = 0; // of the line now on the screen, to blank its rest
bool note_shown = false;      // a note's line of its own, without a progress line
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
    const double seconds = figures.seconds - figures.waited;
    return seconds > 0 ? static_cast<std::uint64_t>(static_cast<double>(figures.bytes) / seconds) : 0;
}

// The pace to tell: the recent one when there is one, else the whole run's.
progress_figures pace_of(const progress_figures& figures) {
    if (figures.recent_seconds > 0) {
        progress_figures pace;
        pace.rows = figures.recent_rows;
        pace.height = figures.height;
        pace.bytes = figures.recent_bytes;
        pace.seconds = figures.recent_seconds;
        return pace;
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

// Writes `text` at the start of the line, blanking what is left of the
// line shown before, and then `end`. The progress line stays within
// `columns` less one (a terminal may wrap at once when its last column is
// written), so that rewriting it never leaves a copy; a message (`cut`
// false) may be longer and wrap, as it stays.
void write_in_place(std::string_view text, std::size_t columns, bool cut, const char* end) {
    const std::size_t room = columns > 1 ? columns - 1 : 1;
    std::string line = "\r";
    line.append(cut ? text.substr(0, room) : text);
    const std::size_t length = line.size() - 1;
    const std::size_t blank = std::min(shown_length, room);
    if (length < blank) {
        line.append(blank - length, ' ');
    }
    shown_length = length;
    line += end;
    output_write_text(2, line);
}

// The progress line: the program's name and `text`.
void show(const std::string& text) {
    write_in_place(line_prefix + ": " + text, progress_columns(), true, "");
}

// The transfer's figures, in the terminal's width.
void show_figures(const progress_figures& figures) {
    const std::size_t columns = progress_columns();
    const std::size_t prefix = line_prefix.size() + 2;
    show(progress_text(figures, columns > prefix + 1 ? columns - prefix - 1 : 1));
}

progress_figures figures_at(std::int32_t rows, std::uint64_t bytes, double seconds, double waited) {
    progress_figures figures;
    figures.rows = rows;
    figures.height = picture_height;
    figures.bytes = bytes;
    figures.seconds = seconds;
    figures.waited = waited;
    return figures;
}

// One of a line's parts, as progress_text joins them.
void append_part(std::string* line, std::string_view part) {
    if (!line->empty()) {
        *line += ", ";
    }
    *line += part;
}

} // namespace

std::size_t progress_columns() {
#ifdef _WIN32
    CONSOLE_SCREEN_BUFFER_INFO console{};
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &console) &&
        console.srWindow.Right >= console.srWindow.Left) {
        return static_cast<std::size_t>(console.srWindow.Right - console.srWindow.Left + 1);
    }
#else
    winsize window{};
    if (ioctl(2, TIOCGWINSZ, &window) == 0 && window.ws_col > 0) {
        return window.ws_col;
    }
#endif
    if (const char* columns = std::getenv("COLUMNS"); columns != nullptr) {
        char* end = nullptr;
        const long value = std::strtol(columns, &end, 10);
        if (end != columns && *end == '\0' && value > 0 && value <= 10000) {
            return static_cast<std::size_t>(value);
        }
    }
    return PROGRESS_DEFAULT_COLUMNS;
}

bool progress_stderr_is_terminal() {
    return is_terminal(2);
}

bool progress_wanted(int output_fd, progress_choice choice) {
    if (choice != progress_choice::automatic) {
        return choice == progress_choice::always;
    }
    return is_terminal(2) && output_suits(output_fd);
}

std::string progress_text(const progress_figures& figures, std::size_t columns) {
    const int percent = figures.height > 0 ? static_cast<int>(std::int64_t{figures.rows} * 100 / figures.height) : 100;
    char position[64];
    std::snprintf(position, sizeof position, "row %" PRId32 " of %" PRId32 ", %d%%", figures.rows, figures.height,
                  percent);
    char bytes[32];
    std::snprintf(bytes, sizeof bytes, "%" PRIu64 " bytes", figures.bytes);
    // The rate, or nothing while something holds the transfer up; then how
    // long is left, or what holds it.
    char rate[32] = "";
    char state[96];
    char short_state[64]; // for a narrow terminal
    const progress_hold& hold = figures.hold;
    const std::string held_for = duration_text(hold.seconds);
    if (hold.stall == progress_stall::output) {
        std::snprintf(state, sizeof state, "%s takes no bytes (%s)%s%s", hold.output, held_for.c_str(),
                      hold.held_by != nullptr ? ", held by " : "", hold.held_by != nullptr ? hold.held_by : "");
        std::snprintf(short_state, sizeof short_state, "takes no bytes (%s)", held_for.c_str());
    } else if (hold.stall == progress_stall::input) {
        std::snprintf(state, sizeof state, "waiting for the picture (%s)", held_for.c_str());
        std::snprintf(short_state, sizeof short_state, "waiting for input (%s)", held_for.c_str());
    } else {
        const progress_figures pace = pace_of(figures);
        std::string left = "?";
        if (pace.rows > 0) {
            left = duration_text((pace.seconds - pace.waited) * (figures.height - figures.rows) / pace.rows);
        }
        std::snprintf(rate, sizeof rate, "%" PRIu64 " bytes/s", bytes_a_second(pace));
        std::snprintf(state, sizeof state, "%s left", left.c_str());
        std::snprintf(short_state, sizeof short_state, "%s left", left.c_str());
    }
    // The whole line, then without the bytes, then without the rate too,
    // then the percentage and the short state; the shortest is cut where it
    // must be.
    char percentage[8];
    std::snprintf(percentage, sizeof percentage, "%d%%", percent);
    const struct {
        const char* first;
        bool with_bytes;
        bool with_rate;
        const char* last;
    } FORMS[] = {
        {position, true, true, state},
        {position, false, true, state},
        {position, false, false, state},
        {percentage, false, false, short_state},
    };
    std::string text;
    for (const auto& form : FORMS) {
        text = form.first;
        if (form.with_bytes) {
            append_part(&text, bytes);
        }
        if (form.with_rate && rate[0] != '\0') {
            append_part(&text, rate);
        }
        append_part(&text, form.last);
        if (text.size() <= columns) {
            return text;
        }
    }
    text.resize(columns);
    while (!text.empty() && (text.back() == ',' || text.back() == ' ')) {
        text.pop_back();
    }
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
    note_shown = false; // the progress line takes the note's place
    picture_height = height;
    started = std::chrono::steady_clock::now();
    left_out = 0;
    last_drawn = -1;
    sample_count = 0;
    next_sample = 0;
    progress_show(0, 0);
}

void progress_set_name(const char* program) {
    line_prefix = program;
}

void progress_note(const char* text) {
    if (active) {
        show(text);
    } else if (is_terminal(2)) {
        // The search before the first row can take seconds with nothing
        // else on the screen (--info, a stream into a pipe).
        note_shown = true;
        show(text);
    }
}

void progress_end_notes() {
    if (note_shown && !active) {
        write_in_place("", progress_columns(), true, "\r");
    }
    note_shown = false;
}

bool progress_is_shown() {
    return active;
}

void progress_leave_out(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
    if (active && to > started) {
        left_out += std::chrono::duration<double>(to - std::max(from, started)).count();
    }
}

void progress_show(std::int32_t rows, std::uint64_t bytes, const progress_hold& hold) {
    if (!active) {
        return;
    }
    // The pace's clock stops while the input stalls.
    const double now = seconds_since_start();
    if (last_drawn >= 0 && now - last_drawn < REDRAW_SECONDS) {
        return;
    }
    last_drawn = now;
    const double waited = left_out + (hold.stall == progress_stall::input ? std::min(hold.seconds, now) : 0);
    const double counted = now - waited;
    progress_figures figures = figures_at(rows, bytes, now, waited);
    if (const progress_sample* start = recent_start(counted); start != nullptr && counted > start->seconds) {
        figures.recent_rows = rows - start->rows;
        figures.recent_bytes = bytes - start->bytes;
        figures.recent_seconds = counted - start->seconds;
    }
    figures.hold = hold;
    if (hold.stall != progress_stall::input) {
        add_sample({counted, rows, bytes});
    }
    show_figures(figures);
}

void progress_print(const char* program, const char* text) {
    if (active) {
        // Over the progress line, which comes back below it at the next look.
        write_in_place(line_prefix + ": " + text, progress_columns(), false, "\n");
        shown_length = 0;
        last_drawn = -1;
        return;
    }
    output_write_text(2, std::string(program) + ": " + text + "\n");
}

void progress_finish(std::int32_t rows, std::uint64_t bytes) {
    if (!active) {
        return;
    }
    const progress_figures figures = figures_at(rows, bytes, seconds_since_start(), left_out);
    show_figures(figures);
    const std::string summary = "\n" + line_prefix + ": " + progress_summary(figures) + "\n";
    output_write_text(2, summary);
    shown_length = 0;
    active = false;
}
