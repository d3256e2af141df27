// SPDX-License-Identifier: MIT
#include "picture/exif.h"

#include <gtest/gtest.h>

#include "picture_fixtures.h"
#include "test_support.h"

namespace {

TEST(exif, orientation_is_found_or_taken_as_upright) {
    for (const bool little : {false, true}) {
        for (int orientation = 1; orientation <= 8; ++orientation) {
            EXPECT_EQ(exif_orientation(exif_block(orientation, little)), orientation);
        }
        EXPECT_EQ(exif_orientation(exif_block(0, little)), 1);
        EXPECT_EQ(exif_orientation(exif_block(9, little)), 1);
    }
    const bytes good = exif_block(6, false);
    for (std::size_t size = 0; size < good.size(); ++size) {
        SCOPED_TRACE(size);
        // A cut block never reads past its end (the sanitizers see to that) and gives 1 or the value.
        const int orientation = exif_orientation(std::span(good.data(), size));
        EXPECT_TRUE(orientation == 1 || orientation == 6);
    }
    bytes wrong_type = good;
    wrong_type[6 + 8 + 2 + 3] = 4; // LONG instead of SHORT
    EXPECT_EQ(exif_orientation(wrong_type), 1);
    bytes far_directory = good;
    far_directory[6 + 4] = 0x7F; // the directory offset points far past the end
    EXPECT_EQ(exif_orientation(far_directory), 1);
    EXPECT_EQ(exif_orientation(from_text("Exif\0\0II")), 1);
}

TEST(exif, orientation_of_a_whole_jpeg_file) {
    jpeg_fixture f = block_jpeg(2, 2, {0, 80, 160, 240});
    for (int orientation = 0; orientation <= 8; ++orientation) {
        f.orientation = orientation;
        EXPECT_EQ(exif_orientation_of_jpeg(make_jpeg(f)), orientation == 0 ? 1 : orientation) << orientation;
    }
    // Another APP1 segment (XMP) and fill bytes before the Exif one.
    f.orientation = 8;
    const bytes turned = make_jpeg(f);
    const std::string xmp = "http://ns.adobe.com/xap/1.0/";
    bytes with_xmp = {0xFF, 0xD8, 0xFF, 0xE1, 0, static_cast<std::uint8_t>(2 + xmp.size())};
    with_xmp.insert(with_xmp.end(), xmp.begin(), xmp.end());
    with_xmp.push_back(0xFF); // a fill byte before the next marker
    with_xmp.insert(with_xmp.end(), turned.begin() + 2, turned.end());
    EXPECT_EQ(exif_orientation_of_jpeg(with_xmp), 8);
    // Cut anywhere: never read past the end (the sanitizers see to that), 1 or the value.
    for (std::size_t size = 0; size < 200 && size < turned.size(); ++size) {
        const int orientation = exif_orientation_of_jpeg(std::span(turned.data(), size));
        EXPECT_TRUE(orientation == 1 || orientation == 8) << size;
    }
    EXPECT_EQ(exif_orientation_of_jpeg(from_text("not a JPEG at all")), 1);
}

TEST(exif, tiff_first_size_reads_short_and_long_values_of_either_byte_order) {
    // "MM", 42, the directory at 8: two entries, the width a SHORT, the height a LONG.
    const bytes big = {'M',  'M', 0, 42, 0, 0, 0, 8, 0, 2, 1, 0, 0, 3, 0, 0, 0, 1, 0x12,
                       0x34, 0,   0, 1,  1, 0, 4, 0, 0, 0, 1, 0, 1, 0, 2, 0, 0, 0, 0};
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    ASSERT_TRUE(tiff_first_size(big, &width, &height));
    EXPECT_EQ(width, 0x1234U);
    EXPECT_EQ(height, 0x10002U);
    bytes little = {'I', 'I', 42, 0, 8, 0, 0, 0, 2, 0, 0, 1, 4, 0, 1, 0, 0, 0, 7,
                    0,   0,   0,  1, 1, 3, 0, 1, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_TRUE(tiff_first_size(little, &width, &height));
    EXPECT_EQ(width, 7U);
    EXPECT_EQ(height, 9U);
    little[22 + 2] = 2; // the height as ASCII: not a size
    EXPECT_FALSE(tiff_first_size(little, &width, &height));
    // Cut anywhere before the second entry's end: no size, and never a read
    // past the end (the sanitizers see to that).
    for (std::size_t size = 0; size < 8 + 2 + 2 * 12; ++size) {
        EXPECT_FALSE(tiff_first_size(std::span(big.data(), size), &width, &height)) << size;
    }
}

} // namespace

// XResolution and YResolution, for a JPEG without a JFIF density: found as
// numbers; a zero denominator, another type, a value past the block's end or
// a cut block is none.
TEST(exif, resolution_is_found_or_none) {
    const bytes good = exif_resolution_block(204, 98);
    double across = 0;
    double down = 0;
    ASSERT_TRUE(exif_resolution(good, &across, &down));
    EXPECT_EQ(across, 204.0);
    EXPECT_EQ(down, 98.0);
    // The block: "Exif\0\0", then counted from the TIFF header (8 bytes):
    // the count at 8, two entries of 12 from 10, the next directory, the
    // values (numerator, denominator) at 38 and 46.
    struct damage {
        const char* what;
        std::size_t at;
        std::uint8_t value;
    };
    for (const damage& d : {damage{"a zero denominator", 6 + 38 + 7, 0}, damage{"a SHORT", 6 + 10 + 3, 3},
                            damage{"a value past the end", 6 + 10 + 8 + 3, 200}}) {
        bytes broken = good;
        broken[d.at] = d.value;
        EXPECT_FALSE(exif_resolution(broken, &across, &down)) << d.what;
    }
    for (std::size_t size = 0; size < good.size(); ++size) {
        EXPECT_FALSE(exif_resolution(std::span(good.data(), size), &across, &down)) << size;
    }
}
