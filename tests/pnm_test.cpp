// SPDX-License-Identifier: MIT
#include "portable_map/pnm.h"

#include <gtest/gtest.h>

#include <memory>

#include "test_support.h"

using namespace std::string_literals;

namespace {

// Deleter for `stream`, so every early return closes the input through `input_close`.
struct closer {
    void operator()(input_file* file) const {
        input_close(file);
    }
};
using stream = std::unique_ptr<input_file, closer>;

using samples = std::vector<std::uint16_t>;

struct read_picture {
    pnm_header header;
    samples rows;      // every row read, one after the other
    std::string error; // empty when the whole picture was read
};

// Reads the header and every row of the picture on `file`.
read_picture read_from(input_file* file) {
    read_picture result;
    if (!pnm_read_header(file, &result.header)) {
        result.error = input_last_error(file);
        return result;
    }
    const pnm_header& h = result.header;
    // The buffer holds width times depth samples, but none when the height is 0. That way a header
    // such as width 2147483647, height 0 allocates nothing.
    samples row(h.height > 0 ? static_cast<std::size_t>(h.width) * static_cast<std::size_t>(h.depth) : 0);
    for (std::int32_t r = 0; r < h.height; ++r) {
        // Reading stops at the first failing row. The rows already read stay in `result`, and the
        // error comes from the stream.
        if (!pnm_read_row(file, h, row)) {
            result.error = input_last_error(file);
            return result;
        }
        result.rows.insert(result.rows.end(), row.begin(), row.end());
    }
    return result;
}

read_picture read_all(const std::string& text) {
    // The stream reads straight from `text`'s bytes, so `text` must outlive `file`, which happens
    // because `file` is closed when this function returns.
    const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
    stream file(input_open_memory(std::span(data, text.size()), "test.pnm"));
    return read_from(file.get());
}

// Samples that reach both ends and much between, each at most maxval.
samples sample_ramp(std::size_t count, std::uint32_t maxval) {
    samples out(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Every third sample is maxval. The others are i * 40503 modulo maxval + 1: at maxval 255,
        // i = 2 gives 81006 % 256 = 110.
        out[i] = static_cast<std::uint16_t>(i % 3 == 0 ? maxval : i * 40503 % (maxval + 1));
    }
    // Sample 1 is forced to 0 so that both ends appear; a one-sample ramp has no index 1.
    if (count > 1) {
        out[1] = 0;
    }
    return out;
}

} // namespace

// The same samples written plain, raw and as PAM read back alike, for every
// sample size: one byte up to maxval 255, two bytes from 256.
TEST(pnm, plain_raw_and_pam_forms_read_alike) {
    struct family {
        int plain;
        int raw;
        int depth;
        const char* tuple;
        pam_tuple expected_tuple;
    };
    const family FAMILIES[] = {
        {PGM_FORMAT_PLAIN, PGM_FORMAT_RAW, 1, "GRAYSCALE", pam_tuple::grayscale},
        {PPM_FORMAT_PLAIN, PPM_FORMAT_RAW, 3, "RGB", pam_tuple::rgb},
    };
    constexpr std::int32_t WIDTH = 5;
    constexpr std::int32_t HEIGHT = 3;
    for (const family& f : FAMILIES) {
        // 255 and 256 sit on either side of the one-byte and two-byte sample limit; 1 and 65535
        // are the extremes.
        for (const std::uint32_t maxval : {1u, 15u, 255u, 256u, 1023u, 65535u}) {
            const samples expected = sample_ramp(WIDTH * HEIGHT * static_cast<std::size_t>(f.depth), maxval);
            for (const int format : {f.plain, f.raw, PAM_FORMAT}) {
                // The tuple name is used only by the PAM form, which must report the matching
                // pam_tuple.
                const std::string text = pnm_picture(format, WIDTH, HEIGHT, f.depth, maxval, expected, f.tuple);
                // The first two characters are the magic, such as "P5", which names the form in a
                // failure.
                SCOPED_TRACE(text.substr(0, 2) + " maxval " + std::to_string(maxval));
                const read_picture read = read_all(text);
                ASSERT_EQ(read.error, "");
                EXPECT_EQ(read.header.format, format);
                EXPECT_EQ(read.header.width, WIDTH);
                EXPECT_EQ(read.header.height, HEIGHT);
                EXPECT_EQ(read.header.maxval, maxval);
                EXPECT_EQ(read.header.depth, f.depth);
                EXPECT_EQ(read.header.tuple, f.expected_tuple);
                EXPECT_EQ(read.rows, expected);
            }
        }
    }
}

TEST(pnm, raw_samples_above_255_are_two_bytes_most_significant_first) {
    struct raw_case {
        std::string text;
        samples expected;
    };
    const raw_case CASES[] = {
        {"P5 3 1 65535\n\x01\x02\xFF\xFE\x00\x00"s, {0x0102, 0xFFFE, 0}},
        {"P5 2 1 256\n\x01\x00\x00\xFF"s, {256, 255}},
        {"P5 2 1 255\n\x01\xFF"s, {1, 255}},
        {"P6 1 1 4095\n\x0F\xFF\x08\x00\x00\x01"s, {4095, 2048, 1}},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.text.substr(0, 12));
        const read_picture read = read_all(c.text);
        ASSERT_EQ(read.error, "");
        EXPECT_EQ(read.rows, c.expected);
    }
}

// A PBM comes out as grey with maxval 1, 1 = white: PBM's bits inverted.
TEST(pnm, pbm_comes_out_as_inverted_grey) {
    // Plain P1 digits may run together, as in "0000000001". The raw rows are 0xAA 0xFF (bits
    // 1010101011 plus 6 padding bits) and 0x00 0x40 (0000000001), and both forms give the same
    // inverted samples.
    for (const std::string& text :
         {std::string("P1\n10 2\n1 0 1 0 1 0 1 0 1 1\n0000000001\n"), "P4 10 2\n\xAA\xFF\x00\x40"s}) {
        SCOPED_TRACE(text.substr(0, 2));
        const read_picture read = read_all(text);
        ASSERT_EQ(read.error, "");
        EXPECT_EQ(read.header.maxval, 1u);
        EXPECT_EQ(read.header.depth, 1);
        EXPECT_EQ(read.header.tuple, pam_tuple::blackandwhite);
        EXPECT_EQ(read.rows, (samples{0, 1, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0}));
    }
}

TEST(pnm, pam_tuple_types_and_depths) {
    struct pam_case {
        std::string text;
        pam_tuple tuple;
        int depth;
        std::uint32_t maxval;
        samples rows;
    };
    // Each case gives the header text, then the tuple type, depth, maxval and samples the reader
    // must give.
    const pam_case CASES[] = {
        {"P7\nWIDTH 2\nHEIGHT 1\nDEPTH 1\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE\nENDHDR\n\x01\x00"s,
         pam_tuple::blackandwhite,
         1,
         1,
         {1, 0}}, // not inverted: 1 is white, as in every grey PAM
        {"P7\nWIDTH 1\nHEIGHT 1\nDEPTH 2\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE_ALPHA\nENDHDR\n\x00\x01"s,
         pam_tuple::blackandwhite_alpha,
         2,
         1,
         {0, 1}},
        {"P7\nWIDTH 1\nHEIGHT 2\nDEPTH 2\nMAXVAL 255\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n\x10\x20\x30\x40",
         pam_tuple::grayscale_alpha,
         2,
         255,
         {0x10, 0x20, 0x30, 0x40}},
        {"P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 65535\nTUPLTYPE RGB_ALPHA\nENDHDR\n\x01\x02\x03\x04\x05\x06\x07\x08",
         pam_tuple::rgb_alpha,
         4,
         65535,
         {0x0102, 0x0304, 0x0506, 0x0708}},
        // Any order, comments, blank lines, CR LF, blanks around the type.
        {"P7\r\n# made by hand\r\nTUPLTYPE  RGB \t\r\nMAXVAL 9\n\nDEPTH\t3\n  HEIGHT 1 # one row\nWIDTH 1\nENDHDR  "
         "\r\n\x01\x02\x03",
         pam_tuple::rgb,
         3,
         9,
         {1, 2, 3}},
        // Without TUPLTYPE, the depth tells.
        {"P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 5\nENDHDR\n\x05", pam_tuple::grayscale, 1, 5, {5}},
        {"P7\nWIDTH 1\nHEIGHT 1\nDEPTH 2\nMAXVAL 5\nENDHDR\n\x05\x01", pam_tuple::grayscale_alpha, 2, 5, {5, 1}},
        {"P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 5\nENDHDR\n\x05\x01\x02", pam_tuple::rgb, 3, 5, {5, 1, 2}},
        {"P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 5\nENDHDR\n\x05\x01\x02\x03",
         pam_tuple::rgb_alpha,
         4,
         5,
         {5, 1, 2, 3}},
        // The rows may begin with a newline byte right after ENDHDR's.
        {"P7\nWIDTH 2\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nENDHDR\n\n\r", pam_tuple::grayscale, 1, 255, {10, 13}},
        {"P7\nWIDTH 0\nHEIGHT 0\nDEPTH 1\nMAXVAL 255\nENDHDR", pam_tuple::grayscale, 1, 255, {}},
    };
    // Every case is a valid PAM, so each must read without error and give exactly its samples.
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.text);
        const read_picture read = read_all(c.text);
        ASSERT_EQ(read.error, "");
        EXPECT_EQ(read.header.format, PAM_FORMAT);
        EXPECT_EQ(read.header.tuple, c.tuple);
        EXPECT_EQ(read.header.depth, c.depth);
        EXPECT_EQ(read.header.maxval, c.maxval);
        EXPECT_EQ(read.rows, c.rows);
    }
}

TEST(pnm, plain_and_header_layouts_that_are_valid) {
    struct layout_case {
        std::string text;
        std::int32_t width;
        std::int32_t height;
        samples rows;
    };
    // Numbers may have leading zeros and may be split by comments and any of space, tab, CR, LF,
    // VT or FF. After the maxval, exactly one whitespace byte separates the raw data, so the
    // samples 0x20 and 0x0A are read as data. Zero sizes read no rows, and bytes after the last
    // row are not touched.
    const layout_case CASES[] = {
        {"P2\n# made by hand\n 002\t# width\r\n01\n0009\n9 0007", 2, 1, {9, 7}}, // leading zeros
        {"P2 3 1 65535 65535#comment right after a sample\n0\t\v\f12", 3, 1, {65535, 0, 12}},
        {"P3 1 2 255 1 2 3 4 5 6", 1, 2, {1, 2, 3, 4, 5, 6}},
        {"P5 2 1 255#comment after the maxval\n\x20\x0A", 2, 1, {0x20, 0x0A}},
        {"P5 0 3 255\n", 0, 3, {}},
        {"P6 5 0 255", 5, 0, {}},
        {"P2 2147483647 0 1\n", 2147483647, 0, {}},
        {"P5 1 1 255\n\x07P2 1 1 9\n3\n", 1, 1, {7}}, // a second picture is left alone
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.text);
        const read_picture read = read_all(c.text);
        ASSERT_EQ(read.error, "");
        EXPECT_EQ(read.header.width, c.width);
        EXPECT_EQ(read.header.height, c.height);
        EXPECT_EQ(read.rows, c.rows);
    }
}

TEST(pnm, bad_input_is_described) {
    struct error_case {
        std::string text;
        const char* message;
    };
    // A PAM header that already has WIDTH and HEIGHT, to which each case adds the lines under
    // test.
    const std::string pam_start = "P7\nWIDTH 1\nHEIGHT 1\n";
    // Several messages depend on form. PNM messages say "maxval" and PAM ones "MAXVAL". Numbers
    // too large for their field, such as 99999999999, are reported as above the limit rather than
    // wrapping. Unprintable bytes appear as 0x1B or '?'. An unknown TUPLTYPE is cut to its first
    // 32 characters followed by "...". A "# ENDHDR" line is a comment, so it does not end the
    // header.
    const error_case CASES[] = {
        {"", "empty input, not a PBM, PGM, PPM or PAM picture"},
        {"P8", "not a PBM, PGM, PPM or PAM picture"},
        {"\x89PNG", "not a PBM, PGM, PPM or PAM picture"},
        // Header numbers
        {"P2 1 1", "header ends after the height"},
        {"P2 1 1 ", "header ends before the maxval"},
        {"P5 1 1 0\n\x00", "malformed header: the maxval is 0 (1 to 65535)"},
        {"P6 1 1 65536\n", "malformed header: the maxval is above 65535"},
        {"P5 1 1 99999999999\n", "malformed header: the maxval is above 65535"},
        {"P2 2147483648 1 1", "malformed header: the width is above 2147483647"},
        {"P3 -1 1 1", "malformed header: the width is '-', not a number"},
        {"P5 1 1 255x", "malformed header: 'x' after the maxval"},
        // Samples
        {"P2 2 1 9\n3 10", "sample above the maxval 9 in row 1"},
        {"P3 1 2 255\n1 2 3\n4 5 99999999999", "sample above the maxval 255 in row 2"},
        {"P5 2 1 200\n\x01\xC9", "sample above the maxval 200 in row 1"},
        {"P6 1 1 1000\n\x00\x01\x03\xE9\x00\x00"s, "sample above the maxval 1000 in row 1"},
        {pam_start + "DEPTH 1\nMAXVAL 1\nENDHDR\n\x02", "sample above the maxval 1 in row 1"},
        {"P2 2 1 9\n3 x", "bad sample 'x' in row 1 (plain samples are decimal numbers)"},
        {"P2 2 1 9\n3 -1", "bad sample '-' in row 1 (plain samples are decimal numbers)"},
        {"P2 1 2 9\n3\n\x1b", "bad sample 0x1B in row 2 (plain samples are decimal numbers)"},
        {"P3 1 1 9\n1 2x 3", "bad sample: 'x' after a number in row 1 (plain samples are decimal numbers)"},
        // Short data
        {"P2 2 2 9\n1 2\n3", "picture ends in row 2 of 2"},
        {"P3 1 1 9\n1 2", "picture ends in row 1 of 1"},
        {"P6 2 1 255\n\x01\x02\x03\x04\x05", "picture ends in row 1 of 1"},
        {"P5 1 1 65535\n\x01", "picture ends in row 1 of 1"},
        {pam_start + "DEPTH 4\nMAXVAL 255\nENDHDR\n\x01\x02\x03", "picture ends in row 1 of 1"},
        // PAM headers
        {"P7", "malformed PAM header: no ENDHDR"},
        {"P7x", "malformed PAM header: 'x' after P7"},
        {pam_start + "DEPTH 1\nMAXVAL 255\n", "malformed PAM header: no ENDHDR"},
        {pam_start + "DEPTH 1\nMAXVAL 255\n# ENDHDR\n", "malformed PAM header: no ENDHDR"},
        {pam_start + "DEPTH 1\nENDHDR\n\x00", "malformed PAM header: no MAXVAL line"},
        {"P7\nHEIGHT 1\nDEPTH 1\nMAXVAL 1\nENDHDR\n", "malformed PAM header: no WIDTH line"},
        {pam_start + "MAXVAL 1\nENDHDR\n", "malformed PAM header: no DEPTH line"},
        {pam_start + "WIDTH 1\n", "malformed PAM header: WIDTH given twice"},
        {pam_start + "TUPLTYPE RGB\nTUPLTYPE RGB\n", "malformed PAM header: TUPLTYPE given twice"},
        {pam_start + "DEPTH 4\nMAXVAL 255\nTUPLTYPE CMYK\nENDHDR\n", "malformed PAM header: unknown TUPLTYPE 'CMYK'"},
        {pam_start + "TUPLTYPE rgb\n", "malformed PAM header: unknown TUPLTYPE 'rgb'"},
        {pam_start + "TUPLTYPE RGB_ALPHA_AND_A_GREAT_DEAL_MORE_THAN_FITS\n",
         "malformed PAM header: unknown TUPLTYPE 'RGB_ALPHA_AND_A_GREAT_DEAL_MORE_...'"},
        {pam_start + "TUPLTYPE\nENDHDR\n", "malformed PAM header: TUPLTYPE without a type"},
        {pam_start + "TUPLTYPE", "malformed PAM header: TUPLTYPE without a type"},
        {pam_start + "COLOURS 3\n", "malformed PAM header: unknown line 'COLOURS'"},
        {pam_start + "DE\x1bPTH 3\n", "malformed PAM header: unknown line 'DE?PTH'"},
        {pam_start + "DEPTH 2\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n",
         "malformed PAM header: DEPTH 2 does not match TUPLTYPE RGB (DEPTH 3)"},
        {pam_start + "DEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n",
         "malformed PAM header: DEPTH 1 does not match TUPLTYPE GRAYSCALE_ALPHA (DEPTH 2)"},
        {pam_start + "DEPTH 1\nMAXVAL 255\nTUPLTYPE BLACKANDWHITE\nENDHDR\n",
         "malformed PAM header: TUPLTYPE BLACKANDWHITE needs MAXVAL 1, not 255"},
        {pam_start + "DEPTH 5\nMAXVAL 255\nENDHDR\n",
         "malformed PAM header: DEPTH 5 and no TUPLTYPE (1 to 4 without one)"},
        {pam_start + "DEPTH 0\nMAXVAL 255\nENDHDR\n",
         "malformed PAM header: DEPTH 0 and no TUPLTYPE (1 to 4 without one)"},
        {pam_start + "DEPTH 1\nMAXVAL 0\nENDHDR\n", "malformed header: the MAXVAL is 0 (1 to 65535)"},
        {pam_start + "DEPTH 1\nMAXVAL 65536\nENDHDR\n", "malformed header: the MAXVAL is above 65535"},
        {pam_start + "DEPTH -1\n", "malformed header: the DEPTH is '-', not a number"},
        {pam_start + "DEPTH 1\nMAXVAL 1\nENDHDR x\n", "malformed PAM header: 'x' after ENDHDR"},
        {"P7\nWIDTH 1", "header ends after the WIDTH"},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(read_all(c.text).error, c.message);
    }
}

TEST(pnm, rows_past_the_last_are_refused) {
    // One extra byte follows the single declared row, so the refusal below comes from the row
    // count and not from a lack of data.
    const std::string text = pnm_picture(PGM_FORMAT_RAW, 1, 1, 1, 255, {7}) + "\x07";
    const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
    stream file(input_open_memory(std::span(data, text.size()), "test.pgm"));
    pnm_header header;
    ASSERT_TRUE(pnm_read_header(file.get(), &header));
    samples row(1);
    ASSERT_TRUE(pnm_read_row(file.get(), header, row));
    EXPECT_FALSE(pnm_read_row(file.get(), header, row));
    EXPECT_STREQ(input_last_error(file.get()), "no rows left: the picture has 1");
}

TEST(pnm, a_row_buffer_too_small_is_refused) {
    const std::string text = pnm_picture(PPM_FORMAT_RAW, 2, 1, 3, 255, sample_ramp(6, 255));
    const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
    stream file(input_open_memory(std::span(data, text.size()), "test.ppm"));
    pnm_header header;
    ASSERT_TRUE(pnm_read_header(file.get(), &header));
    // The picture needs 2 pixels times 3 samples, which is 6, and this buffer holds only 5.
    samples row(5);
    EXPECT_FALSE(pnm_read_row(file.get(), header, row));
    EXPECT_STREQ(input_last_error(file.get()), "the row buffer holds less than a row");
}

// Cut short anywhere, a picture gives a one-line message, never a crash or
// a picture read whole. The last sample is one digit with nothing after it,
// so that no shorter plain text is still a whole picture.
TEST(pnm, every_truncation_fails_with_a_message) {
    // Each entry is a whole, valid picture, and the loop below cuts it at every length from 0 up
    // to one byte short.
    const std::string PICTURES[] = {
        "P1\n3 2\n1 0 1\n0 1 1",
        "P4\n# comment\n9 2\n\xAA\x80\x55\x00"s,
        "P2\n# comment\n3 2\n300\n0 299 17\n300 12 3",
        pnm_picture(PGM_FORMAT_RAW, 3, 2, 1, 65535, {1, 65535, 256, 0, 9, 4000}),
        "P3 2 1 255\n255 0 10 1 2 3",
        pnm_picture(PPM_FORMAT_RAW, 2, 2, 3, 255, sample_ramp(12, 255)),
        pnm_picture(PAM_FORMAT, 2, 2, 4, 1000, sample_ramp(16, 1000), "RGB_ALPHA"),
    };
    for (const std::string& whole : PICTURES) {
        ASSERT_EQ(read_all(whole).error, "") << whole;
        // Every strict prefix must fail with a message that `is_one_printable_line` accepts.
        for (std::size_t length = 0; length < whole.size(); ++length) {
            const std::string cut = whole.substr(0, length);
            SCOPED_TRACE(cut);
            const std::string error = read_all(cut).error;
            EXPECT_TRUE(is_one_printable_line(error)) << error;
        }
    }
}

// Pictures larger than the stream's buffer, from a file, with rows of more
// samples than the raw reader widens at a time: rows and numbers that
// straddle the buffer's refills read as they do from memory.
TEST(pnm, pictures_larger_than_the_buffer_read_from_a_file) {
    // Maxval 65535 below makes raw samples two bytes each and plain numbers up to five digits
    // long, so values can cross a buffer refill partway through.
    constexpr std::int32_t WIDTH = 1499;
    constexpr std::int32_t HEIGHT = 23;
    for (const int format : {PGM_FORMAT_PLAIN, PPM_FORMAT_RAW, PAM_FORMAT}) {
        const int depth = format == PGM_FORMAT_PLAIN ? 1 : 3;
        const samples expected = sample_ramp(static_cast<std::size_t>(WIDTH * HEIGHT * depth), 65535);
        const std::string path =
            temp_file("large.pnm", pnm_picture(format, WIDTH, HEIGHT, depth, 65535, expected, nullptr));
        int err_number = 0;
        stream file(input_open_file(path.c_str(), &err_number));
        ASSERT_NE(file, nullptr);
        const read_picture read = read_from(file.get());
        ASSERT_EQ(read.error, "");
        EXPECT_EQ(read.rows, expected);
    }
}

namespace {

// A fixture that cannot be opened becomes an error string, so the test fails with the path instead
// of reading through a null stream.
read_picture read_fixture(const std::string& name) {
    const std::string path = GRASTER_TEST_DATA "/pnm/" + name;
    int err_number = 0;
    stream file(input_open_file(path.c_str(), &err_number));
    if (file == nullptr) {
        read_picture missing;
        missing.error = "cannot open " + path;
        return missing;
    }
    return read_from(file.get());
}

} // namespace

// The fixtures of tests/data/make_pnm_fixtures.py: the good ones read, and
// those drawn alike in two forms read alike; the bad ones fail as described.
TEST(pnm, fixtures_read_as_drawn) {
    // Each pair is the same drawing in two forms, and the two must give equal samples, including a
    // PAM against a maxval-1 PGM.
    const std::pair<const char*, const char*> ALIKE[] = {
        {"ramp-64x16.pgm", "ramp-64x16-plain.pgm"},
        {"bars-64x16.ppm", "bars-64x16-plain.ppm"},
        {"checks-32x16.pam", "checks-32x16-maxval-1.pgm"},
    };
    for (const auto& [first, second] : ALIKE) {
        SCOPED_TRACE(first);
        const read_picture a = read_fixture(first);
        const read_picture b = read_fixture(second);
        ASSERT_EQ(a.error, "");
        ASSERT_EQ(b.error, "");
        EXPECT_EQ(a.rows, b.rows);
    }
    // These fixtures have no partner, so they only need to read without error.
    for (const char* name : {"ramp-64x16-16bit.pgm", "disc-24x24-rgb-alpha.pam", "disc-24x24-grey-alpha.pam",
                             "checks-32x16-maxval-255.pgm"}) {
        EXPECT_EQ(read_fixture(name).error, "") << name;
    }
    const std::pair<const char*, const char*> BAD[] = {
        {"maxval-0.pgm", "malformed header: the maxval is 0 (1 to 65535)"},
        {"maxval-above-65535.pgm", "malformed header: the maxval is above 65535"},
        {"sample-above-maxval.pgm", "sample above the maxval 100 in row 1"},
        {"plain-sample-not-a-number.ppm", "bad sample 'x' in row 1 (plain samples are decimal numbers)"},
        {"ends-in-last-row.ppm", "picture ends in row 16 of 16"},
        {"no-depth.pam", "malformed PAM header: no DEPTH line"},
        {"unknown-tupltype.pam", "malformed PAM header: unknown TUPLTYPE 'CMYK'"},
        {"depth-not-tupltype.pam", "malformed PAM header: DEPTH 2 does not match TUPLTYPE RGB (DEPTH 3)"},
        {"no-endhdr.pam", "malformed PAM header: no ENDHDR"},
    };
    for (const auto& [name, message] : BAD) {
        // Bad fixtures sit in the "bad/" subfolder, and each must fail with exactly its message.
        EXPECT_EQ(read_fixture(std::string("bad/") + name).error, message) << name;
    }
}
