// SPDX-License-Identifier: MIT
// The WebP reader: lossless pictures read back exactly, with or without
// alpha; lossy ones closely; an animation gives the frame asked for; broken
// files fail in one line.
#include <gtest/gtest.h>

#include <cstdlib>

#include "picture_reading.h"

namespace {

// Builds a width by height picture whose bytes all come from fixture_random, advancing the seed on
// each byte; without alpha, every fourth byte is set to 255 so the picture is fully opaque.
rgba_picture noise(int width, int height, std::uint32_t seed, bool with_alpha) {
    rgba_picture p;
    p.width = width;
    p.height = height;
    for (int i = 0; i < width * height * 4; ++i) {
        const auto value = static_cast<std::uint8_t>(fixture_random(&seed));
        p.rgba.push_back(i % 4 == 3 && !with_alpha ? 255 : value);
    }
    return p;
}

// Keeps the first channels bytes of each four-byte pixel, widened to 16 bits, in the layout
// read_result.samples uses; for example, channels 3 on two pixels gives R, G, B, R, G, B.
std::vector<std::uint16_t> samples_of(const rgba_picture& p, int channels) {
    std::vector<std::uint16_t> samples;
    for (std::size_t i = 0; i < p.rgba.size(); ++i) {
        if (static_cast<int>(i % 4) < channels) {
            samples.push_back(p.rgba[i]);
        }
    }
    return samples;
}

} // namespace

TEST(webp_reader, lossless_reads_back_exactly_with_or_without_alpha) {
    const rgba_picture opaque = noise(13, 7, 5, false);
    read_result r = read_picture(make_webp(opaque, true, false));
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.info.width, 13);
    EXPECT_EQ(r.info.height, 7);
    // An opaque picture comes back as three channels, so the reader drops an alpha that is 255
    // everywhere.
    EXPECT_EQ(r.info.channels, 3);
    EXPECT_EQ(r.info.maxval, 255u);
    EXPECT_STREQ(r.info.format_name, "WebP");
    EXPECT_EQ(r.samples, samples_of(opaque, 3));

    // Alpha here is random, so some pixels get alpha 0 and the reader must report four channels.
    rgba_picture clear = noise(9, 5, 11, true);
    for (std::size_t i = 3; i < clear.rgba.size(); i += 4) {
        if (clear.rgba[i] == 0) {
            clear.rgba[i - 3] = clear.rgba[i - 2] = clear.rgba[i - 1] =
                0; // what a transparent pixel holds does not matter
        }
    }
    r = read_picture(make_webp(clear, true, true));
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.info.channels, 4);
    const std::vector<std::uint16_t> expected = samples_of(clear, 4);
    ASSERT_EQ(r.samples.size(), expected.size());
    // Walks one pixel (four samples) at a time, comparing whole pixels where alpha is nonzero and
    // only the alpha where it is zero.
    for (std::size_t i = 0; i < expected.size(); i += 4) {
        if (expected[i + 3] != 0) {
            EXPECT_EQ(std::vector(r.samples.begin() + static_cast<std::ptrdiff_t>(i),
                                  r.samples.begin() + static_cast<std::ptrdiff_t>(i + 4)),
                      std::vector(expected.begin() + static_cast<std::ptrdiff_t>(i),
                                  expected.begin() + static_cast<std::ptrdiff_t>(i + 4)))
                << "pixel " << i / 4;
        } else {
            EXPECT_EQ(r.samples[i + 3], 0) << "pixel " << i / 4;
        }
    }
}

TEST(webp_reader, lossy_reads_close_to_what_was_encoded) {
    rgba_picture smooth;
    smooth.width = 32;
    smooth.height = 16;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 32; ++x) {
            // The largest level is 31 * 6 + 15 * 2 = 216, so the cast never wraps and the gradient
            // stays smooth.
            const auto level = static_cast<std::uint8_t>(x * 6 + y * 2);
            smooth.rgba.insert(smooth.rgba.end(), {level, level, level, 255});
        }
    }
    const read_result r = read_picture(make_webp(smooth, false, false));
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.info.channels, 3);
    const std::vector<std::uint16_t> expected = samples_of(smooth, 3);
    ASSERT_EQ(r.samples.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Lossy coding may move each sample, but by no more than 12 levels here.
        EXPECT_LE(std::abs(int{r.samples[i]} - int{expected[i]}), 12) << "sample " << i;
    }
}

TEST(webp_reader, an_animation_gives_the_frame_asked_for) {
    const std::vector<rgba_picture> frames = {noise(6, 4, 1, false), noise(6, 4, 2, false), noise(6, 4, 3, false)};
    const bytes animation = make_webp_animation(frames);
    // Pages count from 1, so page p is compared with frames[p - 1].
    for (std::int32_t page = 1; page <= 3; ++page) {
        SCOPED_TRACE(page);
        picture_options options;
        options.page = page;
        const read_result r = read_picture(animation, options);
        ASSERT_EQ(r.error, "");
        ASSERT_EQ(r.info.channels, 4); // where no frame draws, the canvas is clear
        EXPECT_EQ(r.samples, samples_of(frames[static_cast<std::size_t>(page - 1)], 4));
    }
    picture_options past;
    past.page = 4;
    // A page past the last frame fails with the frame count named.
    EXPECT_EQ(read_picture(animation, past).error, "--page=4: the picture has only 3 frames");
    past.page = 2;
    // A still picture counts as one frame, and the message then uses the singular word.
    EXPECT_EQ(read_picture(make_webp(frames[0], true, false), past).error, "--page=2: the picture has only 1 frame");
}

TEST(webp_reader, broken_files_fail_in_one_line) {
    const bytes good = make_webp(noise(8, 6, 9, false), true, false);
    struct broken_case {
        const char* name;
        bytes data;
        std::string error; // empty: any one line
    };
    // Bytes 4 to 7 hold the little-endian RIFF size, which counts everything after those 8 bytes,
    // so the reader's 'says' figure equals the file length for a good file.
    bytes huge = good;
    // Setting the high byte adds 0x7F000000 to the stored size, because that byte is 0 in a file
    // this small; the expected message below uses this same sum.
    huge[7] = 0x7F; // a RIFF size of two gigabytes
    bytes tiny = good;
    // A stored size of 2 cannot even cover the four-byte form tag that follows it.
    tiny[4] = 2, tiny[5] = tiny[6] = tiny[7] = 0;
    bytes not_vp8 = good;
    // Byte 12 is the first letter of the first chunk's tag, right after 'RIFF', the size and
    // 'WEBP'.
    not_vp8[12] = 'X'; // the first chunk is of no known kind
    const std::string size = std::to_string(good.size());
    const std::string says = "picture ends early: its RIFF header says ";
    // The first case keeps only the 12-byte RIFF header and form tag, so the reader sees no chunk
    // at all.
    const broken_case CASES[] = {
        {"cut after the signature", bytes(good.begin(), good.begin() + 12), says + size + " bytes, and there are 12"},
        {"data cut", bytes(good.begin(), good.end() - 4),
         says + size + " bytes, and there are " + std::to_string(good.size() - 4)},
        // A file of a few hundred bytes is not too large, whatever its header says.
        {"size past the bound", huge, says + std::to_string(good.size() + 0x7F000000) + " bytes, and there are " + size},
        {"size too small", tiny, "broken WebP picture: its RIFF size is too small"},
        {"unknown chunk", not_vp8, ""},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.name);
        const std::string error = read_picture(c.data).error;
        // Every case, even one with an empty expected text, must fail with a single printable
        // line.
        EXPECT_TRUE(is_one_printable_line(error)) << error;
        if (!c.error.empty()) {
            EXPECT_EQ(error, c.error);
        }
    }
    picture_options small;
    // 47 is one pixel less than 8 x 6 = 48, the smallest bound the picture exceeds.
    small.max_held_pixels = 47;
    EXPECT_EQ(read_picture(good, small).error,
              "picture is too large: 8 x 6 (a WebP picture is held whole, at most 47 pixels)");
    sweep(good, {}, "lossless WebP", 1);
    sweep(make_webp(noise(8, 6, 9, true), false, true), {}, "lossy WebP with alpha", 1);
}
