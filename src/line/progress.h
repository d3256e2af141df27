// SPDX-License-Identifier: MIT
// The progress line: one line on standard error, rewritten in place (a
// carriage return is the only control character it sends), with the rows
// sent of the height, the percentage, the bytes, the bytes a second and the
// time left; ended with a newline and a one-line summary.
//
// Module state: one progress line per program.
#pragma once

#include <cstdint>
#include <string>

enum class progress_choice { automatic, always, never };

// Whether to keep a progress line for output on descriptor `output_fd`:
// forced by --progress / --no-progress; otherwise when standard error is a
// terminal and the output is a terminal device or a regular file (a pipe
// has a reader that shows its own) and not the very terminal standard error
// is on.
bool progress_wanted(int output_fd, progress_choice choice);

// Where a transfer stands, for the text of the line.
struct progress_figures {
    std::int32_t rows = 0;
    std::int32_t height = 0;
    std::uint64_t bytes = 0;
    double seconds = 0; // since the start
    // The recent pace: rows and bytes over the last `recent_seconds` (0:
    // none yet, the whole run's pace is taken).
    std::int32_t recent_rows = 0;
    std::uint64_t recent_bytes = 0;
    double recent_seconds = 0;
    const char* held_by = nullptr; // "XOFF" or "CTS" while the terminal holds the line
    double held_seconds = 0;
};

// "row 120 of 600, 20%, 4096 bytes, 960 bytes/s, 0:14 left": the bytes a
// second and the time left from the recent pace, "?" left while no row has
// gone in it. While the terminal holds the line: "row 120 of 600, 20%, 4096
// bytes, the terminal holds the line (XOFF) for 0:05".
std::string progress_text(const progress_figures& figures);

// "600 rows, 17384 bytes in 0:18, 960 bytes/s".
std::string progress_summary(const progress_figures& figures);

// Starts the clock and shows the line for a picture of `height` rows; the
// line starts with `program` and a colon, as every message does.
void progress_start(const char* program, std::int32_t height);

// Rewrites the line with `rows` sent and `bytes` out (no more often than a
// few times a second), and the holder of the line when it has been held
// for `held_seconds` (null: not held).
void progress_show(std::int32_t rows, std::uint64_t bytes, const char* held_by = nullptr, double held_seconds = 0);

// Prints `text` as a line of its own, above the progress line, which is
// rewritten below it the next time it is shown. Without a progress line,
// the one line "program: text".
void progress_print(const char* program, const char* text);

// True between progress_start and progress_finish.
bool progress_is_shown();
// Rewrites the line with `text` in place of the transfer's figures, for
// the work before the first row (such as "choosing dots: pass 2 of 5").
void progress_note(const char* text);

// Rewrites the line a last time, ends it, and prints the summary.
void progress_finish(std::int32_t rows, std::uint64_t bytes);
