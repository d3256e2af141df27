// SPDX-License-Identifier: MIT
// The progress line: one line on standard error, rewritten in place (a
// carriage return is the only control character it sends), with the rows
// sent of the height, the percentage, the bytes, the bytes a second and the
// time left, or what holds the transfer up; never wider than the terminal;
// ended with a newline and a one-line summary.
//
// Module state: one progress line per program.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

enum class progress_choice { automatic, always, never };

// Whether to keep a progress line for output on descriptor `output_fd`:
// forced by --progress / --no-progress; otherwise when standard error is a
// terminal and the output is a terminal device or a regular file (a pipe
// has a reader that shows its own) and not the very terminal standard error
// is on.
bool progress_wanted(int output_fd, progress_choice choice);

// Whether standard error is a terminal: where the search before the first
// row tells its progress, whatever the output.
bool progress_stderr_is_terminal();

// What holds the transfer up, when something does.
enum class progress_stall {
    none,
    output, // bytes wait and nothing leaves
    input,  // the picture does not come
};

struct progress_hold {
    progress_stall stall = progress_stall::none;
    double seconds = 0; // how long it has lasted
    // With an output stall: "the line" or "the output", and what may hold
    // it as far as graster can tell (such as "XOFF?"), or null.
    const char* output = "the output";
    const char* held_by = nullptr;
};

// Where a transfer stands, for the text of the line.
struct progress_figures {
    std::int32_t rows = 0;
    std::int32_t height = 0;
    std::uint64_t bytes = 0;
    double seconds = 0; // since the start
    double waited = 0;  // of those, waiting for the picture: left out of the pace
    // The recent pace: rows and bytes over the last `recent_seconds` (0:
    // none yet, the whole run's pace is taken).
    std::int32_t recent_rows = 0;
    std::uint64_t recent_bytes = 0;
    double recent_seconds = 0;
    progress_hold hold;
};

// The terminal's width when nothing tells it.
constexpr std::size_t PROGRESS_DEFAULT_COLUMNS = 80;

// "row 120 of 600, 20%, 4096 bytes, 960 bytes/s, 0:14 left": the bytes a
// second and the time left from the recent pace, "?" left while no row has
// gone in it. While the output takes nothing: "row 120 of 600, 20%, 4096
// bytes, the line takes no bytes (0:05)", with ", held by XOFF?" where the
// flow control may be why; while the input stalls: "row 120 of 600, 20%,
// 4096 bytes, waiting for the picture (0:05)". At most `columns`
// characters: the bytes are left out first, then the rate, then the rest
// is said short ("12%, takes no bytes (0:05)"), then the end is cut.
std::string progress_text(const progress_figures& figures, std::size_t columns = SIZE_MAX);

// "600 rows, 17384 bytes in 0:18, 960 bytes/s", the bytes a second over
// the time not waited for the picture.
std::string progress_summary(const progress_figures& figures);

// The columns of standard error's terminal: its window's width, else the
// COLUMNS variable, else PROGRESS_DEFAULT_COLUMNS. Asked at every redraw,
// so that a resized window is followed.
std::size_t progress_columns();

// Starts the clock and shows the line for a picture of `height` rows; the
// line starts with `program` and a colon, as every message does.
void progress_start(const char* program, std::int32_t height);

// Rewrites the line with `rows` sent and `bytes` out (no more often than a
// few times a second), and what holds the transfer up, if anything.
void progress_show(std::int32_t rows, std::uint64_t bytes, const progress_hold& hold = {});

// Leaves the time from `from` to `to`, when the input stalled, out of the
// pace and the time left (as far as it falls after the start).
void progress_leave_out(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to);

// Prints `text` as a line of its own, above the progress line, which is
// rewritten below it the next time it is shown. Without a progress line,
// the one line "program: text".
void progress_print(const char* program, const char* text);

// True between progress_start and progress_finish.
bool progress_is_shown();

// Rewrites the line with `text` in place of the transfer's figures, for
// the work before the first row (such as "choosing dots: try 2 of at most
// 9"). Without a progress line, and with standard error a terminal, the
// note has a line of its own, rewritten in place, until progress_start or
// progress_end_notes.
void progress_note(const char* text);

// The name a note's line of its own starts with (progress_start names the
// progress line's).
void progress_set_name(const char* program);

// Ends a note's line of its own (blanks it), if one is shown.
void progress_end_notes();

// Rewrites the line a last time, ends it, and prints the summary.
void progress_finish(std::int32_t rows, std::uint64_t bytes);
