// SPDX-License-Identifier: MIT
// The dither made for the line code (halftone/wire_dither.h): the stream
// length it keeps against the stream graster really writes, what it does to
// flat greys, and the budgets, the progress line and the bound through the
// built graster. The coded lengths it prices changes with: line_cost_test.cpp.
#include "halftone/wire_dither.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "conversion/pixel_rows.h"
#include "portable_map/pnm.h"
#include "test_support.h"

namespace {

// Grey in linear light: a gradient across, a soft circle, noise in the
// lower half, and rows of plain white taller than the repeat limit.
std::vector<std::uint16_t> test_grey(std::int32_t width, std::int32_t height, std::int32_t white_rows) {
    std::vector<std::uint16_t> grey(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    std::mt19937 random(5);
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            std::int64_t value = 65535 * x / std::max(width - 1, 1);
            const std::int64_t dx = x - width / 2;
            const std::int64_t dy = y - height / 3;
            if (dx * dx + dy * dy < std::int64_t{width} * width / 16) {
                value = 65535 - value / 2;
            }
            if (y > height / 2) {
                value = std::clamp<std::int64_t>(value + static_cast<std::int64_t>(random() % 16384) - 8192, 0, 65535);
            }
            if (y >= height - white_rows) {
                value = 65535;
            }
            grey[static_cast<std::size_t>(y * width + x)] = static_cast<std::uint16_t>(value);
        }
    }
    return grey;
}

std::string pbm_of(const wire_rows& rows, std::int32_t width, std::int32_t height) {
    std::string pbm = "P4\n" + std::to_string(width) + " " + std::to_string(height) + "\n";
    pbm.append(rows.bytes.begin(), rows.bytes.end());
    return pbm;
}

TEST(wire_dither, kept_length_equals_the_stream_written) {
    const struct {
        std::int32_t width, height, white_rows;
    } pictures[] = {
        {96, 200, 70}, // a run of white rows past the repeat limit
        {13, 40, 0},   // pad bits in every row
        {1056, 24, 0}, // the widest rows
        {40, 1, 0},    // one row
    };
    for (const auto& shape : pictures) {
        const std::vector<std::uint16_t> grey = test_grey(shape.width, shape.height, shape.white_rows);
        for (const std::int32_t step : {WIRE_LAMBDA_STEP_LEAST, WIRE_LAMBDA_STEP_DEFAULT, WIRE_LAMBDA_STEP_MOST}) {
            SCOPED_TRACE(std::to_string(shape.width) + "x" + std::to_string(shape.height) + " at step " +
                         std::to_string(step));
            wire_settings settings;
            settings.lambda_step = step;
            wire_rows rows;
            wire_search({grey, shape.width, shape.height, {}, {}}, settings, &rows);
            const run_result run = run_graster({}, pbm_of(rows, shape.width, shape.height));
            ASSERT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(static_cast<std::int64_t>(run.out.size()), rows.stream_bytes);
            EXPECT_EQ(wire_stream_bytes(rows.bytes, shape.width, shape.height), rows.stream_bytes);
            // The pad bits stay clear.
            if (shape.width % 8 != 0) {
                const auto last = static_cast<std::uint8_t>(0xFF >> (shape.width % 8));
                const std::size_t n = static_cast<std::size_t>((shape.width + 7) / 8);
                for (std::size_t r = 0; r < static_cast<std::size_t>(shape.height); ++r) {
                    EXPECT_EQ(rows.bytes[r * n + n - 1] & last, 0);
                }
            }
        }
    }
}

TEST(wire_dither, more_lambda_fewer_bytes_and_flat_greys_keep_their_level) {
    const std::int32_t width = 128;
    const std::int32_t height = 64;
    for (const std::uint16_t level : {std::uint16_t{8192}, std::uint16_t{32768}, std::uint16_t{52000}}) {
        SCOPED_TRACE(level);
        const std::vector<std::uint16_t> grey(static_cast<std::size_t>(width * height), level);
        std::int64_t last_bytes = INT64_MAX;
        for (const std::int32_t step : {WIRE_LAMBDA_STEP_LEAST, WIRE_LAMBDA_STEP_DEFAULT, WIRE_LAMBDA_STEP_MOST}) {
            wire_settings settings;
            settings.lambda_step = step;
            wire_rows rows;
            wire_search({grey, width, height, {}, {}}, settings, &rows);
            EXPECT_LE(rows.stream_bytes, last_bytes);
            last_bytes = rows.stream_bytes;
            if (step == WIRE_LAMBDA_STEP_DEFAULT) {
                std::int64_t black = 0;
                for (const std::uint8_t b : rows.bytes) {
                    black += std::popcount(b);
                }
                // Within a point of the share of black the level asks for.
                const double share = 100.0 * static_cast<double>(black) / (width * height);
                EXPECT_NEAR(share, 100.0 * (65535 - level) / 65535, 1.0);
            }
        }
    }
}

// A grey picture as a raw PGM, from test_grey.
std::string grey_pgm(std::int32_t width, std::int32_t height) {
    const std::vector<std::uint16_t> grey = test_grey(width, height, 0);
    return pnm_picture(PGM_FORMAT_RAW, width, height, 1, 65535, grey);
}

TEST(wire_dither, streams_never_exceed_the_budget) {
    const std::string pgm = temp_file("budget.pgm", grey_pgm(160, 120));
    const run_result free = run_graster({pgm});
    ASSERT_EQ(free.status, 0) << free.err;
    const run_result smallest = run_graster({"--dither=threshold", pgm});
    const auto budgets = {free.out.size() * 2, free.out.size(), free.out.size() * 2 / 3, free.out.size() / 3,
                          smallest.out.size() + 40};
    for (const std::size_t budget : budgets) {
        SCOPED_TRACE(budget);
        const std::string option = "--max-bytes=" + std::to_string(budget);
        const run_result run = run_graster({option, pgm});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_LE(run.out.size(), budget);
        // --info makes the same choice and counts the same stream.
        const run_result info = run_graster({"--info", option, pgm});
        ASSERT_EQ(info.status, 0) << info.err;
        auto figures = figures_of(info.out);
        EXPECT_EQ(figures["stream bytes"], std::to_string(run.out.size()));
        EXPECT_NE(figures["dither"], "");
    }
    // A time budget is the bytes the line carries in it, 10 bits a byte, at
    // --speed or else 9600 baud.
    const auto info_with = [&](std::vector<std::string> args) {
        args.insert(args.begin(), "--info");
        args.push_back(pgm);
        const run_result info = run_graster(args);
        EXPECT_EQ(info.status, 0) << info.err;
        auto figures = figures_of(info.out);
        return figures["dither"] + " " + figures["lambda"] + " " + figures["stream bytes"];
    };
    const std::string by_bytes = info_with({"--max-bytes=2880"});
    EXPECT_EQ(info_with({"--max-time=3"}), by_bytes);
    EXPECT_EQ(info_with({"--max-time=1.5", "--speed=19200"}), by_bytes);
    EXPECT_EQ(info_with({"--speed=19200", "--max-time=1.5", "--max-bytes=4000"}), by_bytes);
}

TEST(wire_dither, impossible_budgets_write_nothing) {
    const std::string pgm = temp_file("impossible.pgm", grey_pgm(160, 120));
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--max-bytes=100", pgm},
             {"--info", "--max-bytes=100", pgm},
             {"--max-time=0.1", pgm},
         }) {
        SCOPED_TRACE(joined(args));
        const run_result run = run_graster(args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(is_one_printable_line(run.err.substr(0, run.err.size() - 1))) << run.err;
        EXPECT_EQ(run.err.find("graster: " + pgm + ": no stream fits the budget; the smallest is "), 0u) << run.err;
    }
    // The smallest named is the smallest there is: it fits, a byte less
    // does not.
    const run_result run = run_graster({"--max-bytes=100", pgm});
    long long smallest = 0;
    ASSERT_EQ(std::sscanf(run.err.c_str() + run.err.find("the smallest is "), "the smallest is %lld bytes", &smallest),
              1);
    const run_result fits = run_graster({"--max-bytes=" + std::to_string(smallest), pgm});
    EXPECT_EQ(fits.status, 0) << fits.err;
    EXPECT_LE(static_cast<long long>(fits.out.size()), smallest);
    EXPECT_EQ(run_graster({"--max-bytes=" + std::to_string(smallest - 1), pgm}).status, 1);
    // A dither named on the command line that cannot fit names what would:
    // the default's stream within the budget, which fits as said, or the
    // default's smallest when nothing does.
    const run_result fixed = run_graster({"--dither=fs", "--max-bytes=" + std::to_string(smallest + 400), pgm});
    EXPECT_EQ(fixed.status, 1);
    long long fs_bytes = 0;
    long long default_bytes = 0;
    ASSERT_EQ(std::sscanf(fixed.err.c_str(),
                          ("graster: " + pgm +
                           ": --dither=fs needs %lld bytes (%*f seconds at 9600 baud), over the budget; without "
                           "--dither the picture fits in %lld bytes")
                              .c_str(),
                          &fs_bytes, &default_bytes),
              2)
        << fixed.err;
    EXPECT_GT(fs_bytes, smallest + 400);
    const run_result by_default = run_graster({"--max-bytes=" + std::to_string(smallest + 400), pgm});
    EXPECT_EQ(by_default.status, 0);
    EXPECT_EQ(static_cast<long long>(by_default.out.size()), default_bytes);
    const run_result neither = run_graster({"--dither=fs", "--max-bytes=100", pgm});
    EXPECT_NE(neither.err.find("over the budget; no stream fits it: the default's smallest is " +
                               std::to_string(smallest) + " bytes"),
              std::string::npos)
        << neither.err;
    // Nothing is left where a file was to be written.
    const std::string target = temp_folder() + "/impossible.stream";
    EXPECT_EQ(run_graster({"--max-bytes=100", "-o", target, pgm}).status, 1);
    EXPECT_EQ(read_whole_file(target), "");
    EXPECT_EQ(std::fopen(target.c_str(), "rb"), nullptr);
}

// The width a message over the budget names ("--fit=W meets it"), or 0.
std::int32_t named_width(const std::string& message) {
    const std::size_t at = message.find("; --fit=");
    const std::size_t with = message.find(", --fit=");
    const std::size_t found = at != std::string::npos ? at : with;
    if (found == std::string::npos || message.find(" meets it", found) == std::string::npos) {
        return 0;
    }
    return std::atoi(message.c_str() + found + 8);
}

TEST(wire_dither, over_budget_names_a_width_that_meets_it) {
    const std::string picture = grey_pgm(160, 120);
    const std::string named = temp_file("hint.pgm", picture);
    const std::string large = grey_pgm(320, 240);
    // The smallest stream at full size; half of it fits only narrower.
    const run_result over = run_graster({"--max-bytes=40", named});
    long long smallest = 0;
    ASSERT_EQ(std::sscanf(over.err.c_str() + over.err.find("the smallest is "), "the smallest is %lld", &smallest), 1)
        << over.err;
    const std::string budget = "--max-bytes=" + std::to_string(smallest / 2);
    const struct {
        const char* what;
        std::vector<std::string> options;
        std::string stdin_picture; // empty: the file named
    } cases[] = {
        {"a file, read again", {budget}, ""},
        {"standard input, held as read", {budget}, picture},
        // Held after a fit, each try is that picture scaled again.
        {"standard input, held fitted", {"--fit=160", budget}, large},
        {"a dither named", {"--dither=atkinson", budget}, ""},
        {"inverted and cut", {"--invert", "--crop=150x110+5+5", budget}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = c.options;
        if (c.stdin_picture.empty()) {
            args.push_back(named);
        }
        const run_result run = run_graster(args, c.stdin_picture);
        ASSERT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(is_one_printable_line(run.err.substr(0, run.err.size() - 1))) << run.err;
        const std::int32_t width = named_width(run.err);
        ASSERT_GT(width, 0) << run.err;
        EXPECT_LT(width, 160) << run.err;
        // The command the user types next, with that width, meets it.
        std::vector<std::string> next = args;
        std::erase_if(next, [](const std::string& arg) { return arg.starts_with("--fit"); });
        next.insert(next.begin(), "--fit=" + std::to_string(width));
        const run_result again = run_graster(next, c.stdin_picture);
        EXPECT_EQ(again.status, 0) << joined(next) << ": " << again.err;
        EXPECT_LE(static_cast<long long>(again.out.size()), smallest / 2);
        EXPECT_GT(again.out.size(), 0u);
    }
    // A budget no stream meets at any width says so, on --info too.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--max-bytes=40", named}, {"--info", "--max-bytes=40", named}}) {
        const run_result none = run_graster(args);
        EXPECT_EQ(none.status, 1);
        EXPECT_NE(none.err.find("; no width down to --fit=16 meets it\n"), std::string::npos) << none.err;
    }
}

TEST(wire_dither, the_progress_line_shows_the_search_then_the_transfer) {
    const std::string pgm = temp_file("progress.pgm", grey_pgm(64, 40));
    const run_result run = run_graster({"--progress", pgm});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::size_t search = run.err.find("graster: choosing dots: pass 1 of 5");
    const std::size_t transfer = run.err.find("graster: row 40 of 40, 100%");
    EXPECT_NE(search, std::string::npos) << run.err;
    EXPECT_NE(transfer, std::string::npos) << run.err;
    EXPECT_LT(search, transfer);
    // A picture that streams shows no search.
    EXPECT_EQ(run_graster({"--progress", "--dither=fs", pgm}).err.find("choosing dots"), std::string::npos);
}

TEST(wire_dither, a_picture_too_large_to_hold_streams_through_floyd_steinberg_and_says_so) {
    // One row more than the bound holds.
    const std::int32_t width = 1024;
    const std::int32_t height = static_cast<std::int32_t>(PIXEL_ROWS_MAX_SEARCHED_PIXELS / width) + 1;
    std::string pgm = "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            pgm.push_back(static_cast<char>((x + y) % 256));
        }
    }
    const std::string path = temp_file("tall.pgm", pgm);
    pgm.clear();
    const run_result run = run_graster({path});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err,
              "graster: " + path + ": picture is too large to hold for --dither=wire (1024 x 4097, more than " +
                  std::to_string(PIXEL_ROWS_MAX_SEARCHED_PIXELS) + " pixels): dithered with fs as it streams\n");
    EXPECT_TRUE(run.out == run_graster({"--dither=fs", path}).out);
}

} // namespace
