// SPDX-License-Identifier: MIT
// The default's care for the tone the look leaves (all of a photograph, a
// gradient or painted art; the photograph beside a caption; the shading of
// a screen), around the wire search, measured on that tone alone:
//
//  - its own quality target: one lambda for every picture overspends on
//    some (a portrait, drawn art) and underspends on others (a smooth
//    gradient, fine texture). Floyd-Steinberg's dots of the picture are made
//    (a few instructions a pixel) and their error blurred at sigma 2 is the
//    quality to land just under. The search's quality varies much less from
//    picture to picture than Floyd-Steinberg's, so the first lambda is
//    taken from the target alone; the search is measured the same way, and
//    one that lands more than 0.45 dB below the target, or more than 1 dB
//    above, is made once more at the lambda expected to land 0.3 dB below.
//    (A search of a few bands of the picture foretold the lambda no
//    better: measured on photographs, drawn art, gradients and texture
//    fitted to 1056 wide.)
//  - its deep shadows: the 8 x 8 screen the search starts from has no dot
//    below 1/128 of white (about sRGB 23 of 255), and the blurred error
//    alone never pays for the first sparse dots there, so an area darker
//    than that comes out solid black. Its 8 x 8 blocks are decided before
//    the search as Floyd-Steinberg dots them, and stay.
//
// Integer arithmetic only: every machine chooses the same lambda.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "halftone/wire_dither.h"

struct tone_plan {
    // The deep shadows decided, with what the picture had decided already
    // (as wire_picture's `set` and `dots`; both empty when neither has
    // any).
    std::vector<std::uint8_t> set;
    std::vector<std::uint8_t> dots;
    std::int64_t shadow_pixels = 0;
    // Floyd-Steinberg's quality at sigma 2 (tone_quality) of what the
    // picture left undecided; the target, that less the slack; and the
    // step to search at first.
    std::int32_t fs_quality = 0;
    std::int32_t target = 0;
    std::int32_t step = WIRE_LAMBDA_STEP_DEFAULT;
};

// Floyd-Steinberg's quality and the shadows of `picture`, its own decided
// pixels (`set`, `dots`) kept in the plan's as they are and left out of
// the quality; the target `slack` (hundredths of a dB) below it.
void tone_plan_make(const wire_picture& picture, std::int32_t slack, tone_plan* plan);

// The quality of packed rows (as wire_rows holds them) against the
// picture's grey, both blurred by a Gaussian of sigma 2: the PSNR in
// hundredths of a dB, white 1 (taken on every third row and every fifth
// column: the blurred error changes little from one pixel to the next).
// The pixels set in `left_out` (packed as the rows) count as drawn
// exactly: what the look decided is not tone to be measured.
std::int32_t tone_quality(const wire_picture& picture, std::span<const std::uint8_t> rows,
                          std::span<const std::uint8_t> left_out = {});

// After a search at `step` whose quality came out `quality`: the step to
// search again at, or `step` itself when the quality is close enough to
// the target (or no step can move it further that way).
std::int32_t tone_step_again(const tone_plan& plan, std::int32_t step, std::int32_t quality);
