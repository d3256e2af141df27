// SPDX-License-Identifier: MIT
// graster --info (info.h): its figures against the stream sent.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "background_run.h"

TEST(info, figures_equal_the_stream_sent) {
    const std::vector<std::string> pictures = {
        tall_picture_path(),
        temp_file("info-stripes.pbm", "P1 8 6\n11110000\n11110000\n11110000\n00001111\n00001111\n11110000\n"),
    };
    for (const std::string& pbm : pictures) {
        SCOPED_TRACE(pbm);
        const run_result info = run_graster({"--info", "--speed=19200", pbm});
        EXPECT_EQ(info.status, 0) << info.err;
        EXPECT_EQ(info.err, "");
        const std::string stream = stream_to_pipe(pbm);
        const run_result decoded = run_graster_decode({"--info"}, stream);
        auto figures = figures_of(info.out);
        auto decoded_figures = figures_of(decoded.out);
        EXPECT_EQ(figures["stream bytes"], std::to_string(stream.size()));
        for (const char* name : {"raster width", "height", "records", "repeated lines"}) {
            EXPECT_EQ(figures[name], decoded_figures[name]) << name;
        }
        EXPECT_EQ(figures["baud"], "19200");
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.1f", static_cast<double>(stream.size()) * 10 / 19200);
        EXPECT_EQ(figures["seconds on the wire"], seconds);
        EXPECT_EQ(line_count(info.out), 8);
    }
    EXPECT_EQ(figures_of(run_graster({"--info", pictures[1]}).out)["baud"], "9600");
    std::remove(pictures[1].c_str());
}
