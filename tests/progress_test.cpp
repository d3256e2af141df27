// SPDX-License-Identifier: MIT
// The progress line (line/progress.h): its text, and through the built
// graster shown on a terminal only, never on the terminal the stream goes
// to, never wider than that terminal, and saying what holds the transfer
// up.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "background_run.h"
#include "line/progress.h"

TEST(progress, shown_on_a_terminal_only) {
    const std::string pbm = temp_file("progress.pbm", "P1 8 3\n11111111\n00000000\n10101010\n");
    const std::string target = temp_file("progress.stream", "");
    struct progress_case {
        std::vector<std::string> options;
        bool err_on_terminal;
        bool shown;
    };
    const progress_case CASES[] = {
        {{}, true, true},
        {{}, false, false},
        {{"--progress"}, false, true},
        {{"--no-progress"}, true, false},
    };
    for (const auto& c : CASES) {
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"-o", target, pbm});
        SCOPED_TRACE(joined(args) + (c.err_on_terminal ? "(terminal)" : "(file)"));
        pseudo_terminal err_line;
        output_files files;
        started_run run(args, files.null_fd, c.err_on_terminal ? err_line.terminal : files.err_fd);
        std::string err;
        EXPECT_EQ(run.finish(&err_line, &err), 0);
        err += files.err();
        if (c.shown) {
            // The line ends as the picture does, then the summary.
            EXPECT_NE(err.find("graster: row 0 of 3, 0%, 0 bytes"), std::string::npos) << err;
            EXPECT_NE(err.find("graster: row 3 of 3, 100%, "), std::string::npos) << err;
            EXPECT_NE(err.find("\ngraster: 3 rows, "), std::string::npos) << err;
            for (const char ch : err) {
                EXPECT_TRUE(ch == '\r' || ch == '\n' || static_cast<unsigned char>(ch) >= 0x20) << int(ch);
            }
        } else {
            EXPECT_EQ(err, "");
        }
    }
    std::remove(pbm.c_str());
    std::remove(target.c_str());

    // Not on the terminal the stream goes to: it would land in the picture.
    pseudo_terminal line;
    const std::string expected = stream_to_pipe(tall_picture_path());
    output_files files;
    started_run run({"-o", line.name, tall_picture_path()}, files.null_fd, line.terminal);
    std::string received;
    EXPECT_EQ(run.finish(&line, &received), 0);
    EXPECT_TRUE(received == expected) << received.size() << " bytes received, " << expected.size() << " sent";
}

TEST(progress, line_says_where_the_transfer_stands_and_what_holds_it_up_cut_to_the_width) {
    const progress_hold line_held = {progress_stall::output, 65.0, "the line", "XOFF?"};
    const progress_hold output_held = {progress_stall::output, 5.0, "the output", nullptr};
    const progress_hold input_stalled = {progress_stall::input, 125.0};
    // Where a transfer stands: rows of the height, bytes, seconds, the
    // recent pace, and what holds it up.
    const auto figures = [](std::int32_t rows, std::int32_t height, std::uint64_t sent, double seconds,
                            std::int32_t recent_rows = 0, std::uint64_t recent_bytes = 0, double recent_seconds = 0,
                            const progress_hold& hold = {}) {
        return progress_figures{rows, height, sent, seconds, 0, recent_rows, recent_bytes, recent_seconds, hold};
    };
    struct text_case {
        progress_figures figures;
        std::size_t columns;
        const char* text;
    };
    const text_case CASES[] = {
        {figures(0, 600, 0, 0.0), SIZE_MAX, "row 0 of 600, 0%, 0 bytes, 0 bytes/s, ? left"},
        {figures(120, 600, 4800, 5.0), SIZE_MAX, "row 120 of 600, 20%, 4800 bytes, 960 bytes/s, 0:20 left"},
        // After a long stall the recent pace tells, not the run's average:
        // 300 rows in 20 minutes, but the last 40 rows in 8 seconds.
        {figures(300, 600, 12000, 1200.0, 40, 1600, 8.0), SIZE_MAX,
         "row 300 of 600, 50%, 12000 bytes, 200 bytes/s, 1:00 left"},
        // Nothing went in the recent pace: no guess.
        {figures(300, 600, 12000, 1200.0, 0, 0, 8.0), SIZE_MAX, "row 300 of 600, 50%, 12000 bytes, 0 bytes/s, ? left"},
        // What holds the transfer up, said as far as graster can know it.
        {figures(300, 600, 12000, 1200.0, 0, 0, 8.0, line_held), SIZE_MAX,
         "row 300 of 600, 50%, 12000 bytes, the line takes no bytes (1:05), held by XOFF?"},
        {figures(300, 600, 12000, 1200.0, 0, 0, 8.0, output_held), SIZE_MAX,
         "row 300 of 600, 50%, 12000 bytes, the output takes no bytes (0:05)"},
        {figures(946, 3300, 132368, 60.0, 0, 0, 8.0, input_stalled), SIZE_MAX,
         "row 946 of 3300, 28%, 132368 bytes, waiting for the picture (2:05)"},
        // Narrow: the bytes go first, then the rate, then the end is cut.
        {figures(154, 3300, 21248, 20.0), 57, "row 154 of 3300, 4%, 21248 bytes, 1062 bytes/s, 6:49 left"},
        {figures(154, 3300, 21248, 20.0), 56, "row 154 of 3300, 4%, 1062 bytes/s, 6:49 left"},
        {figures(154, 3300, 21248, 20.0), 40, "row 154 of 3300, 4%, 6:49 left"},
        {figures(154, 3300, 21248, 20.0), 20, "4%, 6:49 left"},
        {figures(154, 3300, 21248, 20.0, 0, 0, 0, line_held), 40, "4%, takes no bytes (1:05)"},
        {figures(154, 3300, 21248, 20.0, 0, 0, 0, input_stalled), 40, "4%, waiting for input (2:05)"},
        {figures(154, 3300, 21248, 20.0, 0, 0, 0, input_stalled), 10, "4%, waitin"},
    };
    for (const auto& c : CASES) {
        EXPECT_EQ(progress_text(c.figures, c.columns), c.text);
    }
    EXPECT_EQ(progress_summary(figures(600, 600, 172800, 180.0)), "600 rows, 172800 bytes in 3:00, 960 bytes/s");
    // The time waited for the picture is left out of the pace.
    progress_figures waited = figures(300, 600, 57600, 120.0);
    waited.waited = 60.0;
    EXPECT_EQ(progress_text(waited), "row 300 of 600, 50%, 57600 bytes, 960 bytes/s, 1:00 left");
    EXPECT_EQ(progress_summary(waited), "300 rows, 57600 bytes in 2:00, 960 bytes/s");
}

namespace {

// The widest line in `text`: what lies between two carriage returns or
// newlines.
std::size_t widest_line(const std::string& text) {
    std::size_t most = 0;
    std::size_t length = 0;
    for (const char c : text) {
        length = c == '\r' || c == '\n' ? 0 : length + 1;
        most = std::max(most, length);
    }
    return most;
}

// A terminal for standard error, `columns` wide, passing bytes as written.
struct error_terminal {
    pseudo_terminal line;
    std::string shown;

    explicit error_terminal(unsigned short columns) {
        termios raw = line.settings();
        cfmakeraw(&raw);
        EXPECT_EQ(tcsetattr(line.terminal, TCSANOW, &raw), 0);
        resize(columns);
    }
    void resize(unsigned short columns) const {
        const winsize size = {24, columns, 0, 0};
        EXPECT_EQ(ioctl(line.terminal, TIOCSWINSZ, &size), 0);
    }
    // Waits until `text` has been shown since `from` (an offset in shown).
    bool shows(const std::string& text, std::size_t from = 0) {
        return wait_until([&] {
            shown += line.read_for(milliseconds(0));
            return shown.find(text, from) != std::string::npos;
        });
    }
    // The widest line shown from `from` on.
    std::size_t widest(std::size_t from = 0) const {
        return widest_line(shown.substr(from));
    }
};

} // namespace

// A reader that stops reading (nobody reads the terminal, and no flow
// control): the line takes no bytes, and nothing claims an XOFF. The line
// fits the terminal, narrow or wide, and follows it when it is resized.
TEST(progress, fits_the_terminal_and_tells_a_line_that_takes_no_bytes) {
    pseudo_terminal line;
    error_terminal err(40);
    output_files files;
    started_run run({"-o", line.name, "--flow=none", tall_picture_path()}, files.null_fd, err.line.terminal);
    EXPECT_TRUE(err.shows("takes no bytes (0:01")) << err.shown;
    EXPECT_LE(err.widest(), 39U) << err.shown;
    const std::size_t narrow_end = err.shown.size();
    err.resize(80);
    // Wide enough again for the bytes.
    EXPECT_TRUE(err.shows(" bytes, the line takes no bytes (", narrow_end)) << err.shown;
    std::string received;
    EXPECT_EQ(run.finish(&line, &received), 0);
    err.shown += err.line.read_for(milliseconds(50));
    EXPECT_LE(err.widest(narrow_end), 79U) << err.shown;
    EXPECT_EQ(err.shown.find("XOFF"), std::string::npos) << err.shown;
}

// Where standard error's terminal does not tell its width (or standard
// error is no terminal, with --progress), COLUMNS does, else 80.
TEST(progress, fits_the_width_columns_names_else_80) {
    for (const char* columns : {"30", ""}) {
        SCOPED_TRACE(std::string("COLUMNS=") + columns);
        if (columns[0] != '\0') {
            setenv("COLUMNS", columns, 1);
        } else {
            unsetenv("COLUMNS");
        }
        output_files files;
        started_run run({"--progress", "-o", "/dev/null", tall_picture_path()}, files.null_fd, files.err_fd);
        EXPECT_EQ(run.finish(), 0);
        unsetenv("COLUMNS");
        const std::string err = files.err();
        // The summary stays whole; the progress line before it fits.
        const std::size_t summary = err.rfind("\ngraster: ");
        ASSERT_NE(summary, std::string::npos) << err;
        const std::size_t widest = widest_line(err.substr(0, summary));
        EXPECT_GT(widest, 10U) << err;
        EXPECT_LE(widest, columns[0] != '\0' ? 29U : 79U) << err;
    }
}

// A picture that stops coming: the line says so, and the time it waited
// is left out of the pace.
TEST(progress, tells_a_stalled_input) {
    output_files files;
    error_terminal err(80);
    slow_input input;
    started_run run({"--progress", "-o", "/dev/null"}, files.null_fd, err.line.terminal, input.reader());
    input.started();
    input.write_text("P1 8 100\n" + eight_wide_rows(3));
    EXPECT_TRUE(err.shows("graster: row 3 of 100, 3%, ")) << err.shown;
    EXPECT_TRUE(err.shows("bytes, waiting for the picture (0:01)")) << err.shown;
    input.write_text(eight_wide_rows(97));
    input.close_end();
    EXPECT_EQ(run.finish(), 0);
    err.shown += err.line.read_for(milliseconds(50));
    EXPECT_NE(err.shown.find("\ngraster: 100 rows, "), std::string::npos) << err.shown;
}

// The search for a budget tells how far it is wherever standard error is a
// terminal, also when nothing is sent (--info), and leaves no line behind.
TEST(progress, the_search_is_told_on_a_terminal_also_with_info) {
    std::string pgm = "P2 64 40 255\n";
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 64; ++x) {
            pgm += std::to_string((x * 4 + y) % 256) + " ";
        }
        pgm += "\n";
    }
    const std::string path = temp_file("search.pgm", pgm);
    output_files files;
    error_terminal err(80);
    started_run run({"--info", "--max-bytes=100000", path}, files.null_fd, err.line.terminal);
    EXPECT_EQ(run.finish(&err.line, &err.shown), 0);
    // The look first, then the budget's tries.
    EXPECT_EQ(err.shown.find("graster: choosing dots: looking for text and lines"), 1U) << err.shown;
    EXPECT_NE(err.shown.find("graster: choosing dots for 100000 bytes: try 1 of at most 8"), std::string::npos)
        << err.shown;
    // Blanked at the end, the cursor back at its start.
    EXPECT_EQ(err.shown.back(), '\r') << err.shown;
    EXPECT_EQ(err.shown.substr(err.shown.rfind('\r', err.shown.size() - 2) + 1).find_first_not_of(" \r"),
              std::string::npos)
        << err.shown;
    std::remove(path.c_str());
}
