// SPDX-License-Identifier: MIT
// Whatever graster is given, it must end in one of two ways: status 0 with a
// whole, well-formed stream, or status 1 (2 for usage) with one line on
// standard error. Never a signal of its own, a hang, or a success status for
// a failure. These tests feed the built program bad bytes, huge numbers,
// endless headers and broken streams.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "portable_map/pnm.h"
#include "test_support.h"

namespace {

// The two endings that a run may have on standard input.
void expect_clean_ending(const run_result& run) {
    ASSERT_FALSE(run.timed_out);
    ASSERT_EQ(run.signal, 0) << run.err;
    const std::optional<stream_read_back> stream = read_back_stream(run.out);
    if (run.status == 0) {
        EXPECT_EQ(run.err, "");
        ASSERT_TRUE(stream.has_value());
        EXPECT_EQ(stream->rows.size(), static_cast<std::size_t>(stream->height));
    } else {
        ASSERT_EQ(run.status, 1);
        EXPECT_TRUE(is_one_message_line(run.err)) << run.err;
        EXPECT_EQ(run.err.rfind("graster: standard input: ", 0), 0U) << run.err;
        // Nothing written, or a stream that ends properly with the rows read.
        EXPECT_TRUE(run.out.empty() ||
                    (stream.has_value() && stream->rows.size() < static_cast<std::size_t>(stream->height)));
    }
}

} // namespace

// Every single-byte change (one bit, all bits) and every truncation of a small
// valid picture of each form.
TEST(hostile_input, corrupted_pictures_end_cleanly) {
    const std::string pictures[] = {
        "P1\n#c\n3 2\n101\n0 1 1\n",
        "P4 9 2\n" + std::string("\xAA\x80\x00\x80", 4),
    };
    for (const auto& good : pictures) {
        for (std::size_t i = 0; i < good.size(); ++i) {
            for (const int flip : {0x01, 0xFF}) {
                std::string bad = good;
                bad[i] = static_cast<char>(bad[i] ^ flip);
                SCOPED_TRACE(to_hex(from_text(bad)));
                expect_clean_ending(run_graster({}, bad));
            }
            SCOPED_TRACE("cut at " + std::to_string(i));
            expect_clean_ending(run_graster({}, good.substr(0, i)));
        }
    }
}

TEST(hostile_input, header_numbers_at_and_past_the_limits) {
    struct limit_case {
        const char* name;
        std::string input;
        int status;
        std::string err; // after "graster: standard input: "
    };
    const std::string five_rows = "P1 0008 002\n11111111 00000000\n";
    const limit_case CASES[] = {
        {"leading zeros", five_rows, 0, ""},
        {"width 2^31-1", "P4 2147483647 1\n", 1,
         "picture is 2147483647 pixels wide; the terminal's raster holds at most 1056; --fit scales it down"},
        {"width 2^31", "P4 2147483648 1\n", 1, "malformed header: the width is above 2147483647"},
        {"height 2^31", "P4 8 2147483648\n", 1, "malformed header: the height is above 2147483647"},
        {"leading zeros past 2^31", "P4 8 0002147483648\n", 1, "malformed header: the height is above 2147483647"},
        {"thirty digits", "P4 8 " + std::string(30, '9') + "\n", 1, "malformed header: the height is above 2147483647"},
        {"plus sign", "P1 +8 1\n", 1, "malformed header: the width is '+', not a number"},
        {"minus sign", "P1 8 -1\n", 1, "malformed header: the height is '-', not a number"},
        {"no numbers", "P1\n", 1, "header ends before the width"},
        {"no height", "P4 8 \n", 1, "header ends before the height"},
        {"empty input", "", 1, "empty input, not a picture"},
        {"junk after a number", "P4 8 1x\n", 1, "malformed header: 'x' after the height"},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.name);
        const run_result run = run_graster({}, c.input);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, c.status == 0 ? "" : "graster: standard input: " + c.err + "\n");
        EXPECT_EQ(run.out.empty(), c.status != 0);
    }
    const run_result zeros = run_graster({}, five_rows);
    ASSERT_TRUE(read_back_stream(zeros.out).has_value());
    EXPECT_EQ(rows_hex(read_back_stream(zeros.out)->rows), "FF / 00");
}

// A header that promises two billion rows over a few bytes of data fails at
// the first missing row, with the stream ended after the rows that came.
TEST(hostile_input, huge_height_with_little_data) {
    const run_result run = run_graster({}, "P4 8 2147483647\n\x01\x02\x03");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "graster: standard input: picture ends in row 4 of 2147483647\n");
    const std::optional<stream_read_back> stream = read_back_stream(run.out);
    ASSERT_TRUE(stream.has_value());
    EXPECT_EQ(stream->height, 2147483647);
    EXPECT_EQ(rows_hex(stream->rows), "01 / 02 / 03");
}

// Headers that never end, from a pipe: a comment running to the end of
// input, and nothing but whitespace, a million bytes each.
TEST(hostile_input, endless_headers_from_a_pipe) {
    struct endless_case {
        std::string input;
        std::string err;
    };
    const endless_case CASES[] = {
        {"P4\n" + std::string(1000000, '#'), "header ends before the width"},
        {"P4 8" + std::string(1000000, ' '), "header ends before the height"},
        {"P1 8 1\n" + std::string(1000000, '\n'), "picture ends in row 1 of 1"},
        {"P4 " + std::string(1000000, '0') + "8 1\n\xFF", ""},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.err);
        run_setup setup;
        setup.input = c.input;
        setup.in = stdin_from::pipe;
        const run_result run = run_graster({}, setup);
        EXPECT_FALSE(run.timed_out);
        EXPECT_EQ(run.status, c.err.empty() ? 0 : 1);
        EXPECT_EQ(run.err, c.err.empty() ? "" : "graster: standard input: " + c.err + "\n");
    }
}

TEST(hostile_input, output_that_fails) {
    const std::string small = "P1 8 1\n10000001\n";
    run_setup closed;
    closed.input = small;
    closed.out = stdout_to::closed;
    const run_result no_stdout = run_graster({}, closed);
    EXPECT_EQ(no_stdout.status, 1);
    EXPECT_EQ(no_stdout.err, "graster: standard output: write error: Bad file descriptor\n");

    const run_result full = run_graster({}, small, false, "/dev/full");
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "graster: standard output: write error: No space left on device\n");

    // A reader that goes away early (graster big.pbm | head -c 10): the run
    // ends promptly, quietly by SIGPIPE as Unix programs do, or with a message
    // where SIGPIPE is ignored.
    picture rows;
    for (int r = 0; r < 3000; ++r) {
        std::vector<std::uint8_t> row(1056);
        for (std::size_t x = 0; x < row.size(); ++x) {
            row[x] = static_cast<std::uint8_t>((x * 7 + static_cast<std::size_t>(r) * 13) % 5 == 0);
        }
        rows.push_back(row);
    }
    run_setup head;
    head.out = stdout_to::stopping_reader;
    head.reader_bytes = 10;
    const run_result cut = run_graster({temp_file("big.pbm", raw_pbm(rows, 1056))}, head);
    EXPECT_FALSE(cut.timed_out);
    EXPECT_EQ(cut.out.size(), 10U);
    EXPECT_TRUE(cut.signal == SIGPIPE || (cut.status == 1 && cut.err == "graster: standard output: write error: Broken pipe\n"))
        << cut.status << " " << cut.signal << " " << cut.err;
}

TEST(hostile_input, input_that_cannot_be_read) {
    const run_result no_stdin = run_graster({}, "", true);
    EXPECT_EQ(no_stdin.status, 1);
    EXPECT_EQ(no_stdin.err, "graster: standard input: Bad file descriptor\n");
    EXPECT_EQ(no_stdin.out, "");

    const std::string good = temp_file("good.pbm", "P1 1 1 1\n");
    const std::string folder = good.substr(0, good.rfind('/'));

    // Control characters in names and arguments would reach the terminal.
    const run_result odd_name = run_graster({folder + "/bad\033[2Jname\n.pbm"});
    EXPECT_EQ(odd_name.status, 1);
    EXPECT_EQ(odd_name.err, "graster: " + folder + "/bad?[2Jname?.pbm: No such file or directory\n");
    const run_result odd_option = run_graster({"--\033]0;x\007"});
    EXPECT_EQ(odd_option.status, 2);
    EXPECT_EQ(odd_option.err.substr(0, odd_option.err.find('\n') + 1), "graster: unknown option '--?]0;x?'\n");
}

// As root the program runs as nobody: root reads any file. The readable
// file beside the locked one shows that only the file's permission refuses.
TEST(hostile_input, file_without_read_permission) {
    const std::string readable = temp_file("readable.pbm", "P1 1 1 1\n");
    const std::string locked = temp_file("locked.pbm", "P1 1 1 1\n");
    ASSERT_EQ(chmod(readable.c_str(), 0644), 0);
    ASSERT_EQ(chmod(locked.c_str(), 0), 0);
    run_setup setup;
    setup.unprivileged = true;
    const run_result allowed = run_graster({readable}, setup);
    EXPECT_EQ(allowed.status, 0) << allowed.err;
    const run_result denied = run_graster({locked}, setup);
    EXPECT_EQ(denied.status, 1);
    EXPECT_EQ(denied.err, "graster: " + locked + ": Permission denied\n");
}

// Running out of memory ends as any failure does: one line naming the
// picture, status 1, nothing sent, and no file left by -o; never an abort.
// The program runs under an address-space limit (RLIMIT_AS) a few MiB below
// what the default's search needs for a 1056 x 3970 grey picture (held
// whole, about 10 bytes a pixel), counted from what the program needs to
// convert a picture of one pixel; a little above that, the picture
// converts. Not under the address sanitizer, which reserves far more
// address space than any limit here allows.
TEST(hostile_input, out_of_memory_ends_in_one_line) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer cannot run under an address-space limit";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "the address sanitizer cannot run under an address-space limit";
#endif
#endif
    constexpr std::uint64_t MIB = 1024 * 1024;
    constexpr std::uint64_t QUARTER = MIB / 4;
    const std::string dot = temp_file("one-pixel.pgm", pnm_picture(PGM_FORMAT_RAW, 1, 1, 1, 255, {128}));
    const auto converts_within = [&dot](std::uint64_t limit) {
        run_setup setup;
        setup.address_space = limit;
        return run_graster({dot}, setup).status == 0;
    };
    // What the program needs to start and convert at all, to a quarter MiB.
    std::uint64_t low = 0;
    std::uint64_t high = 256 * MIB;
    if (!converts_within(high)) {
        GTEST_SKIP() << "graster does not start under an address-space limit here (an emulator?)";
    }
    while (high - low > QUARTER) {
        const std::uint64_t middle = (low + high) / 2 / QUARTER * QUARTER;
        (converts_within(middle) ? high : low) = middle;
    }
    const std::uint64_t start_up = high;

    constexpr int WIDTH = 1056;
    constexpr int HEIGHT = 3970;
    // A gradient with a little noise: tone, searched as a photograph is.
    std::vector<std::uint16_t> samples(std::size_t{WIDTH} * HEIGHT);
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            const auto noise = (static_cast<std::uint32_t>(x) * 2654435761U ^ static_cast<std::uint32_t>(y) * 40503U) >> 27;
            samples[static_cast<std::size_t>(y) * WIDTH + static_cast<std::size_t>(x)] =
                static_cast<std::uint16_t>((static_cast<std::uint32_t>(x * 255 / WIDTH + y * 7) ^ noise) % 256);
        }
    }
    const std::string large = temp_file("large-grey.pgm", pnm_picture(PGM_FORMAT_RAW, WIDTH, HEIGHT, 1, 255, samples));
    const std::string folder = temp_folder() + "/out-of-memory";
    std::filesystem::create_directory(folder);
    const std::string output = folder + "/picture.stream";
    const auto files_left = [&folder] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    };

    // Under an emulator the limit may bind the emulator and not what the
    // program asks of it: the picture then converts in next to nothing.
    run_setup barely;
    barely.address_space = start_up + 4 * MIB;
    if (run_graster({large}, barely).status == 0) {
        GTEST_SKIP() << "the address-space limit does not bind the program's memory here (an emulator?)";
    }

    // The picture and its search take about 45 MiB above the start-up's
    // needs: 41 leave it a few short.
    run_setup short_of_it;
    short_of_it.address_space = start_up + 41 * MIB;
    for (const bool to_file : {true, false}) {
        SCOPED_TRACE(to_file ? "-o" : "standard output");
        const run_result run =
            run_graster(to_file ? std::vector<std::string>{"-o", output, large} : std::vector<std::string>{large},
                        short_of_it);
        EXPECT_EQ(run.signal, 0) << run.err;
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_TRUE(is_one_message_line(run.err)) << run.err;
        EXPECT_EQ(run.err.rfind("graster: " + large + ": out of memory", 0), 0U) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(files_left(), std::vector<std::string>{});
    }

    run_setup enough;
    enough.address_space = start_up + 52 * MIB;
    const run_result run = run_graster({"-o", output, large}, enough);
    EXPECT_EQ(run.status, 0) << run.err << " (the limit no longer leaves it only a few MiB short: change the test)";
    EXPECT_EQ(files_left(), std::vector<std::string>{"picture.stream"});
    std::filesystem::remove(output);
}
