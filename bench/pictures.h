// SPDX-License-Identifier: MIT
// Pictures for the benchmarks, made row by row so that a strip of a million
// rows costs no more memory than a page. The same seed always gives the same
// picture.
//
//  - dithered: a smooth shaded scene under error diffusion, the hardest
//    ordinary input: almost no two neighbouring bytes or rows agree.
//  - text: a page of body text (margins, words, paragraphs), the common
//    input: sparse rows, stems that repeat from row to row, blank leading.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

enum class picture_kind { dithered, text };

struct picture_maker {
    picture_kind kind = picture_kind::text;
    std::int32_t width = 0;
    std::int32_t row = 0;
    std::vector<float> error_this;
    std::vector<float> error_next;
};

// Returns false for a name other than "dithered" or "text".
bool picture_kind_from_name(std::string_view name, picture_kind* kind);

picture_maker picture_start(picture_kind kind, std::int32_t width);

// The next row, packed eight pixels to a byte, first pixel in the high bit,
// pad bits clear; `packed` holds (width + 7) / 8 bytes.
void picture_next_row(picture_maker* maker, std::span<std::uint8_t> packed);

// A grey scene of 8-bit samples (0 black .. 255 white), row `row` of it: a
// diagonal gradient under noise of about a tenth of the range, as in a
// photo's smooth parts, so that every dither decision varies.
void picture_grey_row(std::int32_t row, std::span<std::uint16_t> samples);
