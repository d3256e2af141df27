// SPDX-License-Identifier: MIT
// graster --info (info.h): its figures against the stream sent, and the
// pages or frames a picture has.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "background_run.h"
#if GRASTER_HAVE_PNG && GRASTER_HAVE_JPEG
#include "picture_fixtures.h"
#endif

// Each picture's predicted figures from --info are checked against the stream graster really
// sends, as graster-decode reads that stream back.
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
        // graster-decode's --info reads its figures from the sent bytes alone, so they show what
        // the stream holds rather than what graster expected to send.
        const run_result decoded = run_graster_decode({"--info"}, stream);
        auto figures = figures_of(info.out);
        auto decoded_figures = figures_of(decoded.out);
        EXPECT_EQ(figures["stream bytes"], std::to_string(stream.size()));
        // These four figures must agree between the prediction and the decoded stream. The byte
        // count is compared with the stream's length instead, and baud and time come from the
        // options.
        for (const char* name : {"raster width", "height", "records", "repeated lines"}) {
            EXPECT_EQ(figures[name], decoded_figures[name]) << name;
        }
        EXPECT_EQ(figures["baud"], "19200");
        char seconds[32];
        // Ten bit times per byte at 19200 baud. For example, a 1920-byte stream gives 1920 * 10 /
        // 19200 = 1.0 seconds, printed to one decimal.
        std::snprintf(seconds, sizeof seconds, "%.1f", static_cast<double>(stream.size()) * 10 / 19200);
        EXPECT_EQ(figures["seconds on the wire"], seconds);
        EXPECT_EQ(figures["page"], "1 of 1");
        // The whole report is expected to be nine lines, so an added or missing figure fails here.
        EXPECT_EQ(line_count(info.out), 9);
    }
    // Without --speed the baud figure is expected to be 9600.
    EXPECT_EQ(figures_of(run_graster({"--info", pictures[1]}).out)["baud"], "9600");
    // Only the stripe file is removed; the tall picture's path comes from tall_picture_path and is
    // left.
    std::remove(pictures[1].c_str());
}

// Which page or frame is converted, of how many the picture has: the same
// from a named file and from standard input. A GIF is read to its end only
// for --info: one that breaks off after its frames is counted as at least
// those, and still converts as it always did.
TEST(info, the_pages_or_frames_a_picture_has) {
    struct page_case {
        const char* what;
        std::string picture;
        std::vector<std::string> args;
        std::string kind;
        std::string said;
    };
    std::vector<page_case> cases = {
        {"a PBM", "P1 3 1\n101\n", {}, "page", "1 of 1"},
    };
    // The cast to void keeps the lambda counted as used when neither PNG nor JPEG support is built
    // in and no case calls it.
    const auto text = [](const bytes& data) { return std::string(data.begin(), data.end()); };
    static_cast<void>(text);
#if GRASTER_HAVE_PNG && GRASTER_HAVE_JPEG
    cases.push_back({"a PNG", text(make_png(random_png(0, 8, 5, 4))), {}, "page", "1 of 1"});
#if GRASTER_HAVE_GIF
    gif_fixture gif;
    gif.width = 6;
    gif.height = 4;
    gif.palette = {{0, 0, 0}, {255, 255, 255}};
    for (int f = 0; f < 4; ++f) {
        gif_frame frame;
        frame.width = 6;
        frame.height = 4;
        for (int i = 0; i < 24; ++i) {
            // Each frame alternates 0 and 1 along its 24 indices, shifted by the frame number.
            // With an even width of 6, odd frames are the inverse of even ones, so no two
            // neighbouring frames are alike.
            frame.indices.push_back(static_cast<std::uint8_t>((i + f) % 2));
        }
        gif.frames.push_back(frame);
    }
    const std::string animation = text(make_gif(gif));
    // The same palette and size with only two frames; the last byte is then dropped below.
    gif.frames.resize(2);
    std::string broken_off = text(make_gif(gif));
    broken_off.pop_back(); // the trailer: the file ends after two frames
    cases.push_back({"a GIF of four frames", animation, {}, "frame", "1 of 4"});
    cases.push_back({"a GIF of four frames, the third", animation, {"--page=3"}, "frame", "3 of 4"});
    cases.push_back({"a GIF broken off after two frames", broken_off, {}, "frame", "1 of 2 or more"});
    // The GIF that breaks off must still convert without --info, both from a named file and from
    // "-", where the same bytes come on standard input.
    for (const std::string& name : {std::string("broken-off.gif"), std::string("-")}) {
        const std::string path = name == "-" ? name : temp_file(name, broken_off);
        const run_result plain = run_graster({"--dither=threshold", path}, broken_off);
        EXPECT_EQ(plain.status, 0) << plain.err;
        EXPECT_EQ(plain.err, "");
    }
#endif
#if GRASTER_HAVE_TIFF
    tiff_page page;
    page.width = 4;
    page.height = 2;
    page.samples = {0, 255, 0, 255, 255, 0, 255, 0};
    cases.push_back({"a TIFF of three pages, the second", text(make_tiff({page, page, page})), {"--page=2"}, "page",
                     "2 of 3"});
#endif
#if GRASTER_HAVE_WEBP
    rgba_picture still;
    still.width = 3;
    still.height = 2;
    still.rgba.assign(3 * 2 * 4, 200);
    cases.push_back({"a still WebP", text(make_webp(still, true, false)), {}, "frame", "1 of 1"});
    // Frames that differ: the muxer makes one of frames that repeat.
    std::vector<rgba_picture> frames(3, still);
    frames[1].rgba[0] = 0;
    frames[2].rgba[4] = 0;
    cases.push_back({"a WebP of three frames, the second", text(make_webp_animation(frames)), {"--page=2"}, "frame",
                     "2 of 3"});
#endif
#endif
    for (const page_case& c : cases) {
        // One temporary file named "pages" serves every case in turn and is removed after both of
        // its runs.
        const std::string path = temp_file("pages", c.picture);
        for (const bool named : {true, false}) {
            std::vector<std::string> args = c.args;
            args.insert(args.begin(), "--info");
            // The picture is given both by path and as "-" with the same bytes on standard input,
            // so both ways must report alike.
            args.push_back(named ? path : "-");
            const run_result info = run_graster(args, c.picture);
            EXPECT_EQ(info.status, 0) << c.what << ": " << info.err;
            auto figures = figures_of(info.out);
            EXPECT_EQ(figures[c.kind], c.said) << c.what << (named ? ", named" : ", on standard input");
            // A picture reports either a page or a frame figure, never both.
            EXPECT_EQ(figures.count(c.kind == "page" ? "frame" : "page"), 0U) << c.what;
        }
        std::remove(path.c_str());
    }
}
