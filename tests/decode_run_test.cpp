// SPDX-License-Identifier: MIT
// graster-decode's run (decode_run.h), through the built programs:
// graster's stream decodes to the picture it came from, --info and --png,
// and every fault in a stream names its offset.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "test_support.h"

#if GRASTER_HAVE_PNG
#include "picture/picture.h"
#endif

namespace {

using pixel_rule = std::function<int(int x, int y)>;

picture make_picture(int width, int height, const pixel_rule& rule) {
    picture rows(static_cast<std::size_t>(height), std::vector<std::uint8_t>(static_cast<std::size_t>(width)));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(rule(x, y));
        }
    }
    return rows;
}

// What graster-decode gives back: the picture as wide as the raster, the
// pad bits white.
std::string padded_p4(const picture& rows, int width) {
    const int raster_width = (width + 7) / 8 * 8;
    picture padded = rows;
    for (auto& row : padded) {
        row.resize(static_cast<std::size_t>(raster_width), 0);
    }
    return raw_pbm(padded, raster_width);
}

pixel_rule noise(unsigned seed, unsigned one_in) {
    auto random = std::make_shared<std::mt19937>(seed);
    return [random, one_in](int, int) { return static_cast<int>((*random)() % one_in == 0); };
}

std::string stream_of(const std::string& pbm) {
    const run_result run = run_graster({}, pbm);
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out;
}

} // namespace

TEST(decode_run, graster_streams_decode_to_their_pictures) {
    const pixel_rule white = [](int, int) { return 0; };
    const pixel_rule black = [](int, int) { return 1; };
    const pixel_rule row_stripes = [](int, int y) { return y % 2; };
    const pixel_rule column_stripes = [](int x, int) { return x % 2; };
    const pixel_rule checkers = [](int x, int y) { return (x + y) % 2; };
    const pixel_rule blocks = [](int x, int y) { return (x / 8 + y / 8) % 2; };
    const pixel_rule frame = [](int x, int y) { return static_cast<int>(x == 0 || y == 0 || x % 100 == 99); };
    struct picture_case {
        const char* name;
        int width;
        int height;
        pixel_rule rule;
    };
    const picture_case CASES[] = {
        {"white", 100, 50, white},
        {"black", 100, 50, black},
        {"row stripes", 64, 40, row_stripes},
        {"column stripes", 64, 40, column_stripes},
        {"checkers", 33, 40, checkers},
        {"8x8 checkers", 200, 40, blocks},
        {"noise", 300, 80, noise(1, 2)},
        {"sparse noise", 1056, 60, noise(2, 50)},
        // Repeated maps around the count's limits: 62 repeats, 124, and past.
        {"black, 63 rows", 16, 63, black},
        {"black, 64 rows", 16, 64, black},
        {"black, 125 rows", 16, 125, black},
        {"black, 126 rows", 16, 126, black},
        {"black, 300 rows", 24, 300, black},
        {"stripes, 64 rows", 16, 64, row_stripes},
        {"stripes, 127 rows", 16, 127, row_stripes},
        {"stripes, 200 rows", 16, 200, row_stripes},
        {"no rows", 16, 0, black},
        // Every width that changes the pad bits or the line's length.
        {"width 0", 0, 5, black},
        {"width 1", 1, 70, noise(3, 2)},
        {"width 7", 7, 70, noise(4, 2)},
        {"width 8", 8, 70, noise(5, 2)},
        {"width 9", 9, 70, noise(6, 2)},
        {"width 1055", 1055, 30, noise(7, 2)},
        {"width 1056", 1056, 30, noise(8, 2)},
        {"width 1055 framed", 1055, 130, frame},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.name);
        const picture rows = make_picture(c.width, c.height, c.rule);
        const run_result decoded = run_graster_decode({}, stream_of(raw_pbm(rows, c.width)));
        EXPECT_EQ(decoded.status, 0);
        EXPECT_EQ(decoded.err, "");
        EXPECT_EQ(byte_difference(decoded.out, padded_p4(rows, c.width)), "");
    }
}

TEST(decode_run, info_shows_the_figures) {
    // 64 rows of 99 99 99: a record, one more for the all-zero map, 62
    // repeats of it and the record again.
    const picture bars = make_picture(24, 64, [](int x, int) { return static_cast<int>(x % 4 == 0 || x % 4 == 3); });
    const run_result run = run_graster_decode({"--info"}, stream_of(raw_pbm(bars, 24)));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "raster width: 24\n"
                       "height: 64\n"
                       "records: 2\n"
                       "repeated lines: 62\n"
                       "62-blocks: 1\n"
                       "stream bytes: 55\n"
                       "picture bytes: 192\n"
                       "compression: 3.49\n");
}

// The command line's answers are in command_line_cases.cmake; these need a
// stream made here.
TEST(decode_run, faults_in_the_stream_name_their_offset) {
    const std::string good_stream = stream_of("P1 8 2\n10000001\n01111110\n");
    const std::string decoded = "P4\n8 2\n\x81\x7E";
    // Closed properly after two of its four rows, as a stopped transfer is.
    const run_result short_run = run_graster({}, "P1 8 4\n10000001\n01111110\n1");
    ASSERT_EQ(short_run.status, 1) << short_run.err;
    const std::string short_stream = short_run.out;
    struct fault_case {
        std::vector<std::string> args;
        std::string input;
        std::string out; // "*": anything but nothing
        std::string err;
    };
    const fault_case CASES[] = {
        // A good picture with a fault at its very end still gives no picture.
        {{},
         good_stream + "x",
         "",
         "graster-decode: standard input: offset " + std::to_string(good_stream.size()) +
             ": expected the end of the stream after the closing sequences, found 0x78 'x'\n"},
        {{},
         short_stream,
         decoded,
         "graster-decode: standard input: stream ends after 2 of 4 lines (an interrupted transfer)\n"},
        {{"--info"},
         short_stream,
         "*",
         "graster-decode: standard input: stream ends after 2 of 4 lines (an interrupted transfer)\n"},
        // Cut off part way (a lost line): the lines drawn before the cut
        // are shown, and the fault is named.
        {{},
         good_stream.substr(0, 42),
         "P4\n8 1\n\x81",
         "graster-decode: standard input: stream cut off after 1 of 2 lines (offset 42: expected 2 coded bytes of the "
         "record, found the end of the stream after 1)\n"},
        {{"--info"},
         good_stream.substr(0, 38),
         "*",
         "graster-decode: standard input: stream cut off after 1 of 2 lines (offset 38: expected a count byte from 0 "
         "to 62, found the end of the stream)\n"},
        // Cut before the first line: nothing to show.
        {{},
         good_stream.substr(0, 32),
         "",
         "graster-decode: standard input: offset 32: expected the end of the raster header (\";1!R1/\"), found the "
         "end of the stream\n"},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(joined(c.args));
        const run_result run = run_graster_decode(c.args, c.input);
        EXPECT_EQ(run.status, 1);
        if (c.out == "*") {
            EXPECT_FALSE(run.out.empty());
        } else {
            EXPECT_EQ(to_hex(run.out), to_hex(c.out));
        }
        EXPECT_EQ(run.err, c.err);
    }
}

#if GRASTER_HAVE_PNG
// --png draws the same picture as a PNG: read back, 0 (black) where the PBM
// has 1.
TEST(decode_run, png_holds_the_same_picture) {
    const picture rows = make_picture(21, 70, noise(5, 3));
    const run_result run = run_graster_decode({"--png"}, stream_of(raw_pbm(rows, 21)));
    ASSERT_EQ(run.status, 0) << run.err;
    const bytes png(run.out.begin(), run.out.end());
    input_file* file = input_open_memory(png, "preview.png");
    picture_reader* reader = nullptr;
    picture_info info;
    std::string error;
    ASSERT_TRUE(picture_open(file, picture_sniff(file), {}, &reader, &info, &error)) << error;
    EXPECT_EQ(info.width, 24);
    EXPECT_EQ(info.height, 70);
    std::vector<std::uint16_t> samples(24);
    for (const auto& row : rows) {
        ASSERT_TRUE(picture_read_row(reader, samples, &error)) << error;
        for (std::size_t x = 0; x < samples.size(); ++x) {
            EXPECT_EQ(samples[x], x < row.size() && row[x] == 1 ? 0 : 1);
        }
    }
    picture_close(reader);
    input_close(file);

    const run_result empty = run_graster_decode({"--png"}, stream_of("P4 0 3\n"));
    EXPECT_EQ(empty.status, 1);
    EXPECT_EQ(empty.err, "graster-decode: standard input: the stream draws no pixels (0 x 3), and a PNG cannot be "
                         "empty\n");
    const run_result both = run_graster_decode({"--png", "--info"}, "");
    EXPECT_EQ(both.status, 2);
    EXPECT_EQ(both.err.substr(0, both.err.find('\n')), "graster-decode: --info and --png exclude each other");
}
#endif
