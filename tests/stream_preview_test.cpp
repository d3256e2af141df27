// SPDX-License-Identifier: MIT
// stream/stream_preview: the dots a stream draws, scaled by a whole number
// into a box; checked against graster-decode's picture of the same stream.
#include "stream/stream_preview.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "portable_map/pnm.h"
#include "test_support.h"

namespace {

std::span<const std::uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A grey picture with detail at every scale: a ramp, rings and noise.
std::string grey_picture(int width, int height) {
    std::vector<std::uint16_t> grey;
    std::uint32_t noise = 12345;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            noise = noise * 1103515245 + 12345;
            const int ring = ((x - width / 2) * (x - width / 2) + (y - height / 2) * (y - height / 2)) / 40 % 2;
            grey.push_back(static_cast<std::uint16_t>(ring != 0 ? noise >> 16 : 65535 * x / width));
        }
    }
    return pnm_picture(PGM_FORMAT_RAW, width, height, 1, 65535, grey);
}

// The dots of a raw PBM as graster-decode writes it: true for a dot.
struct dots {
    int width = 0, height = 0;
    std::vector<bool> set;
    bool at(int x, int y) const {
        return set[static_cast<std::size_t>(y * width + x)];
    }
};

dots decoded(const std::string& pbm) {
    dots d;
    int consumed = 0;
    // The one newline after the height, and not the whitespace a scanf
    // "\n" would take from the dots after it.
    EXPECT_EQ(std::sscanf(pbm.c_str(), "P4\n%d %d%n", &d.width, &d.height, &consumed), 2);
    ++consumed;
    const int row_bytes = (d.width + 7) / 8;
    for (int y = 0; y < d.height; ++y) {
        for (int x = 0; x < d.width; ++x) {
            const auto byte =
                static_cast<std::uint8_t>(pbm[static_cast<std::size_t>(consumed + y * row_bytes + x / 8)]);
            d.set.push_back((byte >> (7 - x % 8) & 1) != 0);
        }
    }
    return d;
}

} // namespace

TEST(stream_preview, the_scale_is_the_largest_whole_number_that_fits) {
    const struct {
        int width, height, box_width, box_height;
        int up, down;
    } cases[] = {
        {100, 50, 100, 50, 1, 1},   // exactly
        {100, 50, 350, 400, 3, 1},  // the width bounds it
        {100, 50, 1000, 120, 2, 1}, // the height
        {100, 50, 99, 50, 1, 2},    // one pixel short: two dots a pixel
        {1056, 10, 400, 400, 1, 3}, // 352 wide
        {1056, 900, 800, 300, 1, 3},      {1, 1, 1, 1, 1, 1}, {100, 50, 50, 50, 1, 2}, // half
        {100, 50, 33, 50, 1, 4},          // a third is too little: a quarter
        {1056, 100000, 800, 600, 1, 167}, // a long strip
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " into " << c.box_width << "x"
                                        << c.box_height);
        const preview_scale scale = preview_scale_into(c.width, c.height, c.box_width, c.box_height);
        EXPECT_EQ(scale.up, c.up);
        EXPECT_EQ(scale.down, c.down);
        if (scale.up > 1 || scale.down == 1) {
            EXPECT_LE(c.width * scale.up, c.box_width);
            EXPECT_LE(c.height * scale.up, c.box_height);
        } else {
            EXPECT_LE((c.width + scale.down - 1) / scale.down, c.box_width);
            EXPECT_LE((c.height + scale.down - 1) / scale.down, c.box_height);
            // One less would not fit.
            const int less = scale.down - 1;
            EXPECT_TRUE((c.width + less - 1) / less > c.box_width || (c.height + less - 1) / less > c.box_height);
        }
    }
}

// The preview of the stream graster makes with any options is graster-decode's
// picture of that stream, each dot a square of pixels, or each square of dots
// one pixel of their share of white.
TEST(stream_preview, its_pixels_are_the_dots_the_stream_draws) {
    const std::string pgm = temp_file("preview.pgm", grey_picture(61, 37));
    for (const std::vector<std::string>& options : std::vector<std::vector<std::string>>{
             {}, {"--dither=atkinson", "--crop=50x30+3+4"}, {"--fit=45", "--invert"}, {"--max-bytes=400"}}) {
        std::vector<std::string> args = options;
        args.push_back(pgm);
        const run_result made = run_graster(args);
        ASSERT_EQ(made.status, 0) << joined(args) << ": " << made.err;
        const run_result back = run_graster_decode({}, made.out);
        ASSERT_EQ(back.status, 0) << back.err;
        const dots d = decoded(back.out);
        // Boxes for each scale: up 3, as it is, down 2 and down 5 (edges
        // of fewer dots).
        for (const auto& box :
             {std::pair{d.width * 3 + 2, d.height * 3 + 2}, std::pair{d.width, d.height},
              std::pair{(d.width + 1) / 2, (d.height + 1) / 2}, std::pair{(d.width + 4) / 5, d.height}}) {
            SCOPED_TRACE(testing::Message() << joined(args) << ", box " << box.first << "x" << box.second);
            preview_picture shown;
            decode_failure failure;
            ASSERT_TRUE(preview_draw(bytes_of(made.out), box.first, box.second, &shown, &failure))
                << failure.what.data();
            const int up = shown.scale.up;
            const int down = shown.scale.down;
            ASSERT_EQ(shown.width, up > 1 ? d.width * up : (d.width + down - 1) / down);
            ASSERT_EQ(shown.height, up > 1 ? d.height * up : (d.height + down - 1) / down);
            EXPECT_LE(shown.width, box.first);
            EXPECT_LE(shown.height, box.second);
            int wrong = 0;
            for (int y = 0; y < shown.height; ++y) {
                for (int x = 0; x < shown.width; ++x) {
                    int set = 0;
                    int covered = 0;
                    for (int dy = 0; dy < (up > 1 ? 1 : down); ++dy) {
                        for (int dx = 0; dx < (up > 1 ? 1 : down); ++dx) {
                            const int sx = up > 1 ? x / up : x * down + dx;
                            const int sy = up > 1 ? y / up : y * down + dy;
                            if (sx < d.width && sy < d.height) {
                                set += d.at(sx, sy) ? 1 : 0;
                                ++covered;
                            }
                        }
                    }
                    const int expected = 255 - (set * 255 + covered / 2) / covered;
                    wrong += shown.grey[static_cast<std::size_t>(y * shown.width + x)] != expected ? 1 : 0;
                }
            }
            EXPECT_EQ(wrong, 0);
        }
    }
}

TEST(stream_preview, a_stream_that_is_not_whole_draws_nothing) {
    const run_result made = run_graster({}, "P1 8 2\n10000001\n01111110\n");
    ASSERT_EQ(made.status, 0);
    preview_picture shown;
    decode_failure failure;
    EXPECT_FALSE(preview_draw(bytes_of(made.out.substr(0, made.out.size() / 2)), 80, 24, &shown, &failure));
    EXPECT_FALSE(preview_draw(bytes_of("not a stream"), 80, 24, &shown, &failure));
    EXPECT_TRUE(preview_draw(bytes_of(made.out), 80, 24, &shown, &failure));
}
