// SPDX-License-Identifier: MIT
// The default's care for a picture of tone alone (conversion/tone.h): deep
// shadows keep Floyd-Steinberg's first sparse dots, where the screen the
// search starts from has none; the blurred quality tells a good dither from
// a poor one; and a search that lands too far from its target is made again
// at a step that moves it the right way. The photograph's golden stream
// (tests/golden/photo.stream) pins the whole.
#include "conversion/tone.h"

#include <gtest/gtest.h>

#include <vector>

#include "halftone/dither.h"
#include "halftone/wire_dither.h"

namespace {

// The first column with a white pixel in any row of packed rows; width if
// none.
std::int32_t first_white(const std::vector<std::uint8_t>& rows, std::int32_t width, std::int32_t height) {
    const auto n = static_cast<std::size_t>((width + 7) / 8);
    for (std::int32_t x = 0; x < width; ++x) {
        for (std::int32_t y = 0; y < height; ++y) {
            const std::uint8_t byte = rows[static_cast<std::size_t>(y) * n + static_cast<std::size_t>(x / 8)];
            if ((byte >> (7 - x % 8) & 1) == 0) {
                return x;
            }
        }
    }
    return width;
}

std::vector<std::uint8_t> floyd_steinberg_rows(const std::vector<std::uint16_t>& grey, std::int32_t width,
                                               std::int32_t height) {
    const auto n = static_cast<std::size_t>((width + 7) / 8);
    std::vector<std::uint8_t> rows(n * static_cast<std::size_t>(height), 0);
    dither_state dither;
    dither_start(&dither, width, dither_method::floyd_steinberg, DITHER_THRESHOLD_DEFAULT, false);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width));
    for (std::int32_t y = 0; y < height; ++y) {
        dither_row(&dither, std::span(grey).subspan(static_cast<std::size_t>(y * width), pixels.size()), pixels);
        for (std::size_t x = 0; x < pixels.size(); ++x) {
            rows[static_cast<std::size_t>(y) * n + x / 8] |= static_cast<std::uint8_t>(pixels[x] << (7 - x % 8));
        }
    }
    return rows;
}

TEST(tone, deep_shadows_keep_the_first_sparse_dots_where_floyd_steinberg_has_them) {
    // A dark ramp in linear light, from black to 1/64 of white (the screen's
    // darkest dot) across 512 columns, 96 rows.
    constexpr std::int32_t width = 512;
    constexpr std::int32_t height = 96;
    std::vector<std::uint16_t> grey(static_cast<std::size_t>(width * height));
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            grey[static_cast<std::size_t>(y * width + x)] = static_cast<std::uint16_t>(x * 1024 / width);
        }
    }
    const std::int32_t fs_first = first_white(floyd_steinberg_rows(grey, width, height), width, height);
    ASSERT_LT(fs_first, width / 2);

    wire_picture picture = {grey, width, height, {}, {}};
    wire_rows plain;
    wire_search(picture, {}, &plain);
    // The fault: without the shadows decided, the search leaves about the
    // first half (below the screen's first level) black.
    EXPECT_GT(first_white(plain.bytes, width, height), width * 7 / 16);

    tone_plan plan;
    tone_plan_make(picture, 0, &plan);
    ASSERT_FALSE(plan.set.empty());
    EXPECT_GT(plan.shadow_pixels, std::int64_t{width / 2 - 8} * height);
    picture.set = plan.set;
    picture.dots = plan.dots;
    wire_rows kept;
    wire_search(picture, {}, &kept);
    EXPECT_NEAR(first_white(kept.bytes, width, height), fs_first, 4);
}

TEST(tone, what_was_decided_before_stays_in_the_shadows_and_out_of_them) {
    // Black but for a light right half; the look had decided one byte in
    // the shadow white and one in the light black.
    constexpr std::int32_t width = 32;
    constexpr std::int32_t height = 8;
    std::vector<std::uint16_t> grey(width * height, 0);
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = width / 2; x < width; ++x) {
            grey[static_cast<std::size_t>(y * width + x)] = 40000;
        }
    }
    std::vector<std::uint8_t> set(4 * height, 0);
    std::vector<std::uint8_t> dots(4 * height, 0);
    set[0] = 0xFF; // row 0, byte 0: white, in the shadow
    set[4 + 3] = 0xFF;
    dots[4 + 3] = 0xFF; // row 1, byte 3: black, in the light
    tone_plan plan;
    tone_plan_make({grey, width, height, set, dots}, 0, &plan);
    ASSERT_EQ(plan.set.size(), set.size());
    EXPECT_EQ(plan.set[0], 0xFF);
    EXPECT_EQ(plan.dots[0], 0x00);
    EXPECT_EQ(plan.set[4 + 3], 0xFF);
    EXPECT_EQ(plan.dots[4 + 3], 0xFF);
    EXPECT_EQ(plan.set[8], 0xFF); // the rest of the shadow: Floyd-Steinberg's, all black
    EXPECT_EQ(plan.dots[8], 0xFF);
    EXPECT_EQ(plan.set[8 + 2], 0x00); // the light, not decided
}

TEST(tone, a_picture_without_shadows_leaves_the_search_free) {
    const std::vector<std::uint16_t> grey(64 * 16, 20000);
    tone_plan plan;
    tone_plan_make({grey, 64, 16, {}, {}}, 0, &plan);
    EXPECT_TRUE(plan.set.empty());
    EXPECT_EQ(plan.shadow_pixels, 0);
}

TEST(tone, the_blurred_quality_tells_a_fine_dither_from_a_coarse_one) {
    // A flat half grey in linear light: a checkerboard gives it exactly
    // seen from any distance; stripes 4 pixels wide less so; black not at
    // all.
    constexpr std::int32_t width = 64;
    constexpr std::int32_t height = 64;
    const std::vector<std::uint16_t> grey(width * height, 32768);
    const wire_picture picture = {grey, width, height, {}, {}};
    std::vector<std::uint8_t> checkers(8 * height);
    std::vector<std::uint8_t> stripes(8 * height);
    for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
        for (std::size_t j = 0; j < 8; ++j) {
            checkers[y * 8 + j] = y % 2 == 0 ? 0xAA : 0x55;
            stripes[y * 8 + j] = 0xF0;
        }
    }
    const std::vector<std::uint8_t> black(8 * height, 0xFF);
    const std::int32_t fine = tone_quality(picture, checkers);
    const std::int32_t coarse = tone_quality(picture, stripes);
    const std::int32_t none = tone_quality(picture, black);
    EXPECT_GT(fine, coarse + 1000); // hundredths of a dB
    EXPECT_GT(coarse, none + 1000);
    EXPECT_GE(none, 600); // half of white everywhere: 6 dB, a little more at the edges
}

// What the look decided is not measured as tone: a half grey drawn as a
// checkerboard on the right and solid black on the left (text the look
// made black, say) measures, with the left half left out, at least as well
// as the right half alone (whose samples fall a little nearer its edge).
TEST(tone, the_quality_leaves_out_what_was_decided) {
    constexpr std::int32_t width = 64;
    constexpr std::int32_t height = 64;
    const std::vector<std::uint16_t> grey(width * height, 32768);
    std::vector<std::uint8_t> rows(8 * height);
    std::vector<std::uint8_t> left(8 * height, 0);
    std::vector<std::uint8_t> right_only(4 * height);
    for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
        for (std::size_t j = 0; j < 8; ++j) {
            rows[y * 8 + j] = j < 4 ? 0xFF : y % 2 == 0 ? 0xAA : 0x55;
            left[y * 8 + j] = j < 4 ? 0xFF : 0x00;
        }
        for (std::size_t j = 0; j < 4; ++j) {
            right_only[y * 4 + j] = y % 2 == 0 ? 0xAA : 0x55;
        }
    }
    const wire_picture picture = {grey, width, height, {}, {}};
    const std::int32_t whole = tone_quality(picture, rows);
    const std::int32_t without_left = tone_quality(picture, rows, left);
    const std::vector<std::uint16_t> half(width / 2 * height, 32768);
    const std::int32_t alone = tone_quality({half, width / 2, height, {}, {}}, right_only);
    EXPECT_GT(without_left, whole + 1000);
    EXPECT_GE(without_left, alone - 100);
}

TEST(tone, a_search_far_from_its_target_is_made_again_the_right_way) {
    tone_plan plan;
    plan.target = 4000;
    const struct {
        std::int32_t step;
        std::int32_t quality;
        std::int32_t again;
    } cases[] = {
        {40, 4000, 40},                           // on the target
        {40, 3970, 40},                           // a little below: close enough
        {40, 4080, 40},                           // a little above: close enough
        {40, 3875, 40 - 15},                      // 1.25 dB below: a dB up, at 15 steps a dB
        {40, 3000, WIRE_LAMBDA_STEP_LEAST},       // far below: as low as the steps go
        {WIRE_LAMBDA_STEP_LEAST, 3000, WIRE_LAMBDA_STEP_LEAST},
        {40, 4150, 40 + 16},                      // 1.5 dB above: up, at most 16 steps
        {30, 4150, 30 + 16},
        {48, 4900, WIRE_LAMBDA_STEP_TEXT},        // never past the step of text
        {WIRE_LAMBDA_STEP_MOST, 4900, WIRE_LAMBDA_STEP_MOST},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tone_step_again(plan, c.step, c.quality), c.again) << c.step << " " << c.quality;
    }
}

} // namespace
