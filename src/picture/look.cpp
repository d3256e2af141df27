// SPDX-License-Identifier: MIT
#include "picture/look.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <cstdio>
#include <deque>

#include "picture/luminance.h"

namespace {

constexpr std::int32_t BLOCK = 8;
// Each block is judged with this much of the picture around it, so that a
// block holding a stroke's edge alone still sees the ground beside it.
constexpr std::int32_t MARGIN = 4;
// A ground is one exact level: within this many steps of 255 on the coded
// scale (what a lossless screenshot has, and a little rounding of --fit).
constexpr std::int32_t GROUND_STEP = 1;
// A stroke differs from its ground by at least this many steps of 255.
constexpr std::int32_t CONTRAST = 40;
// Shares of a block's window, in 256ths: the ground of a drawn block at
// least, and the pixels that differ from it by CONTRAST at least.
constexpr std::int32_t GROUND_SHARE = 100; // about 40 %
constexpr std::int32_t INK_SHARE = 10;     // about 4 %
// A flat block: this share (256ths) of its window on one level at least
// (the rest a few pixels of a letter next door); two fills: all but
// TWO_FILLS_REST on two levels, the lesser SECOND_FILL at least.
constexpr std::int32_t FLAT_SHARE = 192;
constexpr std::int32_t TWO_FILLS_REST = 24;
constexpr std::int32_t SECOND_FILL = 24;
// A flat block joins a drawn one whose ground is within this many steps.
constexpr std::int32_t JOIN_STEP = 2;
// The middle of the coded scale: a fill that no text tells the colour of is
// black below it.
constexpr std::int32_t MIDDLE_GREY = 128;
// A block of tone beside a drawn one whose ground covers this share
// (256ths) of its window is drawn too, with the same levels: a heavy word,
// or the gap between two, whose window holds too little ground.
constexpr std::int32_t SHARED_GROUND = 48;
// A pixel of a drawn block is decided when a ground pixel lies within this
// distance: the edges and strokes of text and lines. Farther in (the inside
// of a filled bar, a photograph beside a caption) the dither decides.
constexpr std::int32_t REACH = 2;
// A pixel between the levels this far (tenths) towards the ink keeps the
// ink where it is the most ink across the stroke.
constexpr std::int32_t THIN_TENTHS = 3;

enum class kind : std::uint8_t { tone, flat, two_fills, drawn };

// A block's judgement. A drawn block has a ground and an ink; a flat block
// a ground, and a few pixels off it at most; two fills are the border of two
// flat grounds. A flat block, and each fill of two, takes the colour of the
// drawn ground it joins; until then its colour is unknown and it is tone.
struct block {
    kind what = kind::tone;
    std::array<std::uint8_t, 2> level{};   // the ground, and the ink or the second fill
    std::array<bool, 2> known{};           // whether the level's colour is decided
    std::array<bool, 2> black{};           // the level's colour, where known
};

struct picture_view {
    std::span<const std::uint8_t> coded; // 0 black .. 255 white, a byte a pixel
    std::int32_t width;
    std::int32_t height;
    std::uint8_t at(std::int32_t x, std::int32_t y) const {
        return coded[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
    }
};

// The level with the most pixels within GROUND_STEP of it, leaving out the
// levels within 2 * GROUND_STEP of `apart_from` (none when negative).
void peak(const std::array<std::int32_t, 256>& histogram, std::int32_t apart_from, std::int32_t* level,
          std::int32_t* count) {
    *level = 0;
    *count = 0;
    for (std::int32_t v = 0; v < 256; ++v) {
        if (apart_from >= 0 && std::abs(v - apart_from) <= 2 * GROUND_STEP) {
            continue;
        }
        std::int32_t sum = 0;
        for (std::int32_t u = std::max(v - GROUND_STEP, 0); u <= std::min(v + GROUND_STEP, 255); ++u) {
            sum += histogram[static_cast<std::size_t>(u)];
        }
        if (sum > *count) {
            *level = v;
            *count = sum;
        }
    }
}

// The levels of block (bx, by)'s window, and how many pixels it has.
std::int32_t window_histogram(const picture_view& picture, std::int32_t bx, std::int32_t by,
                              std::array<std::int32_t, 256>* histogram) {
    const std::int32_t x0 = std::max(bx * BLOCK - MARGIN, 0);
    const std::int32_t y0 = std::max(by * BLOCK - MARGIN, 0);
    const std::int32_t x1 = std::min((bx + 1) * BLOCK + MARGIN, picture.width);
    const std::int32_t y1 = std::min((by + 1) * BLOCK + MARGIN, picture.height);
    histogram->fill(0);
    for (std::int32_t y = y0; y < y1; ++y) {
        for (std::int32_t x = x0; x < x1; ++x) {
            ++(*histogram)[picture.at(x, y)];
        }
    }
    return (x1 - x0) * (y1 - y0);
}

bool shares_ground(const picture_view& picture, std::int32_t bx, std::int32_t by, std::int32_t ground) {
    std::array<std::int32_t, 256> histogram{};
    const std::int32_t pixels = window_histogram(picture, bx, by, &histogram);
    std::int32_t on_ground = 0;
    for (std::int32_t v = std::max(ground - GROUND_STEP, 0); v <= std::min(ground + GROUND_STEP, 255); ++v) {
        on_ground += histogram[static_cast<std::size_t>(v)];
    }
    return on_ground * 256 >= SHARED_GROUND * pixels;
}

block judge(const picture_view& picture, std::int32_t bx, std::int32_t by) {
    std::array<std::int32_t, 256> histogram{};
    const std::int32_t pixels = window_histogram(picture, bx, by, &histogram);
    block b;
    std::int32_t ground = 0;
    std::int32_t on_ground = 0;
    peak(histogram, -1, &ground, &on_ground);
    b.level[0] = static_cast<std::uint8_t>(ground);
    if (on_ground * 256 >= FLAT_SHARE * pixels) {
        b.what = kind::flat;
        return b;
    }
    std::int32_t second = 0;
    std::int32_t on_second = 0;
    peak(histogram, ground, &second, &on_second);
    if ((pixels - on_ground - on_second) * 256 <= TWO_FILLS_REST * pixels && on_second * 256 >= SECOND_FILL * pixels) {
        b.what = kind::two_fills;
        b.level[1] = static_cast<std::uint8_t>(second);
        return b;
    }
    if (on_ground * 256 < GROUND_SHARE * pixels) {
        return b;
    }
    // The ink: the side that differs most from the ground, and its level
    // a little short of its extreme (a few stray pixels are no stroke).
    std::int32_t darker = 0;
    std::int32_t lighter = 0;
    for (std::int32_t v = 0; v < 256; ++v) {
        if (v <= ground - CONTRAST) {
            darker += histogram[static_cast<std::size_t>(v)];
        } else if (v >= ground + CONTRAST) {
            lighter += histogram[static_cast<std::size_t>(v)];
        }
    }
    const std::int32_t inked = std::max(darker, lighter);
    if (inked * 256 < INK_SHARE * pixels) {
        return b;
    }
    const bool dark_ink = darker >= lighter;
    std::int32_t seen = 0;
    std::int32_t ink = ground;
    for (std::int32_t k = 0; k < 256; ++k) {
        const std::int32_t v = dark_ink ? k : 255 - k;
        seen += histogram[static_cast<std::size_t>(v)];
        if (seen * 5 > inked) {
            ink = v;
            break;
        }
    }
    // The lighter of the two levels white, the darker black.
    b.what = kind::drawn;
    b.level[1] = static_cast<std::uint8_t>(ink);
    b.known = {true, true};
    b.black = {!dark_ink, dark_ink};
    return b;
}

// How far pixel (x, y) lies from the ground towards the ink, or -1 off the
// picture.
std::int32_t towards_ink(const picture_view& picture, const block& b, std::int32_t x, std::int32_t y) {
    if (x < 0 || y < 0 || x >= picture.width || y >= picture.height) {
        return -1;
    }
    const std::int32_t v = picture.at(x, y);
    return b.level[1] < b.level[0] ? b.level[0] - v : v - b.level[0];
}

bool near_ground(const picture_view& picture, const block& b, std::int32_t x, std::int32_t y) {
    for (std::int32_t yy = std::max(y - REACH, 0); yy <= std::min(y + REACH, picture.height - 1); ++yy) {
        for (std::int32_t xx = std::max(x - REACH, 0); xx <= std::min(x + REACH, picture.width - 1); ++xx) {
            if (std::abs(picture.at(xx, yy) - b.level[0]) <= GROUND_STEP) {
                return true;
            }
        }
    }
    return false;
}

// Whether pixel (x, y) of a block with a ground and an ink is ink.
bool inked(const picture_view& picture, const block& b, std::int32_t x, std::int32_t y) {
    const std::int32_t span = std::abs(b.level[1] - b.level[0]);
    const std::int32_t here = towards_ink(picture, b, x, y);
    if (2 * here >= span) {
        return true;
    }
    if (10 * here < THIN_TENTHS * span) {
        return false;
    }
    // The most ink across a thin stroke, along the row or the column.
    const bool across_row =
        here >= towards_ink(picture, b, x - 1, y) && here >= towards_ink(picture, b, x + 1, y);
    const bool across_column =
        here >= towards_ink(picture, b, x, y - 1) && here >= towards_ink(picture, b, x, y + 1);
    return across_row || across_column;
}

void decide(look_result* result, std::int32_t width, std::int32_t x, std::int32_t y, bool black) {
    const auto at = static_cast<std::size_t>(y) * static_cast<std::size_t>((width + 7) / 8) +
                    static_cast<std::size_t>(x / 8);
    const auto bit = static_cast<std::uint8_t>(0x80 >> (x % 8));
    result->set[at] = static_cast<std::uint8_t>(result->set[at] | bit);
    if (black) {
        result->rows[at] = static_cast<std::uint8_t>(result->rows[at] | bit);
    }
    ++result->drawn_pixels;
}

} // namespace

void look_picture(std::span<const std::uint16_t> grey, std::int32_t width, std::int32_t height,
                  look_result* result) {
    const auto packed = static_cast<std::size_t>((width + 7) / 8) * static_cast<std::size_t>(height);
    result->set.assign(packed, 0);
    result->rows.assign(packed, 0);
    result->drawn_pixels = 0;
    if (width <= 0 || height <= 0) {
        return;
    }
    std::vector<std::uint16_t> to_coded;
    srgb_coded_table(&to_coded);
    std::vector<std::uint8_t> coded(grey.size());
    for (std::size_t i = 0; i < grey.size(); ++i) {
        coded[i] = static_cast<std::uint8_t>(std::min((to_coded[grey[i]] + 128) >> 8, 255));
    }
    const picture_view picture = {coded, width, height};

    const std::int32_t across = (width + BLOCK - 1) / BLOCK;
    const std::int32_t down = (height + BLOCK - 1) / BLOCK;
    std::vector<block> blocks(static_cast<std::size_t>(across) * static_cast<std::size_t>(down));
    const auto at = [&](std::int32_t bx, std::int32_t by) -> block& {
        return blocks[static_cast<std::size_t>(by) * static_cast<std::size_t>(across) + static_cast<std::size_t>(bx)];
    };
    for (std::int32_t by = 0; by < down; ++by) {
        for (std::int32_t bx = 0; bx < across; ++bx) {
            at(bx, by) = judge(picture, bx, by);
        }
    }

    // A drawn block alone among tone is an edge in a photograph: text and
    // lines run on into the blocks beside them.
    std::vector<std::uint8_t> alone(blocks.size(), 0);
    for (std::int32_t by = 0; by < down; ++by) {
        for (std::int32_t bx = 0; bx < across; ++bx) {
            bool company = false;
            for (std::int32_t ny = std::max(by - 1, 0); ny <= std::min(by + 1, down - 1); ++ny) {
                for (std::int32_t nx = std::max(bx - 1, 0); nx <= std::min(bx + 1, across - 1); ++nx) {
                    company = company || ((nx != bx || ny != by) && at(nx, ny).what == kind::drawn);
                }
            }
            alone[static_cast<std::size_t>(by) * static_cast<std::size_t>(across) + static_cast<std::size_t>(bx)] =
                company ? 0 : 1;
        }
    }
    // A ground reached, and the level it stands for (that of the drawn
    // block it came from, so that a slow gradient cannot carry it along).
    struct reach {
        std::int32_t bx;
        std::int32_t by;
        std::int32_t level;
        bool black;
        std::uint8_t ink;
        bool ink_black;
    };
    std::deque<reach> reached;
    for (std::int32_t by = 0; by < down; ++by) {
        for (std::int32_t bx = 0; bx < across; ++bx) {
            block& b = at(bx, by);
            if (b.what != kind::drawn) {
                continue;
            }
            if (alone[static_cast<std::size_t>(by) * static_cast<std::size_t>(across) + static_cast<std::size_t>(bx)]) {
                b = block{};
            } else {
                reached.push_back({bx, by, b.level[0], b.black[0], b.level[1], b.black[1]});
            }
        }
    }
    // The flat blocks of a drawn block's ground are its ground too, as far
    // as they reach without a step; so is the fill of two that continues
    // it, and then the other fill's flat blocks, so that a panel's ground
    // has one colour throughout.
    for (;;) {
        while (!reached.empty()) {
            const reach from = reached.front();
            reached.pop_front();
            constexpr std::array<std::array<std::int32_t, 2>, 4> SIDES = {{{1, 0}, {-1, 0}, {0, 1}, {0, -1}}};
            for (const auto& side : SIDES) {
                const std::int32_t nx = from.bx + side[0];
                const std::int32_t ny = from.by + side[1];
                if (nx < 0 || ny < 0 || nx >= across || ny >= down) {
                    continue;
                }
                block& next = at(nx, ny);
                if (next.what == kind::flat && !next.known[0] && std::abs(next.level[0] - from.level) <= JOIN_STEP) {
                    next.level[1] = from.ink;
                    next.known = {true, true};
                    next.black = {from.black, from.ink_black};
                    reached.push_back({nx, ny, from.level, from.black, from.ink, from.ink_black});
                } else if (next.what == kind::two_fills) {
                    for (std::size_t i = 0; i < 2; ++i) {
                        if (!next.known[i] && std::abs(next.level[i] - from.level) <= JOIN_STEP) {
                            next.known[i] = true;
                            next.black[i] = from.black;
                            if (next.known[1 - i]) {
                                reached.push_back({nx, ny, next.level[1 - i], next.black[1 - i], next.level[i],
                                                   next.black[i]});
                            }
                            reached.push_back({nx, ny, from.level, from.black, next.level[1 - i], !from.black});
                        }
                    }
                }
            }
        }
        // A fill of two whose other fill no drawn ground reached: that fill
        // is black when darker than a middle grey, as a threshold would have
        // it (so that every way to a fill gives it the same colour), and it
        // goes on from there.
        bool more = false;
        for (std::int32_t by = 0; by < down; ++by) {
            for (std::int32_t bx = 0; bx < across; ++bx) {
                block& b = at(bx, by);
                if (b.what == kind::two_fills && b.known[0] != b.known[1]) {
                    const std::size_t known = b.known[0] ? 0 : 1;
                    const std::size_t other = 1 - known;
                    b.known[other] = true;
                    b.black[other] = b.level[other] < MIDDLE_GREY;
                    reached.push_back({bx, by, b.level[other], b.black[other], b.level[known], b.black[known]});
                    more = true;
                }
            }
        }
        if (!more) {
            break;
        }
    }

    // Tone beside drawn blocks that shares their ground, judged against
    // the blocks as they were before, so that it spreads one block at most.
    const std::vector<block> judged = blocks;
    for (std::int32_t by = 0; by < down; ++by) {
        for (std::int32_t bx = 0; bx < across; ++bx) {
            if (at(bx, by).what != kind::tone) {
                continue;
            }
            constexpr std::array<std::array<std::int32_t, 2>, 4> SIDES = {{{1, 0}, {-1, 0}, {0, 1}, {0, -1}}};
            for (const auto& side : SIDES) {
                const std::int32_t nx = bx + side[0];
                const std::int32_t ny = by + side[1];
                if (nx < 0 || ny < 0 || nx >= across || ny >= down) {
                    continue;
                }
                const block& beside =
                    judged[static_cast<std::size_t>(ny) * static_cast<std::size_t>(across) + static_cast<std::size_t>(nx)];
                if ((beside.what == kind::drawn || (beside.what == kind::flat && beside.known[0])) &&
                    shares_ground(picture, bx, by, beside.level[0])) {
                    at(bx, by) = beside;
                    break;
                }
            }
        }
    }

    if (const char* debug = std::getenv("LOOK_DEBUG")) { // DEBUG-REMOVE
        FILE* f = std::fopen(debug, "wb");
        std::fprintf(f, "P5\n%d %d\n255\n", across, down);
        for (const block& b : blocks) { std::fputc(b.what == kind::tone ? 0 : b.what == kind::flat ? (b.known[0] ? 100 : 50) : b.what == kind::two_fills ? (b.known[0] && b.known[1] ? 160 : 130) : 255, f); }
        std::fclose(f);
    }
    for (std::int32_t by = 0; by < down; ++by) {
        for (std::int32_t bx = 0; bx < across; ++bx) {
            const block& b = at(bx, by);
            if (b.what == kind::tone || !b.known[0] || !b.known[1]) {
                continue;
            }
            for (std::int32_t y = by * BLOCK; y < std::min((by + 1) * BLOCK, height); ++y) {
                for (std::int32_t x = bx * BLOCK; x < std::min((bx + 1) * BLOCK, width); ++x) {
                    if (b.what == kind::two_fills) {
                        // The nearer fill's colour.
                        const std::int32_t v = picture.at(x, y);
                        const bool first = std::abs(v - b.level[0]) <= std::abs(v - b.level[1]);
                        decide(result, width, x, y, b.black[first ? 0 : 1]);
                    } else if (b.what == kind::flat || near_ground(picture, b, x, y)) {
                        // A flat block is ground but for a few pixels, which
                        // may be the tip of a letter next door.
                        decide(result, width, x, y, b.black[inked(picture, b, x, y) ? 1 : 0]);
                    }
                }
            }
        }
    }
}
