// SPDX-License-Identifier: MIT
#include "run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>

#include "line/output.h"
#include "test_support.h"

namespace {

picture repeated(const std::vector<std::uint8_t>& row, int count) {
    return picture(static_cast<std::size_t>(count), row);
}

std::vector<std::uint8_t> pixels_of(std::initializer_list<int> bits, int times) {
    std::vector<std::uint8_t> row;
    for (int t = 0; t < times; ++t) {
        for (const int b : bits) {
            row.push_back(static_cast<std::uint8_t>(b));
        }
    }
    return row;
}

picture random_picture(int width, int height, unsigned seed) {
    std::mt19937 random(seed);
    picture rows;
    for (int r = 0; r < height; ++r) {
        std::vector<std::uint8_t> row(static_cast<std::size_t>(width));
        for (auto& pixel : row) {
            pixel = static_cast<std::uint8_t>(random() % 7 == 0);
        }
        // Repeat some rows so that repeats and records mix.
        rows.push_back(r % 5 == 3 ? rows.back() : row);
    }
    return rows;
}

// What the run makes of `bytes` as a picture in memory, in this process.
conversion_in_memory convert_in_memory(const std::string& bytes, const conversion_settings& settings) {
    return convert_in_memory(
        input_open_memory(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                       "picture in memory"),
        settings);
}

// The run's stream for `pbm`, converted in this process, with the fixed
// parts checked and stripped: what lies between the raster header and the
// closing sequences.
std::string records_of(const std::string& pbm, int height, int raster_width) {
    const conversion_in_memory converted = convert_in_memory(pbm, {});
    EXPECT_TRUE(converted.opened) << converted.error;
    EXPECT_EQ(converted.result, conversion_result::done) << converted.error;
    const std::string& stream = converted.stream;
    const std::string prefix = stream_prefix(height, raster_width);
    const std::string suffix = stream_suffix();
    if (stream.size() < prefix.size() + suffix.size() || stream.compare(0, prefix.size(), prefix) != 0 ||
        stream.compare(stream.size() - suffix.size(), suffix.size(), suffix) != 0) {
        ADD_FAILURE() << "stream framing wrong: " << to_hex(stream);
        return "";
    }
    return to_hex(stream.substr(prefix.size(), stream.size() - prefix.size() - suffix.size()));
}

} // namespace

// The run in-process, from a picture in memory: a PBM goes straight to the
// stream unless the settings change it, when it goes through the picture's
// rows like any other; a picture wider than the raster is refused whichever
// way it came; a short picture still ends in a whole stream.
TEST(run, the_run_takes_a_picture_in_memory) {
    const std::string bars = "P1\n10 3\n1010101011\n1010101011\n0000000000\n";
    const std::string bars_inverted = "P1\n10 3\n0101010100\n0101010100\n1111111111\n";
    conversion_settings inverting;
    inverting.picture.invert = true;
    inverting.pbm_straight = false;

    const conversion_in_memory straight = convert_in_memory(bars, {});
    ASSERT_TRUE(straight.opened) << straight.error;
    EXPECT_EQ(straight.result, conversion_result::done);
    EXPECT_EQ(to_hex(straight.stream), to_hex(run_graster({}, bars).out));
    const conversion_in_memory inverted = convert_in_memory(bars, inverting);
    ASSERT_TRUE(inverted.opened) << inverted.error;
    EXPECT_EQ(to_hex(inverted.stream), to_hex(convert_in_memory(bars_inverted, {}).stream));

    const std::string too_wide =
        "picture is 1057 pixels wide; the terminal's raster holds at most 1056; --fit scales it down";
    EXPECT_EQ(convert_in_memory("P4 1057 1\n" + std::string(133, '\0'), {}).error, too_wide);
    EXPECT_EQ(convert_in_memory("P5 1057 1 255\n" + std::string(1057, '\0'), {}).error, too_wide);

    const conversion_in_memory short_picture = convert_in_memory("P1\n10 3\n1010101011\n", {});
    ASSERT_TRUE(short_picture.opened);
    EXPECT_EQ(short_picture.result, conversion_result::input_failed);
    EXPECT_EQ(short_picture.error, "picture ends in row 2 of 3");
    EXPECT_TRUE(read_back_stream(short_picture.stream).has_value()) << to_hex(short_picture.stream);
}

// End to end, through the built graster: one whole stream, and the same
// bytes whichever way the picture comes.
TEST(run, one_whole_stream_byte_for_byte) {
    const run_result run = run_graster({}, "P1\n10 3\n1010101011\n1010101011\n0000000000\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(to_hex(run.out), "1B 31 1B 0C 1B 72 1B 5B 3D 31 31 6C "
                               "1B 50 30 3B 31 3B 30 3B 34 3B 31 3B 33 3B 31 36 3B 31 21 52 31 2F "
                               "3F 34 2F C1 AA C0 00 33 2F 40 00 00 34 2F C1 AA C0 00 "
                               "1B 5C 1B 74");
}

TEST(run, worked_examples) {
    const auto bars = pixels_of({1, 0, 0, 1, 1, 0, 0, 1}, 3); // packs to 99 99 99
    picture alternating;
    for (int r = 0; r < 70; ++r) {
        alternating.push_back(std::vector<std::uint8_t>(16, r % 2 == 0 ? 1 : 0));
    }
    struct stream_case {
        const char* name;
        std::string pbm;
        int height;
        int raster_width;
        std::string records;
    };
    const stream_case CASES[] = {
        {"no rows", "P1 5 0\n", 0, 8, "3F"},
        {"0 wide", "P4 0 3\n", 3, 0, "3F 31 2F 02"},
        {"10x3", "P1\n10 3\n1010101011\n1010101011\n0000000000\n", 3, 16,
         "3F 34 2F C1 AA C0 00 33 2F 40 00 00 34 2F C1 AA C0 00"},
        {"first row white", "P1 8 1\n00000000\n", 1, 8, "3F 33 2F C0 00 00"},
        {"63 rows of bars", plain_pbm(repeated(bars, 63), 24), 63, 24, "3F 33 2F 82 99 00 33 2F 41 00 3D"},
        {"64 rows of bars", plain_pbm(repeated(bars, 64), 24), 64, 24,
         "3F 33 2F 82 99 00 33 2F 41 00 3E 33 2F 41 00 00"},
        {"70 alternating rows", raw_pbm(alternating, 16), 70, 16, "3F 33 2F 81 FF 3E 33 2F 81 FF 07"},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(records_of(c.pbm, c.height, c.raster_width), c.records);
    }
}

// A record's length text has one to three digits; rows of k bytes with no
// two neighbours equal code as literals of at most 64 bytes each.
TEST(run, length_texts_of_every_width) {
    for (const std::size_t k : {std::size_t{7}, std::size_t{8}, std::size_t{96}, std::size_t{97}, std::size_t{132}}) {
        SCOPED_TRACE(k);
        std::string row;
        bytes coded;
        for (std::size_t i = 0; i < k; ++i) {
            row += static_cast<char>(i + 1);
            if (i % 64 == 0) {
                coded.push_back(static_cast<std::uint8_t>(0xC0 + std::min<std::size_t>(k - i, 64) - 1));
            }
            coded.push_back(static_cast<std::uint8_t>(i + 1));
        }
        const int width = static_cast<int>(k * 8);
        const std::string pbm = "P4\n" + std::to_string(width) + " 1\n" + row;
        EXPECT_EQ(records_of(pbm, 1, width),
                  "3F " + to_hex(std::to_string(coded.size() + 1) + "/") + " " + to_hex(coded) + " 00");
    }
}

// Plain rows are packed by the PBM reader as it reads their digits, raw rows
// are taken packed as they come: both must give the same stream, whatever the pad bits of the
// raw rows hold, and through the repeats that pass 62.
TEST(run, plain_raw_file_and_pipe_give_the_same_bytes) {
    for (const int width : {1, 7, 8, 9, 100, 1055, 1056}) {
        SCOPED_TRACE(width);
        picture rows = random_picture(width, 150, static_cast<unsigned>(width));
        rows.insert(rows.begin() + 40, 130, rows[40]);
        const run_result plain = run_graster({}, plain_pbm(rows, width));
        std::string dirty_pads = raw_pbm(rows, width);
        if (width % 8 != 0) {
            const std::size_t row_bytes = static_cast<std::size_t>(width + 7) / 8;
            for (std::size_t end = dirty_pads.size(); end > dirty_pads.size() - rows.size() * row_bytes;
                 end -= row_bytes) {
                dirty_pads[end - 1] = static_cast<char>(dirty_pads[end - 1] | (0xFF >> (width % 8)));
            }
        }
        const run_result raw = run_graster({}, dirty_pads);
        const std::string path = temp_file("same.pbm", raw_pbm(rows, width));
        const run_result named = run_graster({"-c", path});
        const run_result dash = run_graster({"-"}, raw_pbm(rows, width));
        ASSERT_EQ(plain.status, 0) << plain.err;
        EXPECT_EQ(byte_difference(raw.out, plain.out), "");
        EXPECT_EQ(byte_difference(named.out, plain.out), "");
        EXPECT_EQ(byte_difference(dash.out, plain.out), "");
        EXPECT_EQ(named.status + raw.status + dash.status, 0);
    }
}
