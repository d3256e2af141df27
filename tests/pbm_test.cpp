// SPDX-License-Identifier: MIT
#include "portable_map/pbm.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "test_support.h"

namespace {

struct closer {
    void operator()(pm_file* file) const {
        pm_close_file(file);
    }
};
using stream = std::unique_ptr<pm_file, closer>;

// From memory, or handed out in chunks as `plan` says (test_support.h).
stream open_text(const std::string& text, const std::vector<std::size_t>* plan = nullptr) {
    // The stream reads the bytes in place: keep them alive with it.
    static std::vector<std::unique_ptr<std::string>> kept;
    static std::vector<std::unique_ptr<chunked_input>> kept_chunks;
    kept.push_back(std::make_unique<std::string>(text));
    const auto* data = reinterpret_cast<const std::uint8_t*>(kept.back()->data());
    if (plan != nullptr) {
        kept_chunks.push_back(std::make_unique<chunked_input>());
        kept_chunks.back()->bytes = std::span(data, kept.back()->size());
        kept_chunks.back()->plan = *plan;
        return stream(pm_open_source(read_chunk, kept_chunks.back().get(), "test.pbm"));
    }
    return stream(pm_open_memory(std::span(data, kept.back()->size()), "test.pbm"));
}

struct classic_picture {
    std::int32_t width = 0;
    std::int32_t height = 0;
    int format = 0;
};

// The header through the classic operation, which ends the process on failure.
classic_picture classic_header(pm_file* file) {
    classic_picture header;
    pbm_readpbminit(file, &header.width, &header.height, &header.format);
    return header;
}

struct read_picture {
    std::int32_t width = -1;
    std::int32_t height = -1;
    picture rows;
    picture packed_rows;
    std::string error; // empty when the whole picture was read
};

// Reads the whole picture twice, once pixel by pixel and once packed.
read_picture read_all(const std::string& text, const std::vector<std::size_t>* plan = nullptr) {
    read_picture result;
    for (const bool packed : {false, true}) {
        stream file = open_text(text, plan);
        int format = 0;
        if (!pbm_read_header(file.get(), &result.width, &result.height, &format)) {
            result.error = pm_last_error(file.get());
            return result;
        }
        for (std::int32_t r = 0; r < result.height; ++r) {
            std::vector<std::uint8_t> row(packed ? static_cast<std::size_t>(result.width + 7) / 8
                                                 : static_cast<std::size_t>(result.width));
            const bool ok = packed ? pbm_read_row_packed(file.get(), row, result.width, format)
                                   : pbm_read_row(file.get(), row, result.width, format);
            if (!ok) {
                result.error = pm_last_error(file.get());
                return result;
            }
            (packed ? result.packed_rows : result.rows).push_back(row);
        }
    }
    return result;
}

} // namespace

// Input that comes in pieces, as from a slow pipe: every token, row and
// comment cut anywhere reads as from memory; a read error ends the picture
// with the system's reason.
TEST(pbm, input_in_pieces_reads_as_from_memory) {
    picture rows(40, std::vector<std::uint8_t>(1056));
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (std::size_t x = 0; x < rows[r].size(); ++x) {
            rows[r][x] = static_cast<std::uint8_t>((x * 7 + r * 3) % 11 < 4);
        }
    }
    const std::string plain = "P1\n# made\n# by hand\n1056   40 \n" + plain_pbm(rows, 1056).substr(11);
    // Sizes that cut everywhere, and a buffer's worth and more, so that the
    // reader's own buffer fills and refills.
    const std::vector<std::vector<std::size_t>> plans = {{1}, {2, 3}, {7, 1, 130}, {65536, 1}, {70000, 5}};
    for (const std::string& text : {plain, raw_pbm(rows, 1056), std::string("P4 8 2\n\x81")}) {
        const read_picture from_memory = read_all(text);
        for (const auto& plan : plans) {
            SCOPED_TRACE(::testing::Message() << text.substr(0, 2) << " in chunks of " << plan[0]);
            const read_picture in_pieces = read_all(text, &plan);
            EXPECT_EQ(in_pieces.width, from_memory.width);
            EXPECT_EQ(in_pieces.height, from_memory.height);
            EXPECT_EQ(in_pieces.rows, from_memory.rows);
            EXPECT_EQ(in_pieces.packed_rows, from_memory.packed_rows);
            EXPECT_EQ(in_pieces.error, from_memory.error);
        }
    }
    // A read that fails, in the header and among the rows.
    const std::vector<std::size_t> header_fails = {3, 0};
    EXPECT_EQ(read_all(raw_pbm(rows, 1056), &header_fails).error, "Input/output error");
    const std::vector<std::size_t> row_fails = {600, 0};
    const read_picture cut = read_all(raw_pbm(rows, 1056), &row_fails);
    EXPECT_EQ(cut.error, "Input/output error");
    EXPECT_EQ(cut.rows.size(), 4U); // 600 bytes: the header and four rows of 132
}

TEST(pbm, plain_and_raw_forms_read_alike) {
    const picture rows = {
        {1, 0, 1, 0, 1, 0, 1, 0, 1, 1}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}};
    for (const std::string& text : {plain_pbm(rows, 10), raw_pbm(rows, 10)}) {
        SCOPED_TRACE(text.substr(0, 2));
        const read_picture read = read_all(text);
        ASSERT_EQ(read.error, "");
        EXPECT_EQ(read.width, 10);
        EXPECT_EQ(read.height, 3);
        EXPECT_EQ(read.rows, rows);
        EXPECT_EQ(rows_hex(read.packed_rows), "AA C0 / 00 40 / FF C0");
    }
}

TEST(pbm, header_layouts_that_are_valid) {
    struct header_case {
        const char* text;
        std::int32_t width;
        std::int32_t height;
        picture rows;
    };
    const header_case CASES[] = {
        {"P1\n# made by hand\n 003\t# width\r\n02\n0 1 1\n1\n0\n0", 3, 2, {{0, 1, 1}, {1, 0, 0}}},
        {"P1 3 1 011", 3, 1, {{0, 1, 1}}},
        {"P1 3 1\n0#comment between pixels\n11", 3, 1, {{0, 1, 1}}},
        {"P4 8 1#comment after the height\n\xAA", 8, 1, {{1, 0, 1, 0, 1, 0, 1, 0}}},
        {"P4\f3\v1\n\xFF", 3, 1, {{1, 1, 1}}},              // pad bits set by another program are ignored
        {"P4 8 1\n\x0A", 8, 1, {{0, 0, 0, 0, 1, 0, 1, 0}}}, // a row may begin with whitespace bytes
        {"P4 0 3\n", 0, 3, {{}, {}, {}}},
        {"P4 0 3", 0, 3, {{}, {}, {}}},
        {"P1 5 0\n", 5, 0, {}},
        {"P1 2147483647 0\n", 2147483647, 0, {}},
        {"P1 1 1\n1\nP1 1 1\n0\n", 1, 1, {{1}}}, // a second picture is left alone
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.text);
        const read_picture read = read_all(c.text);
        ASSERT_EQ(read.error, "");
        EXPECT_EQ(read.width, c.width);
        EXPECT_EQ(read.height, c.height);
        EXPECT_EQ(read.rows, c.rows);
    }
}

TEST(pbm, bad_input_is_described) {
    struct error_case {
        std::string text;
        const char* message;
    };
    const error_case CASES[] = {
        {"", "empty input, not a PBM picture"},
        {"GIF89a", "not a PBM picture"},
        {"P", "not a PBM picture"},
        {"P2 1 1 1\n0\n", "a P2 picture, not PBM"},
        {"P6 1 1 255\n\0\0\0", "a P6 picture, not PBM"},
        {"P1", "header ends before the width"},
        {"P1 # only a comment", "header ends before the width"},
        {"P1 4", "header ends after the width"},
        {"P1 4 ", "header ends before the height"},
        {"P1 -4 1", "malformed header: the width is '-', not a number"},
        {"P4 4 +1", "malformed header: the height is '+', not a number"},
        {"P1 4x 1", "malformed header: 'x' after the width"},
        {"P1 2147483648 1", "malformed header: the width is above 2147483647"},
        {"P1 1 99999999999999999999", "malformed header: the height is above 2147483647"},
        {"P1 2 1\n0", "picture ends in row 1 of 1"},
        {"P1 2 1\n0 2", "bad pixel '2' in row 1 (plain PBM pixels are 0 or 1)"},
        {"P1 1 2\n1\n\x1b", "bad pixel 0x1B in row 2 (plain PBM pixels are 0 or 1)"},
        {"P4 8 3\n\x01\x02", "picture ends in row 3 of 3"},
        {"P4 9 1\n\x01", "picture ends in row 1 of 1"},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(read_all(c.text).error, c.message);
    }
}

// The classic operations end the process on failure with one line on
// standard error: "subject: message", and before it the program's name
// once pbm_init has been given it (without its folder).
TEST(pbm, classic_operations_report_then_end_the_process) {
    const std::string missing = temp_file("there.pbm", "") + ".missing";
    const auto read_header = [] { classic_header(open_text("P2 1 1 1\n0\n").get()); };
    EXPECT_EXIT(pm_openr(missing.c_str()), testing::ExitedWithCode(PM_EXIT_FAILURE),
                "^" + missing + ": No such file or directory\n$");
    EXPECT_EXIT(read_header(), testing::ExitedWithCode(PM_EXIT_FAILURE), "^test.pbm: a P2 picture, not PBM\n$");
    const auto read_header_named = [&read_header] {
        char name[] = "/usr/bin/reader";
        char* argv[] = {name, nullptr};
        int argc = 1;
        pbm_init(&argc, argv);
        read_header();
    };
    EXPECT_EXIT(read_header_named(), testing::ExitedWithCode(PM_EXIT_FAILURE),
                "^reader: test.pbm: a P2 picture, not PBM\n$");
}

// Each classic operation on a good picture, as a program that reads a PBM
// whole would call them: init, open, header, a row at a time, close; and
// the row reader's failure, which ends the process as the header's does.
TEST(pbm, classic_operations_read_a_picture_whole) {
    const std::string path = temp_file("classic.pbm", "P1 3 2\n1 0 1\n0 1 1\n");
    char name[] = "reader";
    char argument[] = "classic.pbm";
    char* argv[] = {name, argument, nullptr};
    int argc = 2;
    pbm_init(&argc, argv);
    EXPECT_EQ(argc, 2);
    EXPECT_EQ(argv[0], name);
    EXPECT_EQ(argv[1], argument);

    pm_file* file = pm_openr(path.c_str());
    const auto [width, height, format] = classic_header(file);
    EXPECT_EQ(width, 3);
    EXPECT_EQ(height, 2);
    EXPECT_EQ(format, PBM_FORMAT_PLAIN);
    std::uint8_t* row = pm_allocrow(width, 1);
    EXPECT_EQ(std::vector<std::uint8_t>(row, row + 3), (std::vector<std::uint8_t>{0, 0, 0})); // zeroed
    pbm_readpbmrow(file, row, width, format);
    EXPECT_EQ(std::vector<std::uint8_t>(row, row + 3), (std::vector<std::uint8_t>{1, 0, 1}));
    pbm_readpbmrow(file, row, width, format);
    EXPECT_EQ(std::vector<std::uint8_t>(row, row + 3), (std::vector<std::uint8_t>{0, 1, 1}));
    pm_freerow(row);
    pm_close(file);

    // A picture no pixel wide still has a row to read into.
    std::uint8_t* empty = pm_allocrow(0, 1);
    EXPECT_NE(empty, nullptr);
    pm_freerow(empty);

    const auto read_short_picture = [] {
        stream short_file = open_text("P1 2 2\n1 0\n");
        const classic_picture header = classic_header(short_file.get());
        std::array<std::uint8_t, 2> pixels{};
        pbm_readpbmrow(short_file.get(), pixels.data(), header.width, header.format);
        pbm_readpbmrow(short_file.get(), pixels.data(), header.width, header.format);
    };
    EXPECT_EXIT(read_short_picture(), testing::ExitedWithCode(PM_EXIT_FAILURE),
                "^reader: test.pbm: picture ends in row 2 of 2\n$");
    // A row no allocation can hold: the address sanitizer stops such a
    // request itself, before the library could see it fail.
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_EXIT(pm_allocrow(INT32_MAX, SIZE_MAX / 4), testing::ExitedWithCode(PM_EXIT_FAILURE),
                "^reader: out of memory\n$");
#endif
}

// Peeking consumes nothing, also where the bytes asked for straddle the end
// of what has been read so far, and stops short only at the end of input.
// Reading gives what is at hand, at least a byte until the input ends.
TEST(pbm, peek_looks_ahead_without_consuming) {
    std::string content;
    for (int i = 0; i < 200000; ++i) {
        content += static_cast<char>(i * 7 % 251);
    }
    const std::string path = temp_file("peek.bin", content);
    int err_number = 0;
    stream file(pm_open_file(path.c_str(), &err_number));
    ASSERT_NE(file, nullptr);
    std::size_t offset = 0;
    for (const std::size_t step : {std::size_t{0}, std::size_t{65530}, std::size_t{3}, std::size_t{134460}}) {
        std::vector<std::uint8_t> skipped(step);
        std::size_t got = 0;
        for (std::size_t done = 0; done < step; done += got) {
            ASSERT_TRUE(pm_read_bytes(file.get(), std::span(skipped).subspan(done), &got));
            ASSERT_GT(got, 0U);
            EXPECT_EQ(
                std::string(skipped.begin() + static_cast<long>(done), skipped.begin() + static_cast<long>(done + got)),
                content.substr(offset + done, got));
        }
        offset += step;
        std::array<std::uint8_t, PM_PEEK_MAX> ahead{};
        ASSERT_TRUE(pm_peek(file.get(), ahead, &got));
        const std::size_t expected = std::min(PM_PEEK_MAX, content.size() - offset);
        ASSERT_EQ(got, expected) << "at " << offset;
        EXPECT_EQ(std::string(ahead.begin(), ahead.begin() + static_cast<long>(got)), content.substr(offset, got));
    }
    std::vector<std::uint8_t> rest(content.size());
    std::size_t got = 0;
    std::size_t total = 0;
    do {
        ASSERT_TRUE(pm_read_bytes(file.get(), std::span(rest).subspan(total), &got));
        total += got;
    } while (got > 0);
    EXPECT_EQ(total, content.size() - offset);
}

// Plain rows are read a word at a time where they are a run of digits or
// digits each followed by a space; every layout, width and place where a
// word meets the row's end must read as pixel by pixel would.
TEST(pbm, plain_layouts_read_alike_at_every_width) {
    struct layout {
        const char* name;
        std::vector<std::string> after_pixel; // cycled through, one after each pixel
        const char* after_row;
    };
    const layout LAYOUTS[] = {
        {"spaced", {" "}, "\n"},
        {"run", {""}, "\n"},
        {"run on", {""}, ""},
        {"tabs", {"\t"}, "\r\n"},
        {"mixed", {" ", "\n", "", " ", "", "\n\n"}, ""},
        {"comments", {" ", "", " # a comment\n", "", "#\n"}, "\n"},
    };
    std::uint32_t seed = 1;
    for (const int width : {1, 3, 4, 5, 7, 8, 9, 12, 15, 16, 17, 33, 70}) {
        picture rows(5);
        for (auto& row : rows) {
            for (int x = 0; x < width; ++x) {
                seed = seed * 1103515245 + 12345;
                row.push_back(static_cast<std::uint8_t>(seed >> 16 & 1));
            }
        }
        for (const layout& l : LAYOUTS) {
            std::string text = "P1\n" + std::to_string(width) + " 5\n";
            std::size_t k = 0;
            for (const auto& row : rows) {
                for (const std::uint8_t pixel : row) {
                    text += static_cast<char>('0' + pixel);
                    text += l.after_pixel[k++ % l.after_pixel.size()];
                }
                text += l.after_row;
            }
            SCOPED_TRACE(std::string(l.name) + " " + std::to_string(width));
            const read_picture read = read_all(text);
            ASSERT_EQ(read.error, "");
            EXPECT_EQ(read.rows, rows);
            EXPECT_EQ(read_all(raw_pbm(rows, width)).packed_rows, read.packed_rows);
            // A bad byte in the last row's last pixel is found there, the
            // words before it read.
            std::string bad = text;
            bad[bad.find_last_of("01")] = '2';
            EXPECT_EQ(read_all(bad).error, "bad pixel '2' in row 5 (plain PBM pixels are 0 or 1)");
        }
    }
}
