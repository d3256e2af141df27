// SPDX-License-Identifier: MIT
// graster --preview: where it refuses, through the whole of graster; and on
// a pseudo-terminal, through a graster process, that it draws and sends no
// raster.
#include "preview.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"
#if GRASTER_HAVE_CHAFA
#include <sys/ioctl.h>

#include "background_run.h"
#endif

namespace {

const char* const PICTURE = "P1 16 4\n"
                            "1111000011110000\n"
                            "1111000011110000\n"
                            "0000111100001111\n"
                            "0000111100001111\n";

} // namespace

// Nothing of the picture is read where nothing can be drawn: one line, and
// the way to see the stream all the same.
TEST(preview, refuses_where_it_cannot_draw) {
    const std::string pbm = temp_file("refused.pbm", PICTURE);
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--preview", pbm}, {"--preview=sixel", "--fit=8", pbm}}) {
        SCOPED_TRACE(joined(args));
        // Standard output is a file here, no terminal.
        const run_result run = run_graster(args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(is_one_printable_line(run.err.substr(0, run.err.size() - 1))) << run.err;
#if GRASTER_HAVE_CHAFA
        EXPECT_EQ(run.err, "graster: --preview draws on a terminal, and standard output is none; graster-decode --png "
                           "makes a picture of the stream\n");
#else
        EXPECT_EQ(run.err, "graster: --preview: this graster was built without libchafa; graster-decode --png makes "
                           "a picture of the stream\n");
#endif
    }
    // A picture that could not be read is never reached.
    const run_result missing = run_graster({"--preview", temp_folder() + "/no-such.pbm"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err.find("no-such.pbm"), std::string::npos) << missing.err;
}

#if GRASTER_HAVE_CHAFA
// On a terminal of 40 x 12 cells: the picture drawn in the mode asked, and
// no byte of the raster stream.
TEST(preview, draws_on_a_terminal_and_sends_no_raster) {
    const std::string pbm = temp_file("drawn.pbm", PICTURE);
    const struct {
        const char* mode;
        const char* begins; // what the drawing starts with
    } cases[] = {
        {"--preview=symbols", "\033["},
        {"--preview=sixel", "\033P"},
        {"--preview=kitty", "\033_G"},
        {"--preview=iterm", "\033]1337;File="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        pseudo_terminal line;
        winsize size{};
        size.ws_col = 40;
        size.ws_row = 12;
        ASSERT_EQ(ioctl(line.terminal, TIOCSWINSZ, &size), 0);
        output_files files;
        started_run run({c.mode, "--fit=12", "--dither=atkinson", pbm}, line.terminal, files.err_fd);
        std::string received;
        EXPECT_EQ(run.finish(&line, &received), 0) << files.err();
        EXPECT_EQ(files.err(), "");
        EXPECT_EQ(received.find(c.begins), 0u) << received.substr(0, 40);
        EXPECT_EQ(received.find("!R1/"), std::string::npos);
        EXPECT_GT(received.size(), 20u);
    }
}
#endif
