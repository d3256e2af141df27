// SPDX-License-Identifier: MIT
// The picture module: sniffing, the rows every reader gives, the limits
// and failures all the readers share.
#include "picture/picture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "picture_fixtures.h"
#include "picture_reading.h"
#include "test_support.h"

namespace {

// Grey noise, 400 x 100: half its bytes hold about half its rows.
png_fixture random_png_for_rows() {
    // The same fixture feeds the row-failure test, the file test and the truncation test, so the
    // cut points and the " of 100" row count they check all rest on this picture.
    return random_png(0, 8, 400, 100);
}

// ---- Sniffing --------------------------------------------------------

TEST(picture, sniff_tells_formats_by_their_first_bytes_and_consumes_nothing) {
    struct sniff_case {
        bytes start;
        const char* format; // the row's name, or "none"
    };
    // Each signature has near misses that are one byte short, one byte off, or the same container
    // holding another kind (WAVE in RIFF, II with the wrong byte order), so sniffing must match
    // the whole signature. The empty input must come back as no format.
    const sniff_case CASES[] = {
        {from_text("P1\n1 1\n0\n"), "PBM"},
        {from_text("P4\n"), "PBM"},
        {from_text("P2"), "PNM"},
        {from_text("P3"), "PNM"},
        {from_text("P5"), "PNM"},
        {from_text("P6"), "PNM"},
        {from_text("P7\nWIDTH 1"), "PNM"},
        {from_text("P8"), "none"},
        {from_text("P"), "none"},
        {{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0}, "PNG"},
        {{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A}, "none"},
        {{0x89, 'P', 'N', 'G', '\n', '\n', 0x1A, '\n'}, "none"}, // a PNG mangled by text mode
        {{0xFF, 0xD8, 0xFF, 0xE0}, "JPEG"},
        {{0xFF, 0xD8}, "none"},
        {from_text("GIF89a"), "GIF"},
        {from_text("GIF87a"), "GIF"},
        {from_text("GIF88a"), "none"},
        {from_text(std::string_view("RIFF\x10\0\0\0WEBPVP8L", 16)), "WebP"},
        {from_text(std::string_view("RIFF\x10\0\0\0WAVE", 12)), "none"},
        {from_text(std::string_view("RIFF\x10\0\0\0WEB", 11)), "none"},
        {{'I', 'I', '*', 0}, "TIFF"},
        {{'M', 'M', 0, '*'}, "TIFF"},
        {{'I', 'I', '+', 0}, "TIFF"},
        {{'I', 'I', 0, '*'}, "none"},
        {from_text("BM"), "none"},
        {{}, "none"},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(to_hex(c.start));
        stream file = open_bytes(c.start);
        const picture_format* format = picture_sniff(file.get());
        // picture_sniff gives nullptr for input no reader claims, shown here as "none".
        EXPECT_STREQ(format == nullptr ? "none" : format->name, c.format);
        // Asking for one byte more than was written, and getting exactly the input's size, shows
        // that sniffing left every byte still to be read and that the read stops at the end.
        bytes all(c.start.size() + 1);
        std::size_t got = 0;
        ASSERT_TRUE(input_read_bytes(file.get(), all, &got));
        EXPECT_EQ(got, c.start.size());
    }
}

TEST(picture, pbm_comes_as_grey_with_one_for_white) {
    // PBM stores 1 for black, but the reader gives grey with 1 for white, so each bit comes back
    // flipped: the first row 1 0 1 becomes 0 1 0.
    const read_result r = read_picture(from_text("P1\n3 2\n1 0 1\n0 1 1\n"));
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.info.width, 3);
    EXPECT_EQ(r.info.height, 2);
    EXPECT_EQ(r.info.channels, 1);
    EXPECT_EQ(r.info.maxval, 1u);
    EXPECT_STREQ(r.info.format_name, "PBM");
    EXPECT_EQ(r.samples, (std::vector<std::uint16_t>{0, 1, 0, 1, 0, 0}));
}

TEST(picture, rows_stop_at_the_last_and_after_a_failure) {
    // Two pictures in one file: the second is not more rows of the first.
    const bytes two = from_text("P1\n2 1\n1 0\nP1\n2 1\n0 1\n");
    stream file = open_bytes(two);
    picture_reader* reader = nullptr;
    picture_info info;
    std::string error;
    // The format comes from sniffing the same stream; the reader, info and any error come back
    // through the pointers.
    ASSERT_TRUE(picture_open(file.get(), picture_sniff(file.get()), {}, &reader, &info, &error)) << error;
    std::vector<std::uint16_t> row(2);
    EXPECT_TRUE(picture_read_row(reader, row, &error));
    // The header says height 1, so the second call fails even though a second whole picture
    // follows in the stream.
    EXPECT_FALSE(picture_read_row(reader, row, &error));
    EXPECT_EQ(error, "no rows left in the picture");
    picture_close(reader);

    const bytes png = make_png(random_png_for_rows());
    const bytes cut(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(png.size() / 2));
    stream cut_file = open_bytes(cut);
    ASSERT_TRUE(picture_open(cut_file.get(), picture_sniff(cut_file.get()), {}, &reader, &info, &error)) << error;
    // The row is sized from the cut file's own header: one grey sample per pixel.
    row.resize(static_cast<std::size_t>(info.width));
    // Reads until the first failure; the loop body is empty.
    while (picture_read_row(reader, row, &error)) {
    }
    // rfind at position 0 tests that the message starts with this prefix.
    EXPECT_EQ(error.rfind("picture ends in row ", 0), 0u) << error;
    EXPECT_FALSE(picture_read_row(reader, row, &error));
    // After a failure the reader does not try again; it reports that it failed before.
    EXPECT_EQ(error, "the picture failed before");
    picture_close(reader);
}

TEST(picture, files_read_as_memory_does) {
    // Larger than the stream's read buffer, so the libraries' reads span refills.
    std::vector<std::uint8_t> levels(40 * 30);
    // A fixed seed makes the same levels on every run.
    std::uint32_t state = 3;
    for (auto& level : levels) {
        level = static_cast<std::uint8_t>(fixture_random(&state));
    }
    jpeg_fixture photo;
    photo.width = 320;
    photo.height = 240;
    for (int y = 0; y < 240; ++y) {
        for (int x = 0; x < 320; ++x) {
            // Each of the 40 x 30 levels fills one 8 x 8 block. Pixel (17, 9) falls in block row
            // 1, column 2, so it takes levels[42].
            photo.samples.push_back(levels[static_cast<std::size_t>((y / 8) * 40 + x / 8)]);
        }
    }
    for (const bytes& data : {make_png(random_png_for_rows()), make_jpeg(photo)}) {
        // One path serves both formats; it is removed after each round.
        const std::string path = testing::TempDir() + "picture_test_file";
        std::FILE* out = std::fopen(path.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(std::fwrite(data.data(), 1, data.size(), out), data.size());
        ASSERT_EQ(std::fclose(out), 0);
        int err_number = 0;
        input_file* file = input_open_file(path.c_str(), &err_number);
        ASSERT_NE(file, nullptr);
        picture_reader* reader = nullptr;
        read_result from_file;
        // Info and error go straight into from_file, so it can be compared as a read_result.
        ASSERT_TRUE(picture_open(file, picture_sniff(file), {}, &reader, &from_file.info, &from_file.error));
        std::vector<std::uint16_t> row(static_cast<std::size_t>(from_file.info.width));
        for (std::int32_t y = 0; y < from_file.info.height; ++y) {
            ASSERT_TRUE(picture_read_row(reader, row, &from_file.error)) << from_file.error;
            from_file.samples.insert(from_file.samples.end(), row.begin(), row.end());
        }
        picture_close(reader);
        // The file is a plain pointer here, not a stream, so it is closed by hand after its
        // reader.
        input_close(file);
        std::remove(path.c_str());
        // Rows read through the file must match the same bytes read from memory.
        EXPECT_EQ(from_file.samples, read_picture(data).samples);
    }
}

TEST(picture, unknown_format_is_refused_in_one_line) {
    const read_result r = read_picture(from_text("BM6\0\0\0...."));
    // The refusal lists every format the readers take.
    EXPECT_EQ(r.error, "not a picture graster reads (PBM, PGM, PPM, PAM, PNG, JPEG, GIF, TIFF or WebP)");
}

// PNG chunks carry a CRC-32 (the zlib polynomial) over type and data.
std::uint32_t chunk_crc(const std::uint8_t* data, std::size_t size) {
    // The register starts all ones and is complemented at the end, as the zlib CRC-32 does.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) {
            // `0u - (crc & 1u)` is all ones when the low bit is set and zero otherwise. The
            // reflected polynomial is therefore XORed in only after a 1 shifts out, without a
            // branch.
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

void put_be32(bytes* out, std::uint32_t value) {
    // Most significant byte first, as PNG needs: 13 goes out as 00 00 00 0D.
    for (int shift = 24; shift >= 0; shift -= 8) {
        out->push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

// A PNG signature and header alone: nothing else is needed to be refused.
bytes png_header_only(std::uint32_t width, std::uint32_t height, std::uint8_t interlace) {
    bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // 13 is the IHDR data length: width 4, height 4, and 5 one-byte fields.
    put_be32(&png, 13);
    // The CRC covers the chunk type and data but not the length, so it starts here.
    const std::size_t type_at = png.size();
    png.insert(png.end(), {'I', 'H', 'D', 'R'});
    put_be32(&png, width);
    put_be32(&png, height);
    // Bit depth 8, colour type 0 (grey), compression 0, filter 0, then the interlace flag.
    png.insert(png.end(), {8, 0, 0, 0, interlace});
    put_be32(&png, chunk_crc(png.data() + type_at, png.size() - type_at));
    return png;
}

// ---- Held whole, and damaged ---------------------------------------------

TEST(picture, too_large_pictures_are_refused_before_anything_is_held) {
    // The header alone is enough to refuse. A width above 65536 is refused even when the pixel
    // count is small, as 65537 x 1 shows.
    EXPECT_EQ(read_picture(png_header_only(100000, 100000, 0)).error, "picture is too large: 100000 x 100000");
    EXPECT_EQ(read_picture(png_header_only(65537, 1, 0)).error, "picture is too large: 65537 x 1");
    EXPECT_EQ(read_picture(png_header_only(20000, 20000, 1)).error,
              "picture is too large: 20000 x 20000 (an interlaced PNG is held whole, at most 67108864 pixels)");
    picture_options small;
    // 13 x 11 is 143 pixels, more than 100. The plain PNG streams its rows and passes; the
    // interlaced one must be held whole and is refused.
    small.max_held_pixels = 100;
    png_fixture f = random_png(0, 8, 13, 11);
    EXPECT_EQ(read_picture(make_png(f), small).error, ""); // not interlaced: streams
    f.interlaced = true;
    EXPECT_EQ(read_picture(make_png(f), small).error,
              "picture is too large: 13 x 11 (an interlaced PNG is held whole, at most 100 pixels)");

    // SOF0 declaring 65535 x 65535: beyond what a JPEG decoder takes.
    bytes jpeg = make_jpeg({8, 8, 1, std::vector<std::uint8_t>(64, 128)});
    // After FF C0 come the length (2 bytes), precision (1), height (2) and width (2). Offsets 5 to
    // 8 are therefore height and width, both set to 65535, and the bound keeps i + 8 inside the
    // buffer.
    for (std::size_t i = 0; i + 8 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            jpeg[i + 5] = jpeg[i + 6] = jpeg[i + 7] = jpeg[i + 8] = 0xFF;
            break;
        }
    }
    EXPECT_EQ(read_picture(jpeg).error, "picture is too large: 65535 x 65535 (a JPEG is at most 65500 pixels a side)");

    // The portable maps stream, so only their width is bounded.
    const std::string wide_pgm = "P5 65537 1 255\n";
    EXPECT_EQ(read_picture(bytes(wide_pgm.begin(), wide_pgm.end())).error, "picture is too large: 65537 x 1");
    const std::string tall_pgm = "P5 1 70000 255\n";
    // Only the width is checked up front, so 70000 rows are accepted and the read fails at the
    // first row's missing data.
    EXPECT_EQ(read_picture(bytes(tall_pgm.begin(), tall_pgm.end())).error, "picture ends in row 1 of 70000");
}

TEST(picture, damaged_png_and_jpeg_fail_in_one_line_and_print_nothing) {
    png_fixture png = random_png(2, 8, 9, 7);
    sweep(make_png(png), {}, "PNG");
    // The same pixels interlaced sweep the held-whole path too.
    png.interlaced = true;
    sweep(make_png(png), {}, "interlaced PNG");
    std::vector<std::uint8_t> levels(6);
    for (std::size_t i = 0; i < levels.size(); ++i) {
        // Levels 0, 50, 100, 150, 200 and 250.
        levels[i] = static_cast<std::uint8_t>(i * 50);
    }
    jpeg_fixture jpeg = block_jpeg(3, 2, levels);
    jpeg.quality = 75;
    sweep(make_jpeg(jpeg), {}, "JPEG");
    jpeg.progressive = true;
    sweep(make_jpeg(jpeg), {}, "progressive JPEG");
    jpeg.progressive = false;
    // A turned JPEG sweeps the orientation handling as well.
    jpeg.orientation = 6;
    sweep(make_jpeg(jpeg), {}, "turned JPEG");
}

TEST(picture, truncated_pictures_say_where_they_end) {
    const bytes png = make_png(random_png_for_rows());
    // 20 bytes end inside IHDR (8 of signature, 8 of length and type, 4 of width). 40 bytes pass
    // the 33 that end IHDR but hold no rows.
    EXPECT_EQ(read_picture(bytes(png.begin(), png.begin() + 20)).error, "picture ends in its header");
    EXPECT_EQ(read_picture(bytes(png.begin(), png.begin() + 40)).error, "picture ends before its first row");
    const std::string png_cut =
        read_picture(bytes(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(png.size() / 2))).error;
    EXPECT_EQ(png_cut.rfind("picture ends in row ", 0), 0u) << png_cut;
    // 100 is the fixture's height.
    EXPECT_NE(png_cut.find(" of 100"), std::string::npos) << png_cut;

    std::vector<std::uint8_t> levels(25 * 6);
    std::uint32_t state = 7;
    for (auto& level : levels) {
        level = static_cast<std::uint8_t>(fixture_random(&state));
    }
    bytes jpeg = make_jpeg(block_jpeg(25, 6, levels));
    EXPECT_EQ(read_picture(bytes(jpeg.begin(), jpeg.begin() + 30)).error, "picture ends in its header");
    const std::string jpeg_cut =
        read_picture(bytes(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(jpeg.size() * 3 / 4))).error;
    EXPECT_EQ(jpeg_cut.rfind("picture ends in row ", 0), 0u) << jpeg_cut;
    EXPECT_NE(jpeg_cut.find(" of 48"), std::string::npos) << jpeg_cut;
    for (std::size_t i = 0; i + 3 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            // SOF0's length is at offsets 2 and 3. Setting the low byte to 5 declares fewer bytes
            // than the frame's fixed fields take.
            jpeg[i + 3] = 5; // a frame header too short for its own fields
            break;
        }
    }
    // The decoding library's own message follows the "broken JPEG picture: " prefix.
    EXPECT_EQ(read_picture(jpeg).error, "broken JPEG picture: Bogus marker length");
}

} // namespace
