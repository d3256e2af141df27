// SPDX-License-Identifier: MIT
// The progress line (line/progress.h): its text, and through the built
// graster shown on a terminal only, never on the terminal the stream goes
// to.
#include <gtest/gtest.h>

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

TEST(progress, text) {
    struct text_case {
        progress_figures figures;
        const char* text;
    };
    const text_case CASES[] = {
        {{0, 600, 0, 0.0}, "row 0 of 600, 0%, 0 bytes, 0 bytes/s, ? left"},
        {{120, 600, 4800, 5.0}, "row 120 of 600, 20%, 4800 bytes, 960 bytes/s, 0:20 left"},
        // After a long stall the recent pace tells, not the run's average:
        // 300 rows in 20 minutes, but the last 40 rows in 8 seconds.
        {{300, 600, 12000, 1200.0, 40, 1600, 8.0}, "row 300 of 600, 50%, 12000 bytes, 200 bytes/s, 1:00 left"},
        // Nothing went in the recent pace: no guess.
        {{300, 600, 12000, 1200.0, 0, 0, 8.0}, "row 300 of 600, 50%, 12000 bytes, 0 bytes/s, ? left"},
        {{300, 600, 12000, 1200.0, 0, 0, 8.0, "XOFF", 65.0},
         "row 300 of 600, 50%, 12000 bytes, the terminal holds the line (XOFF) for 1:05"},
    };
    for (const auto& c : CASES) {
        EXPECT_EQ(progress_text(c.figures), c.text);
    }
    EXPECT_EQ(progress_summary({600, 600, 172800, 180.0}), "600 rows, 172800 bytes in 3:00, 960 bytes/s");
}
