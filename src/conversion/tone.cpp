// SPDX-License-Identifier: MIT
#include "conversion/tone.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>

#include "halftone/bayer.h"
#include "halftone/dither.h"
#include "stream/packer.h"

namespace {

// A Gaussian of sigma 2, radius 7 (the next tap rounds to 0), in 4096ths,
// summing to 4096 over both sides. Written here, made once with double
// precision, so that no machine's rounding enters.
constexpr std::array<std::int32_t, 8> GAUSS_2 = {816, 721, 496, 265, 111, 36, 9, 2};
constexpr std::int32_t REACH = static_cast<std::int32_t>(GAUSS_2.size()) - 1;
constexpr int GAUSS_SHIFT = 12;
// The blurred error is taken every COLUMN_STEP columns of every ROW_STEP
// rows: it changes little from one pixel to the next. Both are prime to 8,
// so that the samples fall on every phase of the patterns of period 8, 4
// and 2 that the search leaves (with strides of 4 and 2 a pattern of
// stripes measured half a dB better than it is).
constexpr std::int32_t COLUMN_STEP = 5;
constexpr std::int32_t ROW_STEP = 3;
// White, in the error's units.
constexpr std::uint64_t WHITE = 65535;

// The search's quality at the default step comes out much the same on most
// pictures (41 to 42 dB on photographs, drawn art and gradients fitted to
// 1056 wide), while Floyd-Steinberg's ranges from 39 to 44: the first step
// is the one expected to move the search from TYPICAL to AIM below the
// target. Near the target the quality moves by about 1/STEPS_PER_DB dB a
// step (a third of that on drawn art, a little more on photographs); a
// step up is taken at most MOST_RISE steps, and never past MOST_STEP, since
// the quality falls faster the higher the step (a portrait fell 6 dB from
// the step of text, 56, to 72). A search that still lands more than TOLERANCE below
// the target, or more than RICH above it, is made once more, from the
// quality it came out at.
constexpr std::int32_t TYPICAL = 4170; // hundredths of a dB
constexpr std::int32_t AIM = 30;
constexpr std::int32_t TOLERANCE = 45;
constexpr std::int32_t RICH = 100;
constexpr std::int32_t STEPS_PER_DB = 15;
constexpr std::int32_t MOST_RISE = 16;
constexpr std::int32_t MOST_STEP = WIRE_LAMBDA_STEP_TEXT;

// The first level the 8 x 8 screen dots: below it a block comes out black.
constexpr std::uint16_t SHADOW = bayer_threshold(0, BAYER_LEVELS);

// floor(256 * log2(x)), x at least 1: the integer part from the bit width,
// then eight bits of the fraction by squaring the mantissa (in 2^30ths).
std::int64_t log2_256(std::uint64_t x) {
    const int whole = static_cast<int>(std::bit_width(x)) - 1;
    std::uint64_t mantissa = whole >= 30 ? x >> (whole - 30) : x << (30 - whole);
    std::int64_t fraction = 0;
    for (int i = 0; i < 8; ++i) {
        mantissa = (mantissa * mantissa) >> 30;
        fraction <<= 1;
        if (mantissa >= std::uint64_t{1} << 31) {
            mantissa >>= 1;
            fraction |= 1;
        }
    }
    return std::int64_t{whole} * 256 + fraction;
}

// Floyd-Steinberg's dots of the picture, packed as wire_rows holds them.
void floyd_steinberg(const wire_picture& picture, std::vector<std::uint8_t>* rows) {
    const auto w = static_cast<std::size_t>(picture.width);
    const auto h = static_cast<std::size_t>(picture.height);
    const std::size_t n = (w + 7) / 8;
    rows->assign(n * h, 0);
    dither_state dither;
    dither_start(&dither, picture.width, dither_method::floyd_steinberg, DITHER_THRESHOLD_DEFAULT, false);
    std::vector<std::uint8_t> pixels(w);
    for (std::size_t y = 0; y < h; ++y) {
        dither_row(&dither, picture.grey.subspan(y * w, w), pixels);
        packer_pack_row(pixels, std::span(*rows).subspan(y * n, n));
    }
}

// From a search at `step` whose quality came out `above` the target (in
// hundredths of a dB; below it when negative), the step expected to land
// AIM below it.
std::int32_t step_towards(std::int32_t step, std::int32_t above) {
    const std::int32_t move = (above + AIM) * STEPS_PER_DB;
    return move < 0 ? std::max(step - (-move + 99) / 100, WIRE_LAMBDA_STEP_LEAST)
                    : std::max(std::min(step + std::min(move / 100, MOST_RISE), MOST_STEP), step);
}

} // namespace

std::int32_t tone_quality(const wire_picture& picture, std::span<const std::uint8_t> rows,
                          std::span<const std::uint8_t> left_out) {
    const std::int32_t w = picture.width;
    const std::int32_t h = picture.height;
    const std::int32_t columns = (w + COLUMN_STEP - 1) / COLUMN_STEP;
    if (columns == 0 || h == 0) {
        return 0;
    }
    const auto n = static_cast<std::size_t>((w + 7) / 8);
    constexpr std::int32_t RING = 2 * REACH + 1;
    // The last RING rows blurred across, at the columns taken. Every sum
    // fits 32 bits: the error is at most WHITE either way, the taps sum to
    // 4096.
    std::vector<std::int32_t> across(static_cast<std::size_t>(RING * columns));
    // A row's error, REACH zeros on each side.
    std::vector<std::int32_t> error(static_cast<std::size_t>(w + 2 * REACH), 0);
    // A row blurred down, at the columns taken.
    std::vector<std::int32_t> down(static_cast<std::size_t>(columns));
    std::uint64_t sum = 0;
    std::uint64_t count = 0;
    for (std::int32_t y = 0; y < h + REACH; ++y) {
        if (y < h) {
            const std::uint8_t* row = rows.data() + static_cast<std::size_t>(y) * n;
            const std::uint16_t* grey = picture.grey.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
            std::int32_t* e = error.data() + REACH;
            // The light of each dot (white WHITE) less the grey.
            for (std::int32_t x = 0; x < w; ++x) {
                e[x] = 65535 - grey[x];
            }
            for (std::size_t j = 0; j < n; ++j) {
                for (std::uint32_t bits = row[j]; bits != 0; bits &= bits - 1) {
                    e[static_cast<std::ptrdiff_t>(j * 8) + 7 - std::countr_zero(bits)] -= 65535;
                }
            }
            if (!left_out.empty()) {
                const std::uint8_t* out = left_out.data() + static_cast<std::size_t>(y) * n;
                for (std::size_t j = 0; j < n; ++j) {
                    for (std::uint32_t bits = out[j]; bits != 0; bits &= bits - 1) {
                        e[static_cast<std::ptrdiff_t>(j * 8) + 7 - std::countr_zero(bits)] = 0;
                    }
                }
            }
            std::int32_t* out = across.data() + static_cast<std::size_t>(y % RING * columns);
            for (std::int32_t c = 0; c < columns; ++c) {
                const std::int32_t* at = e + c * COLUMN_STEP;
                std::int32_t blurred = GAUSS_2[0] * at[0];
                for (std::int32_t d = 1; d <= REACH; ++d) {
                    blurred += GAUSS_2[static_cast<std::size_t>(d)] * (at[-d] + at[d]);
                }
                out[c] = blurred >> GAUSS_SHIFT;
            }
        }
        const std::int32_t centre = y - REACH;
        if (centre < 0 || centre % ROW_STEP != 0) {
            continue;
        }
        std::fill(down.begin(), down.end(), 0);
        for (std::int32_t yy = std::max(centre - REACH, 0); yy <= std::min(centre + REACH, h - 1); ++yy) {
            const std::int32_t tap = GAUSS_2[static_cast<std::size_t>(yy < centre ? centre - yy : yy - centre)];
            const std::int32_t* in = across.data() + static_cast<std::size_t>(yy % RING * columns);
            for (std::size_t c = 0; c < down.size(); ++c) {
                down[c] += tap * in[c];
            }
        }
        const std::uint8_t* out =
            left_out.empty() ? nullptr : left_out.data() + static_cast<std::size_t>(centre) * n;
        for (std::size_t c = 0; c < down.size(); ++c) {
            const std::size_t x = c * COLUMN_STEP;
            if (out != nullptr && (out[x / 8] & (0x80 >> (x % 8))) != 0) {
                continue;
            }
            const std::int64_t value = down[c] >> GAUSS_SHIFT;
            sum += static_cast<std::uint64_t>(value * value);
            ++count;
        }
    }
    if (count == 0) {
        return 0;
    }
    // 10 log10(count WHITE^2 / sum) in hundredths: log2 in 256ths times
    // 1000 log10(2) / 256.
    const std::int64_t ratio_log2 = log2_256(count * WHITE * WHITE) - log2_256(std::max<std::uint64_t>(sum, 1));
    return static_cast<std::int32_t>(ratio_log2 * 30103 / 25600);
}

void tone_plan_make(const wire_picture& picture, std::int32_t slack, tone_plan* plan) {
    const auto w = static_cast<std::size_t>(picture.width);
    const auto h = static_cast<std::size_t>(picture.height);
    const std::size_t n = (w + 7) / 8;
    std::vector<std::uint8_t> fs;
    floyd_steinberg(picture, &fs);
    plan->fs_quality = tone_quality(picture, fs, picture.set);
    plan->target = plan->fs_quality - slack;
    plan->step = step_towards(WIRE_LAMBDA_STEP_DEFAULT, TYPICAL - plan->target);

    // The shadows: the 8 x 8 blocks (a byte of each of 8 rows) whose every
    // pixel is below the screen's first level.
    plan->set.clear();
    plan->dots.clear();
    plan->shadow_pixels = 0;
    for (std::size_t top = 0; top < h; top += BAYER_SIDE) {
        const std::size_t bottom = std::min(top + BAYER_SIDE, h);
        for (std::size_t j = 0; j < n; ++j) {
            // Most blocks of a picture show a brighter pixel at once.
            bool dark = true;
            for (std::size_t y = top; y < bottom && dark; ++y) {
                const std::uint16_t* grey = picture.grey.data() + y * w;
                for (std::size_t x = j * 8; x < std::min(j * 8 + 8, w) && dark; ++x) {
                    dark = grey[x] < SHADOW;
                }
            }
            if (!dark) {
                continue;
            }
            if (plan->set.empty()) {
                plan->set.assign(n * h, 0);
                plan->dots.assign(n * h, 0);
            }
            const std::size_t rest = w - j * 8;
            const auto bits = static_cast<std::uint8_t>(rest >= 8 ? 0xFF : 0xFF << (8 - rest));
            for (std::size_t y = top; y < bottom; ++y) {
                plan->set[y * n + j] = bits;
                plan->dots[y * n + j] = fs[y * n + j];
            }
            plan->shadow_pixels += static_cast<std::int64_t>((bottom - top) * std::min<std::size_t>(rest, 8));
        }
    }
    // What was decided before stays as it was.
    if (!picture.set.empty()) {
        if (plan->set.empty()) {
            plan->set.assign(picture.set.begin(), picture.set.end());
            plan->dots.assign(picture.dots.begin(), picture.dots.end());
        } else {
            for (std::size_t i = 0; i < plan->set.size(); ++i) {
                plan->dots[i] = static_cast<std::uint8_t>((plan->dots[i] & ~picture.set[i]) | picture.dots[i]);
                plan->set[i] = static_cast<std::uint8_t>(plan->set[i] | picture.set[i]);
            }
        }
    }
}

std::int32_t tone_step_again(const tone_plan& plan, std::int32_t step, std::int32_t quality) {
    const std::int32_t above = quality - plan.target;
    return above < -TOLERANCE || above > RICH ? step_towards(step, above) : step;
}
