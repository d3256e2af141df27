// SPDX-License-Identifier: MIT
// The TIFF reader: every kind of page it reads as stored reads back exactly,
// strips and tiles alike; 1-bit pages come as black and white whatever their
// compression; the page asked for; the orientation tag; what libtiff turns
// into RGBA; broken files fail in one line and print nothing.
#include <gtest/gtest.h>

#include "picture/exif.h"
#include "picture_reading.h"

namespace {

tiff_page page_of(std::uint32_t width, std::uint32_t height, std::uint16_t bits, std::uint16_t samples,
                  std::uint16_t photometric, std::uint32_t seed) {
    tiff_page p;
    p.width = width, p.height = height, p.bits = bits, p.samples_per_pixel = samples, p.photometric = photometric;
    const std::uint32_t top = (std::uint32_t{1} << bits) - 1;
    for (std::size_t i = 0; i < std::size_t{width} * height * samples; ++i) {
        p.samples.push_back(static_cast<std::uint16_t>(fixture_random(&seed) & top));
    }
    return p;
}

} // namespace

TEST(tiff_reader, pages_read_as_stored_come_back_exactly) {
    struct kind_case {
        const char* name;
        tiff_page page;
        int channels;
        std::uint32_t maxval;
    };
    std::vector<kind_case> cases = {
        {"grey 8", page_of(13, 9, 8, 1, 1, 1), 1, 255}, {"grey 16", page_of(13, 9, 16, 1, 1, 2), 1, 65535},
        {"grey 4", page_of(13, 9, 4, 1, 1, 3), 1, 15},  {"grey 2", page_of(13, 9, 2, 1, 1, 3), 1, 3},
        {"RGB 8", page_of(13, 9, 8, 3, 2, 4), 3, 255},  {"RGB 16", page_of(13, 9, 16, 3, 2, 5), 3, 65535},
        {"RGBA 8", page_of(13, 9, 8, 4, 2, 6), 4, 255}, {"grey and alpha 16", page_of(13, 9, 16, 2, 1, 7), 2, 65535},
    };
    cases[6].page.extra = 2;
    cases[7].page.extra = 2;
    cases.push_back({"RGBA 8 in planes", cases[6].page, 4, 255});
    cases.push_back({"grey and alpha 16 in planes", cases[7].page, 2, 65535});
    cases[8].page.separate_planes = true;
    cases[9].page.separate_planes = true;
    for (const char* compression : {"none", "LZW", "Deflate", "PackBits", "tiled"}) {
        for (auto c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + compression);
            c.page.compression = compression == std::string("LZW")        ? 5
                                 : compression == std::string("Deflate")  ? 8
                                 : compression == std::string("PackBits") ? 32773
                                                                          : 1;
            c.page.tile = compression == std::string("tiled") ? 16 : 0;
            if (c.page.tile != 0 && c.page.separate_planes) {
                continue; // through libtiff's RGBA, in 8 bits
            }
            const read_result r = read_picture(make_tiff({c.page}));
            ASSERT_EQ(r.error, "");
            EXPECT_EQ(r.info.width, 13);
            EXPECT_EQ(r.info.height, 9);
            EXPECT_EQ(r.info.channels, c.channels);
            EXPECT_EQ(r.info.maxval, c.maxval);
            EXPECT_STREQ(r.info.format_name, "TIFF");
            EXPECT_EQ(r.samples, c.page.samples);
        }
    }
}

TEST(tiff_reader, min_is_white_palette_and_premultiplied_alpha) {
    tiff_page white = page_of(7, 5, 8, 1, 0, 9);
    std::vector<std::uint16_t> expected;
    for (const std::uint16_t v : white.samples) {
        expected.push_back(static_cast<std::uint16_t>(255 - v));
    }
    EXPECT_EQ(read_picture(make_tiff({white})).samples, expected);

    // A colour map of 8-bit values (times 257) comes as 8 bits; any other at 16.
    tiff_page palette = page_of(7, 5, 4, 1, 3, 10);
    std::uint32_t seed = 77;
    for (int i = 0; i < 48; ++i) {
        palette.colormap.push_back(static_cast<std::uint16_t>((fixture_random(&seed) & 0xFF) * 257));
    }
    const auto colours_of = [](const tiff_page& p, int shift) {
        std::vector<std::uint16_t> out;
        for (const std::uint16_t index : p.samples) {
            for (std::size_t c = 0; c < 3; ++c) {
                out.push_back(static_cast<std::uint16_t>(p.colormap[c * 16 + index] >> shift));
            }
        }
        return out;
    };
    read_result r = read_picture(make_tiff({palette}));
    EXPECT_EQ(r.info.channels, 3);
    EXPECT_EQ(r.info.maxval, 255u);
    EXPECT_EQ(r.samples, colours_of(palette, 8));
    palette.colormap[5] = 1000;
    r = read_picture(make_tiff({palette}));
    EXPECT_EQ(r.info.maxval, 65535u);
    EXPECT_EQ(r.samples, colours_of(palette, 0));

    // Premultiplied: colour 50 at alpha 100 is 127 of 255 in straight terms.
    tiff_page premultiplied = page_of(2, 1, 8, 2, 1, 1);
    premultiplied.extra = 1;
    premultiplied.samples = {50, 100, 0, 0};
    EXPECT_EQ(read_picture(make_tiff({premultiplied})).samples, (std::vector<std::uint16_t>{128, 100, 0, 0}));
}

TEST(tiff_reader, one_bit_pages_are_black_and_white_whatever_their_compression) {
    tiff_page page = page_of(1728 / 8, 40, 1, 1, 0, 12);
    for (const std::uint16_t photometric : {std::uint16_t{0}, std::uint16_t{1}}) {
        for (const std::uint16_t compression : std::array<std::uint16_t, 4>{1, 3, 4, 32773}) {
            SCOPED_TRACE(std::to_string(photometric) + " " + std::to_string(compression));
            page.photometric = photometric;
            page.compression = compression;
            const read_result r = read_picture(make_tiff({page}));
            ASSERT_EQ(r.error, "");
            EXPECT_EQ(r.info.maxval, 1u);
            std::vector<std::uint16_t> expected;
            for (const std::uint16_t v : page.samples) {
                expected.push_back(static_cast<std::uint16_t>(photometric == 0 ? 1 - v : v));
            }
            EXPECT_EQ(r.samples, expected);
        }
    }
}

TEST(tiff_reader, the_page_asked_for) {
    const std::vector<tiff_page> pages = {page_of(5, 3, 8, 1, 1, 1), page_of(7, 2, 8, 3, 2, 2),
                                          page_of(4, 4, 1, 1, 0, 3)};
    const bytes file = make_tiff(pages);
    for (std::int32_t n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        picture_options options;
        options.page = n;
        const read_result r = read_picture(file, options);
        ASSERT_EQ(r.error, "");
        const tiff_page& p = pages[static_cast<std::size_t>(n - 1)];
        EXPECT_EQ(r.info.width, static_cast<std::int32_t>(p.width));
        EXPECT_EQ(r.info.channels, p.samples_per_pixel);
    }
    picture_options past;
    past.page = 4;
    EXPECT_EQ(read_picture(file, past).error, "--page=4: the picture has only 3 pages");
}

TEST(tiff_reader, the_orientation_tag_stands_the_page_up) {
    tiff_page page = page_of(5, 3, 8, 1, 1, 21);
    for (std::uint16_t orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        page.orientation = orientation;
        const read_result r = read_picture(make_tiff({page}));
        ASSERT_EQ(r.error, "");
        const bool turned = exif_transposes(orientation);
        EXPECT_EQ(r.info.width, turned ? 3 : 5);
        EXPECT_EQ(r.info.height, turned ? 5 : 3);
        std::vector<std::uint16_t> expected;
        for (std::int32_t y = 0; y < r.info.height; ++y) {
            std::ptrdiff_t at = 0;
            std::ptrdiff_t step = 0;
            exif_viewed_row(orientation, 5, 3, y, &at, &step);
            for (std::int32_t x = 0; x < r.info.width; ++x, at += step) {
                expected.push_back(page.samples[static_cast<std::size_t>(at)]);
            }
        }
        EXPECT_EQ(r.samples, expected);
    }
    // Turned by a quarter: row 0 of what is seen is the stored column 0, bottom up.
    page.orientation = EXIF_ORIENTATION_ROTATE_90;
    const read_result r = read_picture(make_tiff({page}));
    EXPECT_EQ(std::vector(r.samples.begin(), r.samples.begin() + 3),
              (std::vector<std::uint16_t>{page.samples[10], page.samples[5], page.samples[0]}));
}

TEST(tiff_reader, other_kinds_come_through_libtiffs_rgba) {
    // Separate planes in tiles: strips of planes are read as stored.
    tiff_page planes = page_of(9, 6, 8, 3, 2, 31);
    planes.separate_planes = true;
    planes.tile = 16;
    const read_result r = read_picture(make_tiff({planes}));
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.info.channels, 3);
    EXPECT_EQ(r.info.maxval, 255u);
    EXPECT_EQ(r.samples, planes.samples);
    picture_options small;
    small.max_held_pixels = 53;
    EXPECT_EQ(read_picture(make_tiff({planes}), small).error,
              "picture is too large: 9 x 6 (this TIFF is held whole, at most 53 pixels)");
    // In strips, a strip of each plane is held: within the same bound.
    planes.tile = 0;
    planes.rows_per_strip = 6;
    EXPECT_EQ(read_picture(make_tiff({planes}), small).error, "picture is too large: 9 x 6 (its strips are too large)");
    planes.rows_per_strip = 5;
    EXPECT_EQ(read_picture(make_tiff({planes}), small).samples, planes.samples);
}

TEST(tiff_reader, broken_files_fail_in_one_line_and_print_nothing) {
    const bytes good = make_tiff({page_of(9, 6, 8, 1, 1, 41)});
    const read_result cut = read_picture(bytes(good.begin(), good.begin() + 5));
    EXPECT_EQ(cut.error, "picture ends in its header");
    bytes far = good;
    far[4] = 0xF0, far[5] = 0xFF, far[6] = 0xFF, far[7] = 0x0F; // the first directory far past the end
    const read_result lost = read_picture(far);
    EXPECT_EQ(lost.error.rfind("broken TIFF picture: ", 0), 0u) << lost.error;
    EXPECT_TRUE(is_one_printable_line(lost.error)) << lost.error;
    sweep(good, {}, "TIFF", static_cast<int>(good.size()));
    tiff_page fax = page_of(64, 12, 1, 1, 0, 43);
    fax.compression = 4;
    sweep(make_tiff({fax}), {}, "Group 4 TIFF", static_cast<int>(good.size()));
    tiff_page tiled = page_of(20, 18, 8, 3, 2, 45);
    tiled.tile = 16;
    tiled.compression = 8;
    sweep(make_tiff({tiled}), {}, "tiled TIFF", static_cast<int>(good.size()));
}

// The same pixels, however the file stores them, are the same picture within
// rounding: libtiff's RGBA road (separate planes, CMYK) hands out
// premultiplied colour, which must not be taken as straight.
TEST(tiff_reader, alpha_is_the_same_however_the_page_stores_it) {
    // White at about half alpha, a mid grey at full, black at a quarter, and
    // a pixel of no alpha at all.
    const std::vector<std::array<std::uint16_t, 4>> pixels = {
        {255, 255, 255, 128}, {128, 128, 128, 255}, {0, 0, 0, 64}, {200, 100, 50, 0}};
    const auto rgba_page = [&](bool separate, bool premultiplied) {
        tiff_page p;
        p.width = static_cast<std::uint32_t>(pixels.size()), p.samples_per_pixel = 4, p.photometric = 2;
        p.extra = premultiplied ? 1 : 2;
        p.separate_planes = separate;
        for (const auto& pixel : pixels) {
            for (std::size_t c = 0; c < 4; ++c) {
                const std::uint32_t alpha = pixel[3];
                p.samples.push_back(static_cast<std::uint16_t>(
                    c < 3 && premultiplied ? (pixel[c] * alpha + 127) / 255 : pixel[c]));
            }
        }
        return p;
    };
    tiff_page cmyk;
    cmyk.width = static_cast<std::uint32_t>(pixels.size()), cmyk.samples_per_pixel = 5, cmyk.photometric = 5;
    cmyk.extra = 2;
    for (const auto& pixel : pixels) {
        // No black ink: each colour's own ink is what it lacks of white.
        for (std::size_t c = 0; c < 3; ++c) {
            cmyk.samples.push_back(static_cast<std::uint16_t>(255 - pixel[c]));
        }
        cmyk.samples.push_back(0);
        cmyk.samples.push_back(pixel[3]);
    }
    tiff_page cmyk_planes = cmyk;
    cmyk_planes.separate_planes = true;
    const struct {
        const char* name;
        tiff_page page;
    } CASES[] = {
        {"contiguous", rgba_page(false, false)},
        {"contiguous, premultiplied", rgba_page(false, true)},
        {"separate planes", rgba_page(true, false)},
        {"separate planes, premultiplied", rgba_page(true, true)},
        {"CMYK", cmyk},
        {"CMYK in planes", cmyk_planes},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.name);
        const read_result r = read_picture(make_tiff({c.page}));
        ASSERT_EQ(r.error, "");
        ASSERT_EQ(r.info.channels, 4);
        ASSERT_EQ(r.samples.size(), pixels.size() * 4);
        for (std::size_t x = 0; x < pixels.size(); ++x) {
            SCOPED_TRACE(x);
            EXPECT_EQ(r.samples[x * 4 + 3], pixels[x][3]);
            if (pixels[x][3] == 0) {
                continue; // no colour to speak of
            }
            for (std::size_t k = 0; k < 3; ++k) {
                // Premultiplied at a quarter alpha keeps only a quarter of the colour's steps.
                const int slack = pixels[x][3] >= 128 ? 1 : 2;
                EXPECT_NEAR(r.samples[x * 4 + k], pixels[x][k], slack);
            }
        }
    }
}

// A fax page whose code word is damaged: libtiff says so to its handler and
// goes on with a blank band, the scanline read returning success. That is a
// failure: the rows before it, then libtiff's words, as a short PBM ends.
TEST(tiff_reader, a_fax_page_with_a_bad_code_word_fails_with_libtiffs_words) {
    tiff_page fax = page_of(216, 40, 1, 1, 0, 51);
    fax.compression = 4;
    fax.rows_per_strip = 40;
    const bytes good = make_tiff({fax});
    // The strip lies first, after the 8-byte header: a byte in its middle.
    bytes bad;
    read_result r;
    for (std::size_t at = good.size() / 3; at < good.size() && r.error.empty(); ++at) {
        bad = good;
        bad[at] ^= 0xFF;
        r = read_picture(bad);
    }
    ASSERT_EQ(r.error.rfind("broken TIFF picture: Fax4Decode: ", 0), 0u) << r.error;
    EXPECT_TRUE(is_one_printable_line(r.error)) << r.error;
    EXPECT_LT(r.samples.size(), std::size_t{fax.width} * fax.height);

    // The program: exit 1 and one line, the stream that streams closed
    // after the rows before, the one held whole (the wire dither) never begun.
    for (const char* dither : {"--dither=threshold", "--dither=wire"}) {
        SCOPED_TRACE(dither);
        const run_result run = run_graster({dither}, std::string(bad.begin(), bad.end()));
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "graster: standard input: " + r.error + "\n");
        if (dither == std::string("--dither=wire")) {
            EXPECT_EQ(run.out, "");
        } else {
            const std::optional<stream_read_back> sent = read_back_stream(run.out);
            ASSERT_TRUE(sent.has_value());
            EXPECT_LT(sent->rows.size(), std::size_t{fax.height});
        }
    }
}

// libtiff counts the bytes of a strip that starts past the end of the file
// below zero, and prints the count unsigned: it is printed as it is.
TEST(tiff_reader, a_strip_past_the_end_is_told_with_numbers_as_they_are) {
    tiff_page page = page_of(9, 6, 8, 1, 1, 61);
    page.compression = 5;
    page.rows_per_strip = 6;
    bytes file = make_tiff({page});
    // The one strip's offset, in the directory's StripOffsets entry (tag
    // 273, one value, held in the entry), moved past the end.
    const std::uint32_t directory = file[4] | file[5] << 8 | file[6] << 16 | static_cast<std::uint32_t>(file[7]) << 24;
    const std::uint32_t entries = file[directory] | file[directory + 1] << 8;
    const std::uint32_t past = static_cast<std::uint32_t>(file.size()) + 2000;
    for (std::uint32_t e = 0; e < entries; ++e) {
        std::uint8_t* entry = file.data() + directory + 2 + 12 * e;
        if ((entry[0] | entry[1] << 8) == 273) {
            for (int b = 0; b < 4; ++b) {
                entry[8 + b] = static_cast<std::uint8_t>(past >> (8 * b));
            }
        }
    }
    const std::string error = read_picture(file).error;
    EXPECT_EQ(error.rfind("broken TIFF picture: ", 0), 0u) << error;
    EXPECT_EQ(error.find("18446744"), std::string::npos) << error;
    EXPECT_NE(error.find("got -2000 bytes"), std::string::npos) << error;
}
