// SPDX-License-Identifier: MIT
#include "stream/stream_preview.h"

#include <algorithm>
#include <cstdio>

namespace {

// Rounds up for positive a and b: ceil_div(10, 3) = (10 + 2) / 3 = 4, so a partial band of dots
// still gets a pixel of its own.
std::int32_t ceil_div(std::int32_t a, std::int32_t b) {
    return (a + b - 1) / b;
}

// The lines as they are drawn, summed into rows of the picture.
struct drawing {
    preview_picture* picture;
    std::int32_t raster_width = 0;
    std::int32_t line = 0;              // lines drawn so far
    // dots and covered have one entry per picture column and are used only when scaling down;
    // put_row empties both after each band of down lines, so they hold only the band being summed.
    std::vector<std::uint32_t> dots;    // a pixel row's dots so far, shrinking
    std::vector<std::uint32_t> covered; // the dots each of its pixels covers
};

// Reads dot x with the first dot in the most significant bit: x = 10 is byte 1, shifted right by 7
// - 2 = 5.
bool dot_at(std::span<const std::uint8_t> row, std::int32_t x) {
    return (row[static_cast<std::size_t>(x / 8)] >> (7 - x % 8) & 1) != 0;
}

// A row of pixels from the dots summed for it: white less the share drawn.
void put_row(drawing* drawn, std::int32_t y) {
    preview_picture& picture = *drawn->picture;
    const auto width = static_cast<std::size_t>(picture.width);
    for (std::size_t x = 0; x < width; ++x) {
        // The black share, rounded: with down = 2 and 3 of 4 dots set, (3 * 255 + 2) / 4 = 191, so
        // the pixel is 255 - 191 = 64. covered counts only the dots actually seen, so the narrower
        // right column and a shorter last band average over fewer dots.
        const std::uint32_t share = (drawn->dots[x] * 255 + drawn->covered[x] / 2) / drawn->covered[x];
        picture.grey[static_cast<std::size_t>(y) * width + x] = static_cast<std::uint8_t>(255 - share);
    }
    // Cleared so the next band sums from zero.
    std::fill(drawn->dots.begin(), drawn->dots.end(), 0);
    std::fill(drawn->covered.begin(), drawn->covered.end(), 0);
}

void take_line(std::span<const std::uint8_t> row, void* context) {
    auto* drawn = static_cast<drawing*>(context);
    preview_picture& picture = *drawn->picture;
    const auto width = static_cast<std::size_t>(picture.width);
    const std::int32_t up = picture.scale.up;
    const std::int32_t down = picture.scale.down;
    // Also taken at up == 1 and down == 1, where each dot is one pixel and no copies are made.
    if (up > 1 || down == 1) {
        // Each dot a square of pixels: the first row of the square, then
        // copies of it.
        const std::size_t first = static_cast<std::size_t>(drawn->line) * static_cast<std::size_t>(up) * width;
        for (std::int32_t x = 0; x < drawn->raster_width; ++x) {
            std::fill_n(picture.grey.begin() + static_cast<std::ptrdiff_t>(first + static_cast<std::size_t>(x * up)),
                        up, dot_at(row, x) ? 0 : 255);
        }
        // Rows 1 to up - 1 of the square repeat row 0, which is already whole.
        for (std::int32_t copy = 1; copy < up; ++copy) {
            std::copy_n(picture.grey.begin() + static_cast<std::ptrdiff_t>(first), width,
                        picture.grey.begin() +
                            static_cast<std::ptrdiff_t>(first + static_cast<std::size_t>(copy) * width));
        }
    } else {
        // Dot x adds to pixel x / down: with down = 3, dots 0 to 2 go to pixel 0.
        for (std::int32_t x = 0; x < drawn->raster_width; ++x) {
            const auto pixel = static_cast<std::size_t>(x / down);
            drawn->dots[pixel] += dot_at(row, x) ? 1 : 0;
            ++drawn->covered[pixel];
        }
        if ((drawn->line + 1) % down == 0) {
            put_row(drawn, drawn->line / down);
        }
    }
    ++drawn->line;
}

} // namespace

preview_scale preview_scale_into(std::int32_t width, std::int32_t height, std::int32_t box_width,
                                 std::int32_t box_height) {
    preview_scale scale;
    width = std::max(width, 1);
    height = std::max(height, 1);
    box_width = std::max(box_width, 1);
    box_height = std::max(box_height, 1);
    // When the dots fit, up is the largest whole factor for both sides: 100 x 50 into 300 x 200
    // gives min(3, 4) = 3. Otherwise down is the smallest divisor that fits both: 1000 x 400 into
    // 300 x 200 gives max(4, 2) = 4, a 250 x 100 picture.
    if (width <= box_width && height <= box_height) {
        scale.up = std::min(box_width / width, box_height / height);
    } else {
        scale.down = std::max(ceil_div(width, box_width), ceil_div(height, box_height));
    }
    return scale;
}

bool preview_draw(std::span<const std::uint8_t> stream, std::int32_t box_width, std::int32_t box_height,
                  preview_picture* picture, decode_failure* failure) {
    stream_summary summary;
    // Checked with no sink, so a bad stream draws nothing; one that ends short still passes and is
    // drawn as far as it goes.
    if (!decode_stream(stream, nullptr, nullptr, &summary, failure) && !failure->ends_short) {
        return false;
    }
    // The lines the stream draws, fewer than the header's height for a stream that ends short.
    const auto lines = static_cast<std::int32_t>(summary.records + summary.repeated_lines);
    if (lines == 0 || summary.raster_width == 0) {
        // Only the text is set; the offset stays as decode_stream left it.
        std::snprintf(failure->what.data(), failure->what.size(), "the stream draws no dots (%d x %d)",
                      summary.raster_width, lines);
        return false;
    }
    picture->scale = preview_scale_into(summary.raster_width, lines, box_width, box_height);
    const std::int32_t up = picture->scale.up;
    const std::int32_t down = picture->scale.down;
    picture->width = up > 1 ? summary.raster_width * up : ceil_div(summary.raster_width, down);
    picture->height = up > 1 ? lines * up : ceil_div(lines, down);
    // Every pixel starts white.
    picture->grey.assign(static_cast<std::size_t>(picture->width) * static_cast<std::size_t>(picture->height), 255);
    drawing drawn = {picture, summary.raster_width, 0, {}, {}};
    drawn.dots.assign(static_cast<std::size_t>(picture->width), 0);
    drawn.covered.assign(static_cast<std::size_t>(picture->width), 0);
    // The line codes were checked above, so they are drawn without a second check.
    draw_checked_stream(stream, take_line, &drawn);
    if (down > 1 && lines % down != 0) {
        put_row(&drawn, lines / down);
    }
    return true;
}
