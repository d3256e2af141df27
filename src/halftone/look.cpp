// SPDX-License-Identifier: MIT
#include "halftone/look.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <climits>
#include <cstdlib>
#include <deque>
#include <utility>

#include "halftone/luminance.h"

namespace {

constexpr std::int32_t BLOCK = 8;
// Each block is judged with this much of the picture around it, so that a
// block holding a stroke's edge alone still sees the ground beside it.
constexpr std::int32_t MARGIN = 4;
constexpr std::int32_t WINDOW = (BLOCK + 2 * MARGIN) * (BLOCK + 2 * MARGIN);
// Shares of a block's window, in 256ths. A drawn block: its ground at
// least GROUND_SHARE, and INK_SHARE that differs from it by CONTRAST steps
// of 255 on the coded scale at least. A flat block: FLAT_SHARE on its
// ground at least (the rest a few pixels of a letter next door). Two fills:
// all but TWO_FILLS_REST on two grounds, the lesser SECOND_FILL at least.
constexpr std::int32_t GROUND_SHARE = 64; // a quarter
constexpr std::int32_t INK_SHARE = 10;     // about 4 %
constexpr std::int32_t CONTRAST = 40;
constexpr std::int32_t FLAT_SHARE = 192;
constexpr std::int32_t TWO_FILLS_REST = 24;
constexpr std::int32_t SECOND_FILL = 24;
// A window with this share (256ths) in areas of a third level besides its
// ground, its second fill and its ink is a picture of a few flat greys (a
// chequer of four), which the dither renders and two levels do not.
constexpr std::int32_t THIRD_FILL = 32;
// Two values woven: this many pairs of neighbours along the rows differ
// for each that is equal.
constexpr std::int32_t WOVEN = 8;
// A ground in runs along the rows makes pixels equal to their left
// neighbour: fewer than this share (256ths) of a block's pairs, and it has
// no ground to speak of. A block of text has more; one inside dense text
// may have fewer, and is taken in from the blocks beside it.
constexpr std::int32_t EQUAL_NEIGHBOURS = 64;
// A block of tone beside a drawn one whose ground covers this share (256ths)
// of its window is drawn too, with the same levels: a heavy word, or the gap
// between two, whose window holds too little ground.
constexpr std::int32_t SHARED_GROUND = 24;
// Dense text may hide a block or two from its ground: this many blocks away
// at most.
constexpr std::int32_t TAKE_IN_ROUNDS = 2;
// A block of tone beside a ground is a soft edge of it when this share of
// its window lies within SOFT steps of the ground without being ground, and
// next to nothing differs from it as ink does: a glow or a gradient that
// fades into a flat area, as drawn grounds never do.
constexpr std::int32_t SOFT_SHARE = 48;
constexpr std::int32_t SOFT = 12;
// A ground with this many soft edges or more, and fewer than
// TEXT_PER_SOFT_EDGE drawn blocks for each (the faint tails of small text
// can look soft too), is part of a picture of tone, and is left to the
// dither whole.
constexpr std::int32_t SOFT_EDGES = 2;
// Text is a few letters at least: a ground with fewer drawn blocks is a
// corner of drawn art (the squares of a chequered floor), which the dither
// renders as it renders the rest of the art.
constexpr std::int32_t FEWEST_DRAWN = 4;
constexpr std::int32_t TEXT_PER_SOFT_EDGE = 4;
// Text on a ground of tone (a caption over a photograph, a label on a
// shaded box): a ground within SOFT_GROUND steps of one level over
// TONE_GROUND_SHARE (256ths) of a window, strokes that differ from it by
// STRONG_CONTRAST steps at least, and the many stems of letters: at least
// STEMS strokes begin along the window's rows. Only the strokes are
// decided, and a pixel of ground around them, so that the dither's dots do
// not touch a letter; the ground stays tone. A photograph's thin bright
// lines (reflections, a horizon) cross few rows' worth of stems.
constexpr std::int32_t SOFT_GROUND = 6;
constexpr std::int32_t TONE_GROUND_SHARE = 160;
constexpr std::int32_t STRONG_CONTRAST = 96;
constexpr std::int32_t STEMS = 20;
// The middle of the coded scale: a fill that no text tells the colour of is
// black below it.
constexpr std::int32_t MIDDLE_GREY = 128;
// The widest stroke the look decides, in pixels: wider ones (a filled bar,
// large type) keep their edges and leave their inside to the dither.
constexpr std::int32_t STROKE = 4;
// In a drawn block, a pixel this near its ground is decided too.
constexpr std::int32_t NEAR = 2;
// A pixel between the levels this far (tenths) towards the ink keeps the
// ink where it is the most ink across the stroke.
constexpr std::int32_t THIN_TENTHS = 3;

enum class kind : std::uint8_t { tone, flat, two_fills, drawn, on_tone };

constexpr std::int32_t NO_REGION = -1;

// A block's judgement. A ground is one exact value of linear light, as the
// flat parts of a screen are; a photograph rarely holds one over a block.
// A drawn block has a ground and an ink; a flat block a ground, and a few
// pixels off it at most; two fills are the border of two grounds. A flat
// block, and each fill of two, takes the colour of the drawn ground it
// joins; until then its colour is unknown and it is tone.
struct block {
    kind what = kind::tone;
    std::array<std::uint16_t, 2> ground{}; // the ground, and the second fill
    std::array<std::uint8_t, 2> level{};   // on the coded scale: the ground, and the ink or the second fill
    std::array<bool, 2> known{};           // whether the level's colour is decided
    std::array<bool, 2> black{};           // the level's colour, where known
    std::int32_t region = NO_REGION;       // the drawn ground it belongs to
    // The level on the side of the ground away from the ink, the ground's
    // own where nothing lies there: a highlight line can outnumber a word's
    // pixels in a window, and then the word lies on this side.
    std::uint8_t across = 0;
};

struct picture_view {
    std::span<const std::uint16_t> grey; // linear light
    // Each value of light's level on the coded scale (0 black .. 255
    // white), 65536 entries: looked up where the look needs it, which is
    // in few blocks of a photograph.
    const std::uint8_t* levels;
    std::int32_t width;
    std::int32_t height;
    // How far apart two levels may lie and still be one for the noise of
    // the picture (0 for a picture without noise).
    std::int32_t noise = 0;
    std::size_t index(std::int32_t x, std::int32_t y) const {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
    }
    std::uint8_t coded(std::size_t i) const { return levels[grey[i]]; }
    bool inside(std::int32_t x, std::int32_t y) const { return x >= 0 && y >= 0 && x < width && y < height; }
};

struct window {
    std::int32_t x0, y0, x1, y1;
};

window window_of(const picture_view& picture, std::int32_t bx, std::int32_t by) {
    return {std::max(bx * BLOCK - MARGIN, 0), std::max(by * BLOCK - MARGIN, 0),
            std::min((bx + 1) * BLOCK + MARGIN, picture.width), std::min((by + 1) * BLOCK + MARGIN, picture.height)};
}

std::int32_t window_pixels(const window& w) {
    return (w.x1 - w.x0) * (w.y1 - w.y0);
}

// The two values of linear light a window holds most often, and how often.
void two_commonest(const picture_view& picture, const window& w, std::array<std::uint16_t, 2>* values,
                   std::array<std::int32_t, 2>* counts) {
    std::array<std::uint16_t, WINDOW> sorted{};
    std::size_t n = 0;
    for (std::int32_t y = w.y0; y < w.y1; ++y) {
        for (std::int32_t x = w.x0; x < w.x1; ++x) {
            sorted[n++] = picture.grey[picture.index(x, y)];
        }
    }
    std::sort(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(n));
    *values = {};
    *counts = {};
    for (std::size_t i = 0; i < n;) {
        std::size_t j = i;
        while (j < n && sorted[j] == sorted[i]) {
            ++j;
        }
        const auto count = static_cast<std::int32_t>(j - i);
        if (count > (*counts)[0]) {
            (*values)[1] = (*values)[0];
            (*counts)[1] = (*counts)[0];
            (*values)[0] = sorted[i];
            (*counts)[0] = count;
        } else if (count > (*counts)[1]) {
            (*values)[1] = sorted[i];
            (*counts)[1] = count;
        }
        i = j;
    }
}

// The coded levels of a window, counted.
std::array<std::int32_t, 256> histogram_of(const picture_view& picture, const window& w) {
    std::array<std::int32_t, 256> histogram{};
    for (std::int32_t y = w.y0; y < w.y1; ++y) {
        for (std::int32_t x = w.x0; x < w.x1; ++x) {
            ++histogram[picture.coded(picture.index(x, y))];
        }
    }
    return histogram;
}

// The ink of a window on a ground at coded level `ground`: the side that
// differs from it by `contrast` or more in more pixels (ink_of, or the side
// asked for: ink_on_side), and its level a little short of its extreme (a
// few stray pixels are no stroke). The ground's own level where nothing
// differs so much.
struct ink {
    std::int32_t level = 0;
    std::int32_t pixels = 0; // the pixels on the ink's side
    bool dark = false;
};

ink ink_on_side(const std::array<std::int32_t, 256>& histogram, std::int32_t ground, std::int32_t contrast, bool dark) {
    ink found{ground, 0, dark};
    for (std::int32_t v = 0; v < 256; ++v) {
        found.pixels += (dark ? v <= ground - contrast : v >= ground + contrast) ? histogram[static_cast<std::size_t>(v)] : 0;
    }
    std::int32_t seen = 0;
    for (std::int32_t k = 0; k < 256 && found.pixels > 0; ++k) {
        const std::int32_t v = dark ? k : 255 - k;
        seen += histogram[static_cast<std::size_t>(v)];
        if (seen * 20 > found.pixels) {
            found.level = v;
            break;
        }
    }
    return found;
}

ink ink_of(const std::array<std::int32_t, 256>& histogram, std::int32_t ground, std::int32_t contrast) {
    const ink darker = ink_on_side(histogram, ground, contrast, true);
    const ink lighter = ink_on_side(histogram, ground, contrast, false);
    return darker.pixels >= lighter.pixels ? darker : lighter;
}

bool on_ground(const picture_view& picture, std::uint16_t ground, std::int32_t x, std::int32_t y) {
    return picture.inside(x, y) && picture.grey[picture.index(x, y)] == ground;
}

// Whether a pixel of the ground lies within NEAR of pixel (x, y).
bool near_ground(const picture_view& picture, std::uint16_t ground, std::int32_t x, std::int32_t y) {
    for (std::int32_t ny = y - NEAR; ny <= y + NEAR; ++ny) {
        for (std::int32_t nx = x - NEAR; nx <= x + NEAR; ++nx) {
            if (on_ground(picture, ground, nx, ny)) {
                return true;
            }
        }
    }
    return false;
}

// How far pixel (x, y) lies from the ground towards the ink on the coded
// scale, or -1 off the picture.
std::int32_t towards_ink(const picture_view& picture, const block& b, std::int32_t x, std::int32_t y) {
    if (!picture.inside(x, y)) {
        return -1;
    }
    const std::int32_t v = picture.coded(picture.index(x, y));
    return b.level[1] < b.level[0] ? b.level[0] - v : v - b.level[0];
}

// Whether pixel (x, y), not ground itself, lies in a stroke: with ground
// on both sides within STROKE pixels, along the row, the column or a
// diagonal. The edge of a wide area of another tone (a photograph beside a
// caption, a sky around a flat tree) has ground on one side only, and is
// left to the dither, so that it gets no halo.
template <class GROUND>
bool in_stroke_on(std::int32_t x, std::int32_t y, GROUND is_ground) {
    constexpr std::array<std::array<std::int32_t, 2>, 4> WAYS = {{{1, 0}, {0, 1}, {1, 1}, {1, -1}}};
    for (const auto& way : WAYS) {
        bool before = false;
        bool after = false;
        for (std::int32_t k = 1; k <= STROKE && !(before && after); ++k) {
            before = before || is_ground(x - k * way[0], y - k * way[1]);
            after = after || is_ground(x + k * way[0], y + k * way[1]);
        }
        if (before && after) {
            return true;
        }
    }
    return false;
}

bool in_stroke(const picture_view& picture, std::uint16_t ground, std::int32_t x, std::int32_t y) {
    return in_stroke_on(x, y, [&](std::int32_t gx, std::int32_t gy) { return on_ground(picture, ground, gx, gy); });
}

// The same on a ground of tone: within SOFT_GROUND steps of its level.
bool in_stroke_on_tone(const picture_view& picture, std::uint8_t level, std::int32_t x, std::int32_t y) {
    return in_stroke_on(x, y, [&](std::int32_t gx, std::int32_t gy) {
        return picture.inside(gx, gy) && std::abs(picture.coded(picture.index(gx, gy)) - level) <= SOFT_GROUND;
    });
}

// Whether pixel (x, y) of a block with a ground and an ink is ink: past
// the middle between them, or a thin stroke's most ink across it, so that a
// stem one pixel wide that falls across two pixels keeps one of them.
bool inked(const picture_view& picture, const block& b, std::int32_t x, std::int32_t y) {
    const std::int32_t span = std::abs(b.level[1] - b.level[0]);
    if (span == 0) {
        return false;
    }
    // Past the middle, or within the picture's noise of it: the two halves
    // of a stem that falls across two columns are ink in every row, as in
    // a picture without noise, and do not take turns.
    const std::int32_t here = towards_ink(picture, b, x, y);
    if (2 * (here + 2 * picture.noise) >= span) {
        return true;
    }
    if (10 * here < THIN_TENTHS * span) {
        return false;
    }
    // A peak: above one neighbour and not below the other. Along a run of
    // equal values (the faint gap between two letters, seen along its
    // length) there is no peak. Values within the picture's noise of each
    // other are equal, or the two halves of a stem across two columns
    // would take turns from row to row.
    const std::int32_t t = picture.noise;
    const auto peak = [here, t](std::int32_t a, std::int32_t c) {
        return (here > a + t && here >= c - t) || (here >= a - t && here > c + t);
    };
    return peak(towards_ink(picture, b, x - 1, y), towards_ink(picture, b, x + 1, y)) ||
           peak(towards_ink(picture, b, x, y - 1), towards_ink(picture, b, x, y + 1));
}

// Whether pixel (x, y) is ink on the side of the ground away from the
// block's ink, where the ground and the ink take one colour (a word on a
// grey tab under a white highlight line, both white): past the middle
// towards the level found there.
bool inked_across(const picture_view& picture, const block& b, std::int32_t x, std::int32_t y) {
    const std::int32_t span = std::abs(b.across - b.level[0]);
    return b.black[0] == b.black[1] && span >= CONTRAST && -2 * towards_ink(picture, b, x, y) >= span;
}

// Whether the pixels of block (bx, by) for which `is` holds lie mostly in
// strokes on `ground`.
template <class IS, class STROKE_TEST>
bool mostly_thin_by(const picture_view& picture, std::int32_t bx, std::int32_t by, IS is, STROKE_TEST in_a_stroke) {
    std::int32_t thin = 0;
    std::int32_t wide = 0;
    for (std::int32_t y = by * BLOCK; y < std::min((by + 1) * BLOCK, picture.height); ++y) {
        for (std::int32_t x = bx * BLOCK; x < std::min((bx + 1) * BLOCK, picture.width); ++x) {
            if (is(x, y)) {
                (in_a_stroke(x, y) ? thin : wide) += 1;
            }
        }
    }
    return thin > 0 && thin >= wide;
}

template <class IS>
bool mostly_thin(const picture_view& picture, std::uint16_t ground, std::int32_t bx, std::int32_t by, IS is) {
    return mostly_thin_by(picture, bx, by, is,
                          [&](std::int32_t x, std::int32_t y) { return in_stroke(picture, ground, x, y); });
}

// Whether a second exact level lies in strokes on the ground: the even
// half-covered pixels of a rendered stem, which are ink, not a fill.
bool thin_on(const picture_view& picture, std::uint16_t ground, std::uint16_t second, std::int32_t bx, std::int32_t by) {
    return mostly_thin(picture, ground, bx, by,
                       [&](std::int32_t x, std::int32_t y) { return picture.grey[picture.index(x, y)] == second; });
}

// Whether the two values are woven together pixel by pixel in block
// (bx, by), as the fine pattern of two greys that marks a pressed or
// disabled control: each lies between pixels of the other, like the strokes
// of ink would, but they are one ground, and text on it is ink.
bool woven(const picture_view& picture, std::int32_t bx, std::int32_t by, const std::array<std::uint16_t, 2>& values) {
    std::int32_t apart = 0;
    std::int32_t together = 0;
    for (std::int32_t y = by * BLOCK; y < std::min((by + 1) * BLOCK, picture.height); ++y) {
        const std::uint16_t* row = picture.grey.data() + picture.index(0, y);
        for (std::int32_t x = std::max(bx * BLOCK, 1); x < std::min((bx + 1) * BLOCK, picture.width); ++x) {
            const bool both = (row[x] == values[0] || row[x] == values[1]) &&
                              (row[x - 1] == values[0] || row[x - 1] == values[1]);
            apart += both && row[x] != row[x - 1] ? 1 : 0;
            together += both && row[x] == row[x - 1] ? 1 : 0;
        }
    }
    return apart > WOVEN * together;
}

// Whether block (bx, by) has next to no pixel equal to the one on its left,
// nor to the one two to its left across another (a ground woven of two
// values): no exact ground, as in nearly every block of a photograph, told
// cheaply from every other row, since a ground runs over many. (A block
// inside dense text may have none either; it is taken in from its
// neighbours later.)
bool no_ground(const picture_view& picture, std::int32_t bx, std::int32_t by) {
    std::int32_t equal = 0;
    std::int32_t woven_pairs = 0;
    std::int32_t pairs = 0;
    for (std::int32_t y = by * BLOCK; y < std::min((by + 1) * BLOCK, picture.height); y += 2) {
        const std::uint16_t* row = picture.grey.data() + picture.index(0, y);
        for (std::int32_t x = std::max(bx * BLOCK, 2); x < std::min((bx + 1) * BLOCK, picture.width); ++x) {
            equal += row[x] == row[x - 1] ? 1 : 0;
            woven_pairs += row[x] == row[x - 2] && row[x] != row[x - 1] ? 1 : 0;
            ++pairs;
        }
    }
    return std::max(equal, woven_pairs) * 256 < EQUAL_NEIGHBOURS * pairs;
}

// The pixels of a window that lie in an area of a level of their own,
// neither the ground nor the second fill nor the ink: a third fill. Each is
// equal to a neighbour along its row and to one along its column, as a
// letter's soft edge, one pixel wide, is not.
std::int32_t third_fill(const picture_view& picture, const window& w, const block& b) {
    std::int32_t pixels = 0;
    for (std::int32_t y = w.y0; y < w.y1; ++y) {
        for (std::int32_t x = w.x0; x < w.x1; ++x) {
            const std::size_t i = picture.index(x, y);
            const std::uint16_t v = picture.grey[i];
            const std::int32_t level = picture.coded(i);
            if (v == b.ground[0] || v == b.ground[1] || 2 * std::abs(level - b.level[0]) < CONTRAST ||
                2 * std::abs(level - b.level[1]) < CONTRAST) {
                continue;
            }
            const bool along = on_ground(picture, v, x - 1, y) || on_ground(picture, v, x + 1, y);
            const bool down = on_ground(picture, v, x, y - 1) || on_ground(picture, v, x, y + 1);
            pixels += along && down ? 1 : 0;
        }
    }
    return pixels;
}

block judge(const picture_view& picture, std::int32_t bx, std::int32_t by) {
    if (no_ground(picture, bx, by)) {
        return block{};
    }
    const window w = window_of(picture, bx, by);
    const std::int32_t pixels = window_pixels(w);
    std::array<std::uint16_t, 2> values{};
    std::array<std::int32_t, 2> counts{};
    two_commonest(picture, w, &values, &counts);
    // Dense text's own colour can be the commonest exact value where its
    // strokes are solid: the ground is the value that is not in strokes.
    if (counts[1] * 256 >= SECOND_FILL * pixels && thin_on(picture, values[1], values[0], bx, by) &&
        !thin_on(picture, values[0], values[1], bx, by)) {
        std::swap(values[0], values[1]);
        std::swap(counts[0], counts[1]);
    }
    block b;
    b.ground = values;
    b.level[0] = picture.levels[values[0]];
    const std::int32_t ground = b.level[0];
    const std::array<std::int32_t, 256> histogram = histogram_of(picture, w);
    const ink found = ink_of(histogram, ground, CONTRAST);
    b.across = static_cast<std::uint8_t>(ink_on_side(histogram, ground, CONTRAST, !found.dark).level);
    const std::int32_t ink = found.level;
    const std::int32_t inked_pixels = found.pixels;
    if (counts[0] * 256 >= FLAT_SHARE * pixels) {
        // The few pixels off the ground, if they are ink, are the colour
        // that is not the ground's when the ground's is known.
        b.what = kind::flat;
        b.level[1] = static_cast<std::uint8_t>(ink);
        return b;
    }
    const bool second_fill = counts[1] * 256 >= SECOND_FILL * pixels;
    if (second_fill && (woven(picture, bx, by, values) || ((pixels - counts[0] - counts[1]) * 256 <= TWO_FILLS_REST * pixels &&
                                                      !thin_on(picture, values[0], values[1], bx, by)))) {
        b.what = kind::two_fills;
        b.level[1] = picture.levels[values[1]];
        return b;
    }
    if (counts[0] * 256 < GROUND_SHARE * pixels || inked_pixels * 256 < INK_SHARE * pixels) {
        return block{};
    }
    b.level[1] = static_cast<std::uint8_t>(ink);
    if (third_fill(picture, w, b) * 256 >= THIRD_FILL * pixels) {
        return block{};
    }
    // Strokes are thin: ink that is mostly wide areas is a shape of another
    // tone against a flat one (a tree against a clear sky), which the
    // dither renders better.
    const std::int32_t span = std::abs(ink - ground);
    if (!mostly_thin(picture, b.ground[0], bx, by,
                     [&](std::int32_t x, std::int32_t y) { return 2 * towards_ink(picture, b, x, y) >= span; })) {
        return block{};
    }
    // The colours are chosen with the other blocks of the same ground.
    b.what = kind::drawn;
    b.known = {true, true};
    return b;
}

// A block of tone judged again for text on it: kind::on_tone, or tone.
block judge_on_tone(const picture_view& picture, std::int32_t bx, std::int32_t by) {
    // Strokes of strong contrast, or nothing to look for: told from the
    // block's darkest and lightest pixels.
    std::uint16_t darkest = 65535;
    std::uint16_t lightest = 0;
    for (std::int32_t y = by * BLOCK; y < std::min((by + 1) * BLOCK, picture.height); ++y) {
        for (std::int32_t x = bx * BLOCK; x < std::min((bx + 1) * BLOCK, picture.width); ++x) {
            darkest = std::min(darkest, picture.grey[picture.index(x, y)]);
            lightest = std::max(lightest, picture.grey[picture.index(x, y)]);
        }
    }
    if (picture.levels[lightest] - picture.levels[darkest] < STRONG_CONTRAST) {
        return block{};
    }
    const window w = window_of(picture, bx, by);
    const std::int32_t pixels = window_pixels(w);
    const std::array<std::int32_t, 256> histogram = histogram_of(picture, w);
    std::int32_t ground = 0;
    std::int32_t on_ground_pixels = 0;
    for (std::int32_t v = 0; v < 256; ++v) {
        std::int32_t sum = 0;
        for (std::int32_t u = std::max(v - SOFT_GROUND, 0); u <= std::min(v + SOFT_GROUND, 255); ++u) {
            sum += histogram[static_cast<std::size_t>(u)];
        }
        if (sum > on_ground_pixels) {
            ground = v;
            on_ground_pixels = sum;
        }
    }
    if (on_ground_pixels * 256 < TONE_GROUND_SHARE * pixels) {
        return block{};
    }
    const ink found = ink_of(histogram, ground, STRONG_CONTRAST);
    if (found.pixels * 256 < INK_SHARE * pixels) {
        return block{};
    }
    const bool dark_ink = found.dark;
    const std::int32_t ink = found.level;
    block b;
    b.level = {static_cast<std::uint8_t>(ground), static_cast<std::uint8_t>(ink)};
    const std::int32_t span = std::abs(ink - ground);
    if (!mostly_thin_by(picture, bx, by,
                        [&](std::int32_t x, std::int32_t y) { return 2 * towards_ink(picture, b, x, y) >= span; },
                        [&](std::int32_t x, std::int32_t y) { return in_stroke_on_tone(picture, b.level[0], x, y); })) {
        return block{};
    }
    std::int32_t stems = 0;
    for (std::int32_t y = w.y0; y < w.y1; ++y) {
        bool in_ink = false;
        for (std::int32_t x = w.x0; x < w.x1; ++x) {
            const bool ink_here = 2 * towards_ink(picture, b, x, y) >= span;
            stems += ink_here && !in_ink ? 1 : 0;
            in_ink = ink_here;
        }
    }
    if (stems < STEMS) {
        return block{};
    }
    b.what = kind::on_tone;
    b.known = {true, true};
    b.black = {!dark_ink, dark_ink};
    return b;
}

// Whether a block of tone is a soft edge of `ground`.
bool soft_edge(const picture_view& picture, std::int32_t bx, std::int32_t by, std::uint16_t ground,
               std::uint8_t level) {
    const window w = window_of(picture, bx, by);
    std::int32_t near = 0;
    std::int32_t far = 0;
    for (std::int32_t y = w.y0; y < w.y1; ++y) {
        for (std::int32_t x = w.x0; x < w.x1; ++x) {
            const std::size_t i = picture.index(x, y);
            const std::int32_t away = std::abs(picture.coded(i) - level);
            near += picture.grey[i] != ground && away <= SOFT ? 1 : 0;
            far += away >= CONTRAST ? 1 : 0;
        }
    }
    // The faint edges of text are near its ground too, but text has ink.
    const std::int32_t pixels = window_pixels(w);
    return near * 256 >= SOFT_SHARE * pixels && far * 256 < INK_SHARE * pixels;
}

bool shares_ground(const picture_view& picture, std::int32_t bx, std::int32_t by, std::uint16_t ground) {
    const window w = window_of(picture, bx, by);
    std::int32_t on = 0;
    for (std::int32_t y = w.y0; y < w.y1; ++y) {
        for (std::int32_t x = w.x0; x < w.x1; ++x) {
            on += picture.grey[picture.index(x, y)] == ground ? 1 : 0;
        }
    }
    return on * 256 >= SHARED_GROUND * window_pixels(w);
}

struct block_grid {
    std::vector<block> blocks;
    std::int32_t across = 0;
    std::int32_t down = 0;
    block& at(std::int32_t bx, std::int32_t by) {
        return blocks[static_cast<std::size_t>(by) * static_cast<std::size_t>(across) + static_cast<std::size_t>(bx)];
    }
    bool inside(std::int32_t bx, std::int32_t by) const { return bx >= 0 && by >= 0 && bx < across && by < down; }
};

constexpr std::array<std::array<std::int32_t, 2>, 4> SIDES = {{{1, 0}, {-1, 0}, {0, 1}, {0, -1}}};

// A drawn block alone among tone is an edge in a photograph: text and lines
// run on into the blocks beside them.
void drop_lone_drawn(block_grid& grid) {
    std::vector<std::uint8_t> alone(grid.blocks.size(), 0);
    for (std::int32_t by = 0; by < grid.down; ++by) {
        for (std::int32_t bx = 0; bx < grid.across; ++bx) {
            bool company = false;
            for (std::int32_t ny = by - 1; ny <= by + 1; ++ny) {
                for (std::int32_t nx = bx - 1; nx <= bx + 1; ++nx) {
                    company = company || ((nx != bx || ny != by) && grid.inside(nx, ny) &&
                                          (grid.at(nx, ny).what == kind::drawn || grid.at(nx, ny).what == kind::on_tone));
                }
            }
            alone[static_cast<std::size_t>(by) * static_cast<std::size_t>(grid.across) + static_cast<std::size_t>(bx)] =
                company ? 0 : 1;
        }
    }
    for (std::size_t i = 0; i < grid.blocks.size(); ++i) {
        if ((grid.blocks[i].what == kind::drawn || grid.blocks[i].what == kind::on_tone) && alone[i] != 0) {
            grid.blocks[i] = block{};
        }
    }
}

// The colour of each ground that drawn blocks stand on, by their votes: a
// block votes white for its ground when its ink is darker, black when
// lighter. A screen's panel has one value throughout, and a block that
// takes the white of a text field beside it for ink must not make the
// whole panel black. A ground without votes is black when darker than a
// middle grey.
class ground_colours {
  public:
    explicit ground_colours(const block_grid& grid) {
        for (const block& b : grid.blocks) {
            if (b.what == kind::drawn) {
                votes_.emplace_back(b.ground[0], b.level[1] < b.level[0] ? 1 : -1);
            }
        }
        std::sort(votes_.begin(), votes_.end());
        // One entry a value, its votes summed: white above 0.
        std::size_t kept = 0;
        for (std::size_t i = 0; i < votes_.size(); ++i) {
            if (kept > 0 && votes_[kept - 1].first == votes_[i].first) {
                votes_[kept - 1].second += votes_[i].second;
            } else {
                votes_[kept++] = votes_[i];
            }
        }
        votes_.resize(kept);
    }
    bool black(std::uint16_t ground, std::uint8_t level) const {
        const auto found = std::lower_bound(votes_.begin(), votes_.end(), std::make_pair(ground, INT32_MIN));
        if (found == votes_.end() || found->first != ground || found->second == 0) {
            return level < MIDDLE_GREY;
        }
        return found->second < 0;
    }

  private:
    std::vector<std::pair<std::uint16_t, std::int32_t>> votes_;
};

// A ground reached: the block, and the ground's value and colour.
struct reach {
    std::int32_t bx;
    std::int32_t by;
    std::uint16_t ground;
    bool black;
};

// From each drawn block, the flat blocks of its ground, and the fill of two
// that continues it and then the other fill's flat blocks, so that a
// panel's ground has one colour throughout. Returns the number of regions.
std::int32_t spread_grounds(block_grid& grid) {
    const ground_colours colours(grid);
    for (block& b : grid.blocks) {
        if (b.what == kind::drawn) {
            // The ink the other colour, or the ground's where it lies on the
            // side the ground's colour stands for (a white field beside a
            // panel that is white too).
            b.black[0] = colours.black(b.ground[0], b.level[0]);
            b.black[1] = b.level[1] < b.level[0];
        }
    }
    std::int32_t regions = 0;
    std::deque<reach> reached;
    for (std::int32_t sy = 0; sy < grid.down; ++sy) {
        for (std::int32_t sx = 0; sx < grid.across; ++sx) {
            block& seed = grid.at(sx, sy);
            if (seed.what != kind::drawn || seed.region != NO_REGION) {
                continue;
            }
            const std::int32_t region = regions++;
            seed.region = region;
            reached.push_back({sx, sy, seed.ground[0], seed.black[0]});
            while (!reached.empty()) {
                const reach from = reached.front();
                reached.pop_front();
                for (const auto& side : SIDES) {
                    const std::int32_t nx = from.bx + side[0];
                    const std::int32_t ny = from.by + side[1];
                    if (!grid.inside(nx, ny)) {
                        continue;
                    }
                    block& next = grid.at(nx, ny);
                    if (next.what == kind::drawn && next.region == NO_REGION && next.ground[0] == from.ground) {
                        next.region = region;
                        reached.push_back({nx, ny, next.ground[0], next.black[0]});
                    } else if (next.what == kind::flat && !next.known[0] && next.ground[0] == from.ground) {
                        // Its ink, if any, black when darker than the ground.
                        next.known = {true, true};
                        next.black = {from.black, next.level[1] < next.level[0]};
                        next.region = region;
                        reached.push_back({nx, ny, from.ground, from.black});
                    } else if (next.what == kind::two_fills) {
                        for (std::size_t i = 0; i < 2; ++i) {
                            if (next.known[i] || next.ground[i] != from.ground) {
                                continue;
                            }
                            next.known[i] = true;
                            next.black[i] = from.black;
                            next.region = region;
                            const std::size_t other = 1 - i;
                            if (!next.known[other]) {
                                // The other fill takes its ground's colour,
                                // the same whichever way it is reached.
                                next.known[other] = true;
                                next.black[other] = colours.black(next.ground[other], next.level[other]);
                            }
                            reached.push_back({nx, ny, next.ground[other], next.black[other]});
                        }
                    }
                }
            }
        }
    }
    return regions;
}

// A ground that fades into tone is part of a photograph or a gradient, and
// one with too little text on it a corner of drawn art: their blocks go back
// to the dither.
void drop_soft_grounds(block_grid& grid, const picture_view& picture, std::int32_t regions) {
    std::vector<std::int32_t> soft(static_cast<std::size_t>(regions), 0);
    std::vector<std::int32_t> drawn(static_cast<std::size_t>(regions), 0);
    for (std::int32_t by = 0; by < grid.down; ++by) {
        for (std::int32_t bx = 0; bx < grid.across; ++bx) {
            const block& b = grid.at(bx, by);
            if (b.region != NO_REGION) {
                drawn[static_cast<std::size_t>(b.region)] += b.what == kind::drawn ? 1 : 0;
                continue;
            }
            if (b.what != kind::tone) {
                continue;
            }
            for (const auto& side : SIDES) {
                if (!grid.inside(bx + side[0], by + side[1])) {
                    continue;
                }
                const block& beside = grid.at(bx + side[0], by + side[1]);
                if (beside.region != NO_REGION && beside.what != kind::two_fills &&
                    soft_edge(picture, bx, by, beside.ground[0], beside.level[0])) {
                    ++soft[static_cast<std::size_t>(beside.region)];
                    break;
                }
            }
        }
    }
    for (block& b : grid.blocks) {
        if (b.region != NO_REGION) {
            const auto r = static_cast<std::size_t>(b.region);
            if (drawn[r] < FEWEST_DRAWN || (soft[r] >= SOFT_EDGES && soft[r] * TEXT_PER_SOFT_EDGE >= drawn[r])) {
                b = block{};
            }
        }
    }
}

// Tone beside drawn blocks that shares their ground, judged against the
// blocks as they were before, so that it spreads one block a round.
void take_in_neighbours(block_grid& grid, const picture_view& picture) {
    const std::vector<block> judged = grid.blocks;
    for (std::int32_t by = 0; by < grid.down; ++by) {
        for (std::int32_t bx = 0; bx < grid.across; ++bx) {
            if (grid.at(bx, by).what != kind::tone) {
                continue;
            }
            for (const auto& side : SIDES) {
                const std::int32_t nx = bx + side[0];
                const std::int32_t ny = by + side[1];
                if (!grid.inside(nx, ny)) {
                    continue;
                }
                const block& beside = judged[static_cast<std::size_t>(ny) * static_cast<std::size_t>(grid.across) +
                                             static_cast<std::size_t>(nx)];
                if ((beside.what == kind::drawn || (beside.what == kind::flat && beside.known[0])) &&
                    shares_ground(picture, bx, by, beside.ground[0])) {
                    grid.at(bx, by) = beside;
                    break;
                }
            }
        }
    }
}

void decide(look_result* result, std::int32_t width, std::int32_t x, std::int32_t y, bool black) {
    const auto at = static_cast<std::size_t>(y) * static_cast<std::size_t>((width + 7) / 8) +
                    static_cast<std::size_t>(x / 8);
    const auto bit = static_cast<std::uint8_t>(0x80 >> (x % 8));
    result->set[at] = static_cast<std::uint8_t>(result->set[at] | bit);
    if (black) {
        result->dots[at] = static_cast<std::uint8_t>(result->dots[at] | bit);
    }
    ++result->drawn_pixels;
}

// A pixel of two fills: the nearer fill's colour, unless it stands out
// from both as ink does (a word on a fine pattern of two greys, as an old
// toolbar's pressed button has) and both fills take one colour; then it is
// the other colour where it lies on the other side of both.
bool fill_or_ink(const picture_view& picture, const block& b, std::int32_t x, std::int32_t y) {
    const std::size_t i = picture.index(x, y);
    const std::uint16_t v = picture.grey[i];
    const bool first = std::abs(v - b.ground[0]) <= std::abs(v - b.ground[1]);
    const bool fill = b.black[first ? 0 : 1];
    if (b.black[0] != b.black[1]) {
        return fill;
    }
    const std::int32_t level = picture.coded(i);
    const std::int32_t beyond = fill ? std::min(level - b.level[0], level - b.level[1])
                                     : std::min(b.level[0] - level, b.level[1] - level);
    return beyond >= CONTRAST ? !fill : fill;
}

// A fill keeps its tone: a ground of a mid-tone (more than FILL_MARGIN of
// white from black and from white, in linear light) that is not the
// picture's paper is drawn as a fixed pattern of its share of black dots,
// placed by the pixel's place on the screen, so that fills of one grey come
// out alike wherever they are and distinct greys stay distinct (the bars of
// a chart, the boxes of a diagram). The pattern repeats every two rows and
// every byte, so every row's difference from the row above is the same and
// the rows of a fill cost a repeat count on the line. Within FILL_CLEAR
// pixels of anything that is not the fill (a letter, the fill's edge), and
// in the blocks beside text, the pixel keeps the ground's own colour, the
// one its text stands out from, so that dots never touch a letter and
// lines of text keep a clear ground (OCR lost most of a page's footer to
// dots two pixels from its letters).
constexpr std::int32_t FILL_MARGIN = LINEAR_WHITE / 10;
constexpr std::int32_t FILL_CLEAR = 2;
// Black dots in each two rows of eight pixels, for 0 to 16 blacks of 16:
// the pattern of each share whose dots lie furthest apart, half in each row.
constexpr std::array<std::array<std::uint8_t, 2>, 17> FILL_PATTERNS = {{
    {0x00, 0x00}, {0x80, 0x00}, {0x80, 0x08}, {0x90, 0x04}, {0x88, 0x22}, {0xA8, 0x42},
    {0xA8, 0x52}, {0xAA, 0x54}, {0xAA, 0x55}, {0x55, 0xAB}, {0x57, 0xAD}, {0x57, 0xBD},
    {0x77, 0xDD}, {0x6F, 0xFB}, {0x7F, 0xF7}, {0x7F, 0xFF}, {0xFF, 0xFF},
}};

bool mid_tone(std::uint16_t ground) { return ground > FILL_MARGIN && ground < LINEAR_WHITE - FILL_MARGIN; }

// The dot of fill `ground` at (x, y) whose colour is `colour` where it must
// be solid.
bool fill_dot(const picture_view& picture, std::uint16_t ground, bool colour, std::int32_t x, std::int32_t y) {
    for (std::int32_t ny = y - FILL_CLEAR; ny <= y + FILL_CLEAR; ++ny) {
        for (std::int32_t nx = x - FILL_CLEAR; nx <= x + FILL_CLEAR; ++nx) {
            if (picture.inside(nx, ny) && picture.grey[picture.index(nx, ny)] != ground) {
                return colour;
            }
        }
    }
    const std::int32_t blacks = ((LINEAR_WHITE - ground) * 16 + LINEAR_WHITE / 2) / LINEAR_WHITE;
    return (FILL_PATTERNS[static_cast<std::size_t>(blacks)][static_cast<std::size_t>(y % 2)] & (0x80 >> (x % 8))) != 0;
}

// The grounds drawn as fills: every mid-tone ground but the paper, the one
// under the most decided blocks (a tinted page's paper is its ground, not a
// fill), and but the grounds of panels of text: those with text (a drawn
// block within TEXT_REACH, or a flat block holding ink itself) by one of
// their blocks in FILL_TEXT or more. A pattern
// between lines of text, margin or not, costs words (OCR read a fifth fewer
// on a screen's coloured panels) and bytes; a bar of a chart or a box of a
// diagram is mostly empty around its label. Told by the ground's value,
// not its region, so that fills of one colour are drawn alike.
constexpr std::int32_t FILL_TEXT = 4;
constexpr std::int32_t TEXT_REACH = 1;

// A flat block with ink in it that is not the paper (the paper beside the
// edge of a bar): sparse small text, as a noisy page's footer is judged.
bool flat_with_text(const block& b, std::int32_t paper_level) {
    return b.what == kind::flat && std::abs(b.level[1] - b.level[0]) >= CONTRAST &&
           std::abs(b.level[1] - paper_level) >= CONTRAST;
}

class fills {
  public:
    fills(const block_grid& grid, const picture_view& picture) : across_(grid.across), near_(grid.blocks.size(), 0) {
        for (const block& b : grid.blocks) {
            if (b.what != kind::tone && b.what != kind::on_tone && b.known[0]) {
                grounds_.push_back({b.ground[0], 1, 0});
            }
        }
        std::sort(grounds_.begin(), grounds_.end(),
                  [](const ground& a, const ground& b) { return a.value < b.value; });
        std::size_t kept = 0;
        for (std::size_t i = 0; i < grounds_.size(); ++i) {
            if (kept > 0 && grounds_[kept - 1].value == grounds_[i].value) {
                grounds_[kept - 1].blocks += 1;
            } else {
                grounds_[kept++] = grounds_[i];
            }
        }
        grounds_.resize(kept);
        std::int32_t most = 0;
        for (const ground& g : grounds_) {
            if (g.blocks > most) {
                most = g.blocks;
                paper_ = g.value;
            }
        }
        const std::int32_t paper_level = picture.levels[paper_];
        for (std::int32_t by = 0; by < grid.down; ++by) {
            for (std::int32_t bx = 0; bx < grid.across; ++bx) {
                const block& b = grid.blocks[static_cast<std::size_t>(by) * static_cast<std::size_t>(grid.across) +
                                             static_cast<std::size_t>(bx)];
                if (b.what == kind::tone || b.what == kind::on_tone || !b.known[0]) {
                    continue;
                }
                bool near = flat_with_text(b, paper_level);
                for (std::int32_t ny = by - TEXT_REACH; ny <= by + TEXT_REACH && !near; ++ny) {
                    for (std::int32_t nx = bx - TEXT_REACH; nx <= bx + TEXT_REACH && !near; ++nx) {
                        near = grid.inside(nx, ny) &&
                               grid.blocks[static_cast<std::size_t>(ny) * static_cast<std::size_t>(grid.across) +
                                           static_cast<std::size_t>(nx)].what == kind::drawn;
                    }
                }
                if (near) {
                    near_[static_cast<std::size_t>(by) * static_cast<std::size_t>(across_) + static_cast<std::size_t>(bx)] = 1;
                    find(b.ground[0])->near_text += 1;
                }
            }
        }
    }
    // Whether the ground `value` is patterned in block (bx, by): not in a
    // block beside text, whose solid ground keeps the lines of a label or a
    // footer clear of dots even where the fill is mostly empty.
    bool patterned(std::uint16_t value, std::int32_t bx, std::int32_t by) const {
        if (value == paper_ || !mid_tone(value) ||
            near_[static_cast<std::size_t>(by) * static_cast<std::size_t>(across_) + static_cast<std::size_t>(bx)] != 0) {
            return false;
        }
        const ground* found = find(value);
        return found != nullptr && found->near_text * FILL_TEXT < found->blocks;
    }

  private:
    struct ground {
        std::uint16_t value;
        std::int32_t blocks;
        std::int32_t near_text; // blocks within TEXT_REACH of text
    };
    const ground* find(std::uint16_t value) const {
        const auto found = std::lower_bound(grounds_.begin(), grounds_.end(), value,
                                            [](const ground& g, std::uint16_t v) { return g.value < v; });
        return found != grounds_.end() && found->value == value ? &*found : nullptr;
    }
    ground* find(std::uint16_t value) { return const_cast<ground*>(std::as_const(*this).find(value)); }
    std::vector<ground> grounds_;
    std::int32_t across_;
    std::vector<std::uint8_t> near_; // a block a block from text at most
    std::uint16_t paper_ = LINEAR_WHITE;
};

void decide_block(look_result* result, const picture_view& picture, const fills& fill, const block& b,
                  std::int32_t bx, std::int32_t by) {
    const auto on_ground = [&](std::uint16_t ground, bool colour, std::int32_t x, std::int32_t y) {
        return fill.patterned(ground, bx, by) ? fill_dot(picture, ground, colour, x, y) : colour;
    };
    // A block with none of its ground in itself only saw it in the margin
    // of its window (the paper under a photograph): its pixels near that
    // ground are the photograph's edge, not dense text, and only strokes
    // are decided.
    bool holds_ground = false;
    for (std::int32_t y = by * BLOCK; y < std::min((by + 1) * BLOCK, picture.height) && !holds_ground; ++y) {
        for (std::int32_t x = bx * BLOCK; x < std::min((bx + 1) * BLOCK, picture.width) && !holds_ground; ++x) {
            holds_ground = picture.grey[picture.index(x, y)] == b.ground[0];
        }
    }
    for (std::int32_t y = by * BLOCK; y < std::min((by + 1) * BLOCK, picture.height); ++y) {
        for (std::int32_t x = bx * BLOCK; x < std::min((bx + 1) * BLOCK, picture.width); ++x) {
            const std::uint16_t v = picture.grey[picture.index(x, y)];
            if (b.what == kind::on_tone) {
                // The strokes, and a pixel of ground around them.
                const auto stroke = [&](std::int32_t sx, std::int32_t sy) {
                    return picture.inside(sx, sy) && inked(picture, b, sx, sy) &&
                           in_stroke_on_tone(picture, b.level[0], sx, sy);
                };
                if (stroke(x, y)) {
                    decide(result, picture.width, x, y, b.black[1]);
                } else {
                    bool beside = false;
                    for (std::int32_t ny = y - 1; ny <= y + 1 && !beside; ++ny) {
                        for (std::int32_t nx = x - 1; nx <= x + 1 && !beside; ++nx) {
                            beside = stroke(nx, ny);
                        }
                    }
                    if (beside) {
                        decide(result, picture.width, x, y, b.black[0]);
                    }
                }
            } else if (b.what == kind::two_fills) {
                const bool colour = fill_or_ink(picture, b, x, y);
                const std::size_t on = v == b.ground[1] ? 1 : 0;
                decide(result, picture.width, x, y,
                       v == b.ground[on] && colour == b.black[on] ? on_ground(v, colour, x, y) : colour);
            } else if (v == b.ground[0]) {
                decide(result, picture.width, x, y, on_ground(v, b.black[0], x, y));
            } else if (in_stroke(picture, b.ground[0], x, y) ||
                       (b.what == kind::drawn && holds_ground && near_ground(picture, b.ground[0], x, y))) {
                // Dense text can hide a pixel from the ground on both sides;
                // within a drawn block, near the ground is enough.
                decide(result, picture.width, x, y,
                       inked_across(picture, b, x, y) ? !b.black[0] : b.black[inked(picture, b, x, y) ? 1 : 0]);
            }
        }
    }
}

// The picture's own noise: the ringing a JPEG leaves around every edge, the
// grain of a scan, the noise of a camera or of a GIF's dither. A drawn ground
// is one level, but in such a file its pixels scatter around it, and the
// look's grounds, told by exact values, vanish. So before the look, each
// pixel that lies within the noise of its neighbourhood from the level of a
// ground nearby is put on that level. A picture rendered without loss has
// no noise: nothing moves, and the look sees what it always saw.
//
// The noise of a neighbourhood is told by the second differences along the
// rows and the columns, |2v - a - b| on the coded scale, of pixels that are
// not at an edge (no step of EDGE between neighbours): a slow gradient has
// none, an edge is left out, and what remains is noise. Their median, times
// NOISE_SPAN, is how far a pixel may lie from a level and still be on it:
// about three times the deviation of a Gaussian noise. (A higher share
// than the median takes more of a JPEG's ringing in, but flattens the
// smooth parts of a photograph beside text too.)
constexpr std::int32_t EDGE = 32;
constexpr std::int32_t NOISE_SPAN = 2;
constexpr std::int32_t MOST_NOISE = 32;
// A ground may drift by this many levels from tile to tile, and a pixel lie
// this far from its ground, in a picture without noise too: a tint laid
// over a page moves its paper by a level every few tens of pixels.
constexpr std::int32_t DRIFT = 1;
// A ground of text covers a few tiles at least; one that drifts has ink in
// one tile of INKED_TILES at least.
constexpr std::int32_t FEWEST_TILES = 4;
constexpr std::int32_t INKED_TILES = 8;
// Grounds cover one tile in GROUND_TILES of the part of a picture that
// holds text at least, told in the tiles up to NEIGHBOURHOOD away: far
// enough that a dense footer at a page's edge sees the page's paper (at 4
// tiles a noisy page's footer was given to the dither), near enough that
// a caption's paper does not reach across a photograph.
constexpr std::int32_t GROUND_TILES = 4;
constexpr std::int32_t NEIGHBOURHOOD = 16;

// The noise of block (bx, by)'s window, as the tolerance around a level.
std::int32_t noise_of(const picture_view& picture, std::span<const std::uint8_t> coded, std::int32_t bx,
                      std::int32_t by) {
    constexpr std::int32_t CAP = 64;
    std::array<std::int32_t, CAP> histogram{};
    std::int32_t n = 0;
    // The window's pixels that have a neighbour on every side.
    const window w = window_of(picture, bx, by);
    for (std::int32_t y = std::max(w.y0, 1); y < std::min(w.y1, picture.height - 1); ++y) {
        const std::uint8_t* here = coded.data() + picture.index(0, y);
        const std::uint8_t* above = here - picture.width;
        const std::uint8_t* below = here + picture.width;
        for (std::int32_t x = std::max(w.x0, 1); x < std::min(w.x1, picture.width - 1); ++x) {
            const std::int32_t v = here[x];
            const auto count = [&histogram, &n, v](std::int32_t a, std::int32_t b) {
                // A pixel between two equal ones of another value is left out
                // too: the regular weave of two greys (a pressed button's) is
                // drawn, not noise.
                if (std::abs(v - a) <= EDGE && std::abs(b - v) <= EDGE && (a != b || v == a)) {
                    ++histogram[static_cast<std::size_t>(std::min(std::abs(2 * v - a - b), CAP - 1))];
                    ++n;
                }
            };
            count(here[x - 1], here[x + 1]);
            count(above[x], below[x]);
        }
    }
    std::int32_t seen = 0;
    for (std::int32_t r = 0; r < CAP; ++r) {
        seen += histogram[static_cast<std::size_t>(r)];
        if (2 * seen > n) {
            return std::min(NOISE_SPAN * r, MOST_NOISE);
        }
    }
    return 0;
}

// A tile's ground: the level that most of its window lies within the
// noise of, and whether it is a ground at all (half the window on it).
struct tile_ground {
    std::int32_t level = 0;
    std::int32_t noise = 0;
    bool ground = false;
    bool inked = false;      // a pixel of the tile differs from the ground as ink does
    std::int32_t group = -1; // the tiles of one ground, joined across a tint
};

tile_ground ground_of(const picture_view& picture, std::span<const std::uint8_t> coded, std::int32_t bx,
                      std::int32_t by, std::int32_t noise) {
    std::array<std::int32_t, 256> histogram{};
    const window w = window_of(picture, bx, by);
    std::uint8_t lowest = 255;
    std::uint8_t highest = 0;
    for (std::int32_t y = w.y0; y < w.y1; ++y) {
        const std::uint8_t* row = coded.data() + picture.index(0, y);
        for (std::int32_t x = w.x0; x < w.x1; ++x) {
            ++histogram[row[x]];
            lowest = std::min(lowest, row[x]);
            highest = std::max(highest, row[x]);
        }
    }
    // The window sum over level +- reach, slid along the levels the window
    // holds.
    tile_ground found;
    found.noise = std::max(noise, DRIFT);
    found.level = lowest;
    const std::int32_t reach = found.noise;
    std::int32_t sum = 0;
    for (std::int32_t v = lowest; v < lowest + reach && v < 256; ++v) {
        sum += histogram[static_cast<std::size_t>(v)];
    }
    std::int32_t best = -1;
    for (std::int32_t v = lowest; v <= highest; ++v) {
        if (v + reach < 256) {
            sum += histogram[static_cast<std::size_t>(v + reach)];
        }
        if (v - reach - 1 >= 0) {
            sum -= histogram[static_cast<std::size_t>(v - reach - 1)];
        }
        // Ties go to the level that holds more pixels exactly.
        if (sum > best || (sum == best && histogram[static_cast<std::size_t>(v)] >
                                              histogram[static_cast<std::size_t>(found.level)])) {
            best = sum;
            found.level = v;
        }
    }
    found.ground = 2 * best >= window_pixels(w);
    for (std::int32_t y = by * BLOCK; y < std::min((by + 1) * BLOCK, picture.height) && !found.inked; ++y) {
        for (std::int32_t x = bx * BLOCK; x < std::min((bx + 1) * BLOCK, picture.width); ++x) {
            const std::int32_t v = coded[picture.index(x, y)];
            if (std::abs(v - found.level) >= CONTRAST) {
                found.inked = true;
                break;
            }
        }
    }
    return found;
}

std::int32_t root_of(std::vector<std::int32_t>& parent, std::int32_t i) {
    while (parent[static_cast<std::size_t>(i)] != i) {
        parent[static_cast<std::size_t>(i)] = parent[static_cast<std::size_t>(parent[static_cast<std::size_t>(i)])];
        i = parent[static_cast<std::size_t>(i)];
    }
    return i;
}

// Puts every pixel that lies within the noise of a ground nearby on that
// ground's one level, into `*quiet`; false (and nothing in `*quiet`) where
// no pixel moves.
bool quieten(const picture_view& picture, std::vector<std::uint16_t>* quiet, std::int32_t* typical_noise) {
    const std::span<const std::uint16_t> grey = picture.grey;
    const std::int32_t width = picture.width;
    const std::int32_t height = picture.height;
    // The coded levels once, read row by row below.
    std::vector<std::uint8_t> coded(grey.size());
    for (std::size_t i = 0; i < grey.size(); ++i) {
        coded[i] = picture.coded(i);
    }
    const std::int32_t across = (width + BLOCK - 1) / BLOCK;
    const std::int32_t down = (height + BLOCK - 1) / BLOCK;
    const auto tile_index = [across](std::int32_t bx, std::int32_t by) {
        return static_cast<std::size_t>(by) * static_cast<std::size_t>(across) + static_cast<std::size_t>(bx);
    };
    std::vector<tile_ground> tiles(static_cast<std::size_t>(across) * static_cast<std::size_t>(down));
    std::array<std::int32_t, MOST_NOISE + 1> noises{};
    std::int32_t noisy = 0;
    for (std::int32_t by = 0; by < down; ++by) {
        for (std::int32_t bx = 0; bx < across; ++bx) {
            const std::int32_t noise = noise_of(picture, coded, bx, by);
            tiles[tile_index(bx, by)] = ground_of(picture, coded, bx, by, noise);
            ++noises[static_cast<std::size_t>(noise)];
            noisy += noise > 0 ? 1 : 0;
        }
    }
    // The noise typical of the tiles that have any.
    *typical_noise = 0;
    for (std::int32_t seen = 0; noisy > 0 && 2 * seen <= noisy;) {
        seen += noises[static_cast<std::size_t>(++*typical_noise)];
    }
    // A ground that runs on from tile to tile is one, even where a tint or
    // the noise moves its level a little on the way; grounds that differ by
    // more (two panels) stay two.
    std::vector<std::int32_t> parent(tiles.size());
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        parent[i] = static_cast<std::int32_t>(i);
    }
    for (std::int32_t by = 0; by < down; ++by) {
        for (std::int32_t bx = 0; bx < across; ++bx) {
            const tile_ground& here = tiles[tile_index(bx, by)];
            if (!here.ground) {
                continue;
            }
            for (const auto& side : {std::array<std::int32_t, 2>{1, 0}, std::array<std::int32_t, 2>{0, 1}}) {
                const std::int32_t nx = bx + side[0];
                const std::int32_t ny = by + side[1];
                if (nx >= across || ny >= down) {
                    continue;
                }
                const tile_ground& next = tiles[tile_index(nx, ny)];
                if (next.ground && std::abs(next.level - here.level) <= std::min(here.noise, next.noise)) {
                    parent[static_cast<std::size_t>(root_of(parent, static_cast<std::int32_t>(tile_index(nx, ny))))] =
                        root_of(parent, static_cast<std::int32_t>(tile_index(bx, by)));
                }
            }
        }
    }
    // Each ground's one level, the level its tiles hold most often, where it
    // is a ground of text: a few tiles at least, and, where its level drifts
    // (a tint), ink in many of them. A photograph's sky drifts too, but only
    // a branch or a roof crosses it; flattened, it would be a ground for
    // them and be drawn as one.
    struct group_facts {
        std::int32_t root;
        std::int32_t level;
    };
    std::vector<group_facts> facts;
    facts.reserve(tiles.size());
    std::vector<std::int32_t> inked_tiles(tiles.size(), 0);
    std::vector<std::int32_t> noise_of_root(tiles.size(), 0);
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        if (tiles[i].ground) {
            const std::int32_t root = root_of(parent, static_cast<std::int32_t>(i));
            facts.push_back({root, tiles[i].level});
            inked_tiles[static_cast<std::size_t>(root)] += tiles[i].inked ? 1 : 0;
            noise_of_root[static_cast<std::size_t>(root)] = std::max(noise_of_root[static_cast<std::size_t>(root)], tiles[i].noise);
        }
    }
    std::sort(facts.begin(), facts.end(),
              [](const group_facts& a, const group_facts& b) { return a.root < b.root || (a.root == b.root && a.level < b.level); });
    std::vector<std::uint16_t> group_level;
    std::vector<std::int32_t> group_of_root(tiles.size(), -1);
    sample_format eight_bits;
    eight_bits.maxval = 255;
    for (std::size_t i = 0; i < facts.size();) {
        std::size_t j = i;
        std::int32_t most = 0;
        std::int32_t level = facts[i].level;
        while (j < facts.size() && facts[j].root == facts[i].root) {
            std::size_t k = j;
            while (k < facts.size() && facts[k].root == facts[i].root && facts[k].level == facts[j].level) {
                ++k;
            }
            if (static_cast<std::int32_t>(k - j) > most) {
                most = static_cast<std::int32_t>(k - j);
                level = facts[j].level;
            }
            j = k;
        }
        const auto count = static_cast<std::int32_t>(j - i);
        // More than its noise on either side: the ground drifts.
        const std::int32_t span = facts[j - 1].level - facts[i].level - 2 * noise_of_root[static_cast<std::size_t>(facts[i].root)];
        const std::int32_t inked = inked_tiles[static_cast<std::size_t>(facts[i].root)];
        if (count >= FEWEST_TILES && (span <= 0 || inked * INKED_TILES >= count)) {
            group_of_root[static_cast<std::size_t>(facts[i].root)] = static_cast<std::int32_t>(group_level.size());
            group_level.push_back(luminance_of_sample(static_cast<std::uint32_t>(level), eight_bits));
        }
        i = j;
    }
    // Where grounds cover little of the tiles around, the smooth parts of a
    // photograph look like grounds here and there: they are left as they
    // are, so that no sky is flattened for a branch across it. Told in the
    // tiles around each (NEIGHBOURHOOD on every side), not over the whole
    // picture, so that a caption's paper beside a photograph does not
    // flatten the photograph's shadows.
    std::vector<std::int32_t> grounded((static_cast<std::size_t>(across) + 1) * (static_cast<std::size_t>(down) + 1), 0);
    const auto sum_index = [across](std::int32_t bx, std::int32_t by) {
        return static_cast<std::size_t>(by) * (static_cast<std::size_t>(across) + 1) + static_cast<std::size_t>(bx);
    };
    for (std::int32_t by = 0; by < down; ++by) {
        for (std::int32_t bx = 0; bx < across; ++bx) {
            tile_ground& t = tiles[tile_index(bx, by)];
            t.group = t.ground ? group_of_root[static_cast<std::size_t>(root_of(parent, static_cast<std::int32_t>(tile_index(bx, by))))] : -1;
            grounded[sum_index(bx + 1, by + 1)] = (t.group >= 0 ? 1 : 0) + grounded[sum_index(bx, by + 1)] +
                                                  grounded[sum_index(bx + 1, by)] - grounded[sum_index(bx, by)];
        }
    }
    bool any = false;
    for (std::int32_t by = 0; by < down; ++by) {
        for (std::int32_t bx = 0; bx < across; ++bx) {
            const std::int32_t x0 = std::max(bx - NEIGHBOURHOOD, 0);
            const std::int32_t y0 = std::max(by - NEIGHBOURHOOD, 0);
            const std::int32_t x1 = std::min(bx + NEIGHBOURHOOD + 1, across);
            const std::int32_t y1 = std::min(by + NEIGHBOURHOOD + 1, down);
            const std::int32_t around = grounded[sum_index(x1, y1)] - grounded[sum_index(x0, y1)] -
                                        grounded[sum_index(x1, y0)] + grounded[sum_index(x0, y0)];
            tile_ground& t = tiles[tile_index(bx, by)];
            if (around * GROUND_TILES < (x1 - x0) * (y1 - y0)) {
                t.group = -1;
            }
            any = any || t.group >= 0;
        }
    }
    if (!any) {
        return false;
    }
    // Only the pixels of a tile with a ground beside it can move (in a
    // photograph, next to none).
    std::vector<std::uint8_t> near_ground(tiles.size(), 0);
    for (std::int32_t by = 0; by < down; ++by) {
        for (std::int32_t bx = 0; bx < across; ++bx) {
            for (std::int32_t ny = std::max(by - 1, 0); ny <= std::min(by + 1, down - 1); ++ny) {
                for (std::int32_t nx = std::max(bx - 1, 0); nx <= std::min(bx + 1, across - 1); ++nx) {
                    if (tiles[tile_index(nx, ny)].group >= 0) {
                        near_ground[tile_index(bx, by)] = 1;
                    }
                }
            }
        }
    }
    quiet->assign(grey.begin(), grey.end());
    bool moved = false;
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            if (near_ground[tile_index(x / BLOCK, y / BLOCK)] == 0) {
                x = (x / BLOCK + 1) * BLOCK - 1;
                continue;
            }
            const std::size_t i = picture.index(x, y);
            const std::int32_t c = coded[i];
            // The nearest ground of the pixel's tile and the eight around it.
            std::int32_t nearest = 256;
            std::int32_t group = -1;
            for (std::int32_t ny = y / BLOCK - 1; ny <= y / BLOCK + 1; ++ny) {
                for (std::int32_t nx = x / BLOCK - 1; nx <= x / BLOCK + 1; ++nx) {
                    if (nx < 0 || ny < 0 || nx >= across || ny >= down) {
                        continue;
                    }
                    const tile_ground& t = tiles[tile_index(nx, ny)];
                    const std::int32_t away = std::abs(c - t.level);
                    if (t.group >= 0 && away <= t.noise && away < nearest) {
                        nearest = away;
                        group = t.group;
                    }
                }
            }
            if (group >= 0 && (*quiet)[i] != group_level[static_cast<std::size_t>(group)]) {
                (*quiet)[i] = group_level[static_cast<std::size_t>(group)];
                moved = true;
            }
        }
    }
    if (!moved) {
        quiet->clear();
    }
    return moved;
}

} // namespace

void look_picture(std::span<const std::uint16_t> grey, std::int32_t width, std::int32_t height,
                  look_result* result) {
    const auto packed = static_cast<std::size_t>((width + 7) / 8) * static_cast<std::size_t>(height);
    result->set.assign(packed, 0);
    result->dots.assign(packed, 0);
    result->drawn_pixels = 0;
    if (width <= 0 || height <= 0) {
        return;
    }
    // Level c begins halfway between c - 1 and c: sample 2c - 1 of 510 on
    // the sRGB curve.
    sample_format halves;
    halves.maxval = 510;
    std::vector<std::uint8_t> levels(65536);
    std::uint32_t level = 0;
    std::uint32_t next_start = luminance_of_sample(1, halves);
    for (std::uint32_t v = 0; v < levels.size(); ++v) {
        while (level < 255 && v >= next_start) {
            ++level;
            next_start = level < 255 ? luminance_of_sample(2 * level + 1, halves) : 65536;
        }
        levels[v] = static_cast<std::uint8_t>(level);
    }
    // The look judges the picture with its noise taken out where it has
    // any; a picture without noise is judged as it is.
    std::vector<std::uint16_t> quiet;
    std::int32_t noise = 0;
    const bool noisy = quieten({grey, levels.data(), width, height}, &quiet, &noise);
    const picture_view picture = {noisy ? std::span<const std::uint16_t>(quiet) : grey, levels.data(), width, height,
                                  noise};

    block_grid grid;
    grid.across = (width + BLOCK - 1) / BLOCK;
    grid.down = (height + BLOCK - 1) / BLOCK;
    grid.blocks.resize(static_cast<std::size_t>(grid.across) * static_cast<std::size_t>(grid.down));
    for (std::int32_t by = 0; by < grid.down; ++by) {
        for (std::int32_t bx = 0; bx < grid.across; ++bx) {
            grid.at(bx, by) = judge(picture, bx, by);
            if (grid.at(bx, by).what == kind::tone) {
                grid.at(bx, by) = judge_on_tone(picture, bx, by);
            }
        }
    }
    drop_lone_drawn(grid);
    const std::int32_t regions = spread_grounds(grid);
    drop_soft_grounds(grid, picture, regions);
    for (std::int32_t round = 0; round < TAKE_IN_ROUNDS; ++round) {
        take_in_neighbours(grid, picture);
    }
    const fills fill(grid, picture);
    for (std::int32_t by = 0; by < grid.down; ++by) {
        for (std::int32_t bx = 0; bx < grid.across; ++bx) {
            const block& b = grid.at(bx, by);
            if (b.what != kind::tone && b.known[0] && b.known[1]) {
                decide_block(result, picture, fill, b, bx, by);
            }
        }
    }
}
