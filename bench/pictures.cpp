// SPDX-License-Identifier: MIT
#include "pictures.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Text set at about 100 dots per inch: 16-row line pitch, glyphs 5 pixels
// wide on a 7-pixel advance, an inch of margin on each side.
constexpr std::int32_t LINE_PITCH = 16;
constexpr std::int32_t GLYPH_WIDTH = 5;
constexpr std::int32_t ADVANCE = 7;
constexpr std::int32_t GLYPH_COUNT = 26;
constexpr std::int32_t TOP_MARGIN = 48;

struct glyph {
    std::array<std::uint8_t, LINE_PITCH> rows; // low GLYPH_WIDTH bits, bit 4 leftmost
};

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
        const std::int32_t top = shape % 4 == 0 ? 2 : 6;
        const std::int32_t bottom = shape % 7 == 1 ? 15 : 12;
        auto& rows = font[static_cast<std::size_t>(g)].rows;
        for (std::int32_t y = top; y < bottom; ++y) {
            std::uint8_t bits = 0;
            if ((shape >> 3) % 3 != 0) {
                bits |= 0x10; // left stem
            }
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
                bits |= static_cast<std::uint8_t>(0x10 >> ((y - top) % GLYPH_WIDTH)); // a diagonal
            }
            rows[static_cast<std::size_t>(y)] = bits;
        }
    }
    return font;
}

const std::array<glyph, GLYPH_COUNT> FONT = make_font();

void set_pixel(std::span<std::uint8_t> packed, std::int32_t x) {
    packed[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
}

bool blank_line(std::int32_t line) {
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
    const std::int32_t margin = width / 11;
    const std::int32_t right = width - margin;
    // The last line of a paragraph stops short.
    std::int32_t end = right;
    std::uint32_t state = mix(static_cast<std::uint32_t>(line) + 0x9E3779B9U);
    if (blank_line(line + 1)) {
        end = margin + static_cast<std::int32_t>(state % 100) * (right - margin) / 100;
    }
    std::int32_t x = margin;
    while (true) {
        state = mix(state);
        const std::int32_t letters = 1 + static_cast<std::int32_t>(state % 9);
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
    auto& now = maker->error_this;
    auto& next = maker->error_next;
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
        const std::int64_t ramp = (x + row) * 230 / (width + 1000);
        const std::int64_t grain = mix(static_cast<std::uint32_t>(row * width + x)) % 25;
        samples[static_cast<std::size_t>(x)] =
            static_cast<std::uint16_t>(std::clamp<std::int64_t>(ramp + grain, 0, 255));
    }
}

namespace {

// The photo's texture scales: lattice cells of 4, 16 and 64 pixels (leaves
// and grass, tufts, patches) and of 512 (clouds). Powers of two, so that a
// pixel finds its cell with a shift.
constexpr std::array<std::int32_t, 4> PHOTO_CELL_SHIFTS = {2, 4, 6, 9};
constexpr float PHOTO_GRAIN = 0.035F; // sensor grain, of the full range
constexpr float TAU = 6.2831853F;

float lerp(float a, float b, float t) {
    return a + (b - a) * t;
}

// 3t^2 - 2t^3: the blend across a cell that leaves no creases at its edges.
float smooth(float t) {
    return t * t * (3.0F - 2.0F * t);
}

float smooth_step(float low, float high, float v) {
    return smooth(std::clamp((v - low) / (high - low), 0.0F, 1.0F));
}

// A lattice point's value, 0 .. 1.
float lattice(std::int32_t i, std::int32_t j, std::size_t scale) {
    const std::uint32_t h =
        mix(static_cast<std::uint32_t>(i) * 0x9E3779B1U ^ static_cast<std::uint32_t>(j) * 0x85EBCA77U ^
            static_cast<std::uint32_t>(scale) * 0xC2B2AE3DU);
    return static_cast<float>(h >> 8) * (1.0F / 16777216.0F);
}

struct rgb_colour {
    float r, g, b;
};

rgb_colour mix_colour(rgb_colour a, rgb_colour b, float t) {
    return {lerp(a.r, b.r, t), lerp(a.g, b.g, t), lerp(a.b, b.b, t)};
}

std::uint8_t to_sample(float v) {
    return static_cast<std::uint8_t>(std::clamp(v, 0.0F, 1.0F) * 255.0F + 0.5F);
}

} // namespace

photo_maker photo_start(std::int32_t width, std::int32_t height) {
    photo_maker maker;
    maker.width = width;
    maker.height = height;
    maker.skyline.resize(static_cast<std::size_t>(width));
    for (std::int32_t x = 0; x < width; ++x) {
        const float u = static_cast<float>(x) / static_cast<float>(width);
        const float top = 0.50F + 0.06F * std::sin(TAU * (1.3F * u + 0.1F)) +
                          0.03F * std::sin(TAU * (3.7F * u + 0.4F)) + 0.008F * std::sin(TAU * 23.0F * u);
        maker.skyline[static_cast<std::size_t>(x)] = top * static_cast<float>(height);
    }
    maker.ground_depth.resize(static_cast<std::size_t>(width));
    for (std::size_t x = 0; x < maker.skyline.size(); ++x) {
        maker.ground_depth[x] = 1.0F / std::max(1.0F, static_cast<float>(height) - maker.skyline[x]);
    }
    for (const std::int32_t shift : PHOTO_CELL_SHIFTS) {
        maker.lattice_row.emplace_back(static_cast<std::size_t>((width >> shift) + 2));
        std::vector<float>& blend = maker.blend.emplace_back(std::size_t{1} << shift);
        for (std::size_t i = 0; i < blend.size(); ++i) {
            blend[i] = smooth(static_cast<float>(i) / static_cast<float>(blend.size()));
        }
    }
    return maker;
}

void photo_next_row(photo_maker* maker, std::span<std::uint8_t> rgb) {
    const std::int32_t y = maker->row++;
    const std::int32_t width = maker->width;
    const auto w = static_cast<float>(width);
    const auto h = static_cast<float>(maker->height);
    const float fy = static_cast<float>(y);
    // Each scale's lattice blended down to this row.
    for (std::size_t s = 0; s < PHOTO_CELL_SHIFTS.size(); ++s) {
        const std::int32_t shift = PHOTO_CELL_SHIFTS[s];
        const std::int32_t j = y >> shift;
        const float down = smooth(static_cast<float>(y & ((1 << shift) - 1)) / static_cast<float>(1 << shift));
        std::vector<float>& row = maker->lattice_row[s];
        for (std::size_t i = 0; i < row.size(); ++i) {
            row[i] = lerp(lattice(static_cast<std::int32_t>(i), j, s), lattice(static_cast<std::int32_t>(i), j + 1, s),
                          down);
        }
    }
    const auto noise = [&](std::size_t s, std::int32_t x) {
        const std::int32_t shift = PHOTO_CELL_SHIFTS[s];
        const std::vector<float>& row = maker->lattice_row[s];
        const auto i = static_cast<std::size_t>(x >> shift);
        return lerp(row[i], row[i + 1], maker->blend[s][static_cast<std::size_t>(x & ((1 << shift) - 1))]);
    };

    constexpr rgb_colour SKY_TOP = {0.28F, 0.47F, 0.82F};
    constexpr rgb_colour HAZE = {0.78F, 0.83F, 0.90F};
    constexpr rgb_colour CLOUD = {0.96F, 0.96F, 0.97F};
    constexpr rgb_colour SUN = {1.0F, 0.97F, 0.85F};
    constexpr rgb_colour FAR_HILLS = {0.42F, 0.50F, 0.44F};
    constexpr rgb_colour NEAR_GRASS = {0.26F, 0.44F, 0.13F};
    constexpr rgb_colour LEAVES = {0.10F, 0.20F, 0.07F};
    constexpr rgb_colour BARK = {0.22F, 0.15F, 0.10F};
    const float sun_x = 0.72F * w;
    const float sun_y = 0.17F * h;
    const float sun_radius = 0.025F * w;
    const float tree_x = 0.22F * w;
    const float tree_y = 0.50F * h;
    const float crown = 0.09F * w;
    const float trunk = 0.012F * w;
    std::uint32_t grain = mix(static_cast<std::uint32_t>(y) + 0x51ED27U);
    for (std::int32_t x = 0; x < width; ++x) {
        const float fx = static_cast<float>(x);
        const float below_skyline = fy - maker->skyline[static_cast<std::size_t>(x)];
        const float fine = noise(0, x);
        const float tufts = noise(1, x);
        const float patches = noise(2, x);
        rgb_colour colour{};
        // A crisp skyline: a pixel and a half of blend, as a lens draws it.
        const float ground = std::clamp(below_skyline + 0.75F, 0.0F, 1.5F) / 1.5F;
        if (ground < 1.0F) {
            colour = mix_colour(SKY_TOP, HAZE, std::clamp(fy / (0.5F * h), 0.0F, 1.0F));
            const float cloud = smooth_step(0.55F, 0.78F, 0.65F * noise(3, x) + 0.25F * patches + 0.10F * tufts);
            colour = mix_colour(colour, CLOUD, 0.85F * cloud);
            const float dx = fx - sun_x;
            const float dy = fy - sun_y;
            const float q = (dx * dx + dy * dy) / (sun_radius * sun_radius);
            colour = mix_colour(colour, SUN, q < 1.0F ? 1.0F : 0.6F / q);
        }
        if (ground > 0.0F) {
            const float depth =
                std::clamp(below_skyline * maker->ground_depth[static_cast<std::size_t>(x)], 0.0F, 1.0F);
            rgb_colour grass = mix_colour(FAR_HILLS, NEAR_GRASS, std::sqrt(depth));
            const float texture = 0.55F + 0.45F * fine * (0.3F + depth) + 0.35F * tufts + 0.25F * patches;
            grass = {grass.r * texture, grass.g * texture, grass.b * texture};
            colour = mix_colour(colour, grass, ground);
        }
        // The tree: a trunk, and a crown whose rim the leaves break up.
        const float tx = fx - tree_x;
        const float ty = fy - tree_y;
        if (std::abs(tx) < trunk && ty > 0.0F && ty < 0.16F * h) {
            const float bark = 0.6F + 0.6F * fine + 0.2F * (tx / trunk);
            colour = {BARK.r * bark, BARK.g * bark, BARK.b * bark};
        }
        const float reach = (tx * tx + 1.4F * ty * ty) / (crown * crown);
        if (reach < 0.7F + 0.5F * tufts + 0.2F * fine) {
            const float leaf = 0.45F + 0.9F * fine * fine + 0.3F * tufts - 0.25F * reach;
            colour = {LEAVES.r * leaf, LEAVES.g * leaf, LEAVES.b * leaf};
        }
        grain = grain * 1664525U + 1013904223U;
        const float speck = (static_cast<float>(grain >> 24) / 255.0F - 0.5F) * PHOTO_GRAIN;
        const auto i = 3 * static_cast<std::size_t>(x);
        rgb[i] = to_sample(colour.r + speck);
        rgb[i + 1] = to_sample(colour.g + speck);
        rgb[i + 2] = to_sample(colour.b + speck);
    }
}
