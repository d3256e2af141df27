// SPDX-License-Identifier: MIT
#include "pictures.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Text set at about 100 dots per inch: 16-row line pitch, glyphs 5 pixels
// wide on a 7-pixel advance, an inch of margin on each side.
constexpr std::int32_t LINE_PITCH = 16;
// Glyphs are drawn five pixels wide on a seven-pixel advance, so neighbouring letters always have
// two clear columns between them.
constexpr std::int32_t GLYPH_WIDTH = 5;
constexpr std::int32_t ADVANCE = 7;
constexpr std::int32_t GLYPH_COUNT = 26;
// Rows above this are left blank by text_row.
constexpr std::int32_t TOP_MARGIN = 48;

struct glyph {
    // Only the rows from a glyph's top to just before its bottom are set; the rest stay zero and
    // give the leading between lines.
    std::array<std::uint8_t, LINE_PITCH> rows; // low GLYPH_WIDTH bits, bit 4 leftmost
};

// Scrambles the bits of its input so that neighbouring inputs give unrelated outputs, with no
// state, so the same input always gives the same picture.
std::uint32_t mix(std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x7FEB352DU;
    x ^= x >> 15;
    x *= 0x846CA68BU;
    x ^= x >> 16;
    return x;
}

// Letters built from strokes, as a font is: stems, bowls, bars, with
// ascenders and descenders, so that many rows of a letter repeat the row
// above, as in real type.
std::array<glyph, GLYPH_COUNT> make_font() {
    std::array<glyph, GLYPH_COUNT> font{};
    for (std::int32_t g = 0; g < GLYPH_COUNT; ++g) {
        const std::uint32_t shape = mix(static_cast<std::uint32_t>(g) + 1U);
        // A top of 2 gives an ascender, 6 the x-height; a bottom of 15 gives a descender, 12 ends
        // at the baseline, leaving rows 12 to 15 of the pitch blank.
        const std::int32_t top = shape % 4 == 0 ? 2 : 6;
        const std::int32_t bottom = shape % 7 == 1 ? 15 : 12;
        auto& rows = font[static_cast<std::size_t>(g)].rows;
        for (std::int32_t y = top; y < bottom; ++y) {
            std::uint8_t bits = 0;
            if ((shape >> 3) % 3 != 0) {
                bits |= 0x10; // left stem
            }
            // Above row 6 the right stem needs a second bit, so it often starts only at the
            // x-height, as in a lowercase letter.
            if ((shape >> 5) % 2 != 0 || y >= 6) {
                bits |= (shape >> 6) % 2 != 0 ? 0x01 : 0x00; // right stem
            }
            if ((shape >> 7) % 4 == 0) {
                bits |= 0x04; // middle stem
            }
            const bool bar = (y == 6 && (shape >> 9) % 2 != 0) || (y == 9 && (shape >> 10) % 3 == 0) ||
                             (y == 11 && (shape >> 12) % 2 != 0);
            if (bar) {
                bits |= 0x1F;
            }
            if ((shape >> 13) % 5 == 0) {
                // The lit column moves one place right each row and wraps every five rows: y - top
                // of 0 lights 0x10, 4 lights 0x01, 5 lights 0x10 again.
                bits |= static_cast<std::uint8_t>(0x10 >> ((y - top) % GLYPH_WIDTH)); // a diagonal
            }
            rows[static_cast<std::size_t>(y)] = bits;
        }
    }
    return font;
}

const std::array<glyph, GLYPH_COUNT> FONT = make_font();

void set_pixel(std::span<std::uint8_t> packed, std::int32_t x) {
    // The first pixel goes in the high bit: x = 9 sets 0x40 in byte 1.
    packed[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
}

bool blank_line(std::int32_t line) {
    // A line whose hash is divisible by nine is left blank, and the blank marks a paragraph break.
    return mix(static_cast<std::uint32_t>(line) * 2654435761U) % 9 == 0;
}

void text_row(std::int32_t width, std::int32_t r, std::span<std::uint8_t> packed) {
    if (r < TOP_MARGIN) {
        return;
    }
    const std::int32_t line = (r - TOP_MARGIN) / LINE_PITCH;
    const std::int32_t y = (r - TOP_MARGIN) % LINE_PITCH;
    if (blank_line(line)) {
        return;
    }
    // At the bench width of 1056 the margin is 96 pixels, leaving text from 96 to 960.
    const std::int32_t margin = width / 11;
    const std::int32_t right = width - margin;
    // The last line of a paragraph stops short.
    std::int32_t end = right;
    // The state is seeded from the line number alone, so every row of a line picks the same words
    // and letters, and each row of a glyph lands in the same columns.
    std::uint32_t state = mix(static_cast<std::uint32_t>(line) + 0x9E3779B9U);
    if (blank_line(line + 1)) {
        // For example, with state % 100 = 40 at width 1056, end = 96 + 40 * 864 / 100 = 441.
        end = margin + static_cast<std::int32_t>(state % 100) * (right - margin) / 100;
    }
    std::int32_t x = margin;
    while (true) {
        state = mix(state);
        const std::int32_t letters = 1 + static_cast<std::int32_t>(state % 9);
        // A word is set only if all of it fits before end, so no word crosses the right margin.
        if (x + letters * ADVANCE > end) {
            break;
        }
        for (std::int32_t i = 0; i < letters; ++i) {
            state = mix(state);
            const std::uint8_t bits = FONT[state % GLYPH_COUNT].rows[static_cast<std::size_t>(y)];
            for (std::int32_t b = 0; b < GLYPH_WIDTH; ++b) {
                if ((bits & (0x10 >> b)) != 0) {
                    set_pixel(packed, x + b);
                }
            }
            x += ADVANCE;
        }
        x += ADVANCE; // the space between words
    }
}

// A smooth scene: broad shading with a few soft shapes, nothing that repeats.
float scene(std::int32_t x, std::int32_t y) {
    const float fx = static_cast<float>(x);
    const float fy = static_cast<float>(y);
    const float shade = 0.5F + 0.3F * std::sin(fx / 97.0F) * std::cos(fy / 131.0F);
    const float ripple = 0.15F * std::sin((fx + 2.0F * fy) / 23.0F);
    return std::clamp(shade + ripple, 0.0F, 1.0F);
}

// Floyd-Steinberg error diffusion; black where the scene is dark.
void dithered_row(picture_maker* maker, std::span<std::uint8_t> packed) {
    // The error rows hold width + 2 entries with pixel x at index x + 1, so the neighbours at i -
    // 1 and i + 1 stay in range at both edges.
    auto& now = maker->error_this;
    auto& next = maker->error_next;
    // After the last swap this buffer still holds an older row's error, so it is cleared before it
    // gathers errors again.
    std::fill(next.begin(), next.end(), 0.0F);
    for (std::int32_t x = 0; x < maker->width; ++x) {
        const auto i = static_cast<std::size_t>(x) + 1;
        const float value = scene(x, maker->row) + now[i];
        const float chosen = value < 0.5F ? 0.0F : 1.0F;
        if (chosen == 0.0F) {
            set_pixel(packed, x);
        }
        const float error = value - chosen;
        now[i + 1] += error * 7.0F / 16.0F;
        next[i - 1] += error * 3.0F / 16.0F;
        next[i] += error * 5.0F / 16.0F;
        next[i + 1] += error * 1.0F / 16.0F;
    }
    // The error gathered for the next row becomes the current one.
    std::swap(now, next);
}

} // namespace

bool picture_kind_from_name(std::string_view name, picture_kind* kind) {
    if (name == "dithered") {
        *kind = picture_kind::dithered;
        return true;
    }
    if (name == "text") {
        *kind = picture_kind::text;
        return true;
    }
    return false;
}

picture_maker picture_start(picture_kind kind, std::int32_t width) {
    picture_maker maker;
    maker.kind = kind;
    maker.width = width;
    if (kind == picture_kind::dithered) {
        maker.error_this.assign(static_cast<std::size_t>(width) + 2, 0.0F);
        maker.error_next.assign(static_cast<std::size_t>(width) + 2, 0.0F);
    }
    return maker;
}

void picture_next_row(picture_maker* maker, std::span<std::uint8_t> packed) {
    const std::size_t bytes = (static_cast<std::size_t>(maker->width) + 7) / 8;
    // Pixels are set by OR, so the row's bytes must start at zero.
    std::fill_n(packed.begin(), bytes, std::uint8_t{0});
    if (maker->kind == picture_kind::dithered) {
        dithered_row(maker, packed);
    } else {
        text_row(maker->width, maker->row, packed);
    }
    ++maker->row;
}

void picture_grey_row(std::int32_t row, std::span<std::uint16_t> samples) {
    const auto width = static_cast<std::int64_t>(samples.size());
    for (std::int64_t x = 0; x < width; ++x) {
        // The gradient rises along x and down the rows; with 1056 samples, x = 1055 in row 1000
        // gives 2055 * 230 / 2056 = 229, and the grain of 0 to 24 is added before clamping to 255.
        const std::int64_t ramp = (x + row) * 230 / (width + 1000);
        const std::int64_t grain = mix(static_cast<std::uint32_t>(row * width + x)) % 25;
        samples[static_cast<std::size_t>(x)] =
            static_cast<std::uint16_t>(std::clamp<std::int64_t>(ramp + grain, 0, 255));
    }
}
