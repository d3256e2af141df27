// SPDX-License-Identifier: MIT
// pipeline_run METHOD [fit|separate]: the picture pipeline alone over a grey
// picture held in memory, for counting its instructions a pixel under
// callgrind:
//
//   valgrind --tool=callgrind '--toggle-collect=*pipeline_run_picture*' build/bench/bench/pipeline_run fs
//
// counts only the pipeline (the picture is made before it starts). Without
// fit the picture is 1056x1000 8-bit grey, the terminal's width, as a PGM
// page delivers it, and goes through dither_grey_row (lookup and dither in
// one pass), or luminance_row then dither_row with "separate"; with fit it
// is a 4000x3000 photo's size going down to 1056x792 (luminance_row,
// fit_push_row, fit_take_row, dither_row). METHOD is fs, atkinson, ordered
// or threshold.
#include <cstdio>
#include <string_view>
#include <vector>

#include "halftone/dither.h"
#include "halftone/fit.h"
#include "halftone/luminance.h"
#include "pictures.h"

namespace {

constexpr std::int32_t PAGE_WIDTH = 1056;
constexpr std::int32_t PAGE_HEIGHT = 1000;
constexpr std::int32_t PHOTO_WIDTH = 4000;
constexpr std::int32_t PHOTO_HEIGHT = 3000;
constexpr std::int32_t DISTINCT_ROWS = 64; // a photo's rows are cycled from these, to keep the making cheap

struct picture_rows {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::vector<std::uint16_t>> rows;
};

// Returns a checksum of the pixels so that nothing is left out.
[[gnu::noinline]] std::uint32_t pipeline_run_picture(const picture_rows& picture, std::int32_t out_w,
                                                     std::int32_t out_h, dither_method method, bool separate) {
    luminance_table table;
    luminance_start(&table, {1, 255, transfer_curve::srgb, 0}, background_colour::white);
    const bool fitting = out_w != picture.width || out_h != picture.height;
    fit_state fit;
    if (fitting) {
        fit_start(&fit, picture.width, picture.height, out_w, out_h);
    }
    dither_state dither;
    dither_start(&dither, out_w, method, DITHER_THRESHOLD_DEFAULT, false);
    std::vector<std::uint16_t> linear(static_cast<std::size_t>(picture.width));
    std::vector<std::uint16_t> fitted(static_cast<std::size_t>(out_w));
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(out_w));
    std::uint32_t sum = 0;
    for (std::int32_t r = 0; r < picture.height; ++r) {
        const std::vector<std::uint16_t>& samples = picture.rows[static_cast<std::size_t>(r) % picture.rows.size()];
        if (!fitting && !separate) {
            dither_grey_row(&dither, samples, table.linear, pixels);
            sum += pixels[static_cast<std::size_t>(r) % pixels.size()];
            continue;
        }
        luminance_row(table, samples, linear);
        if (!fitting) {
            dither_row(&dither, linear, pixels);
        } else if (fit_push_row(&fit, linear)) {
            fit_take_row(&fit, fitted);
            dither_row(&dither, fitted, pixels);
        } else {
            continue;
        }
        sum += pixels[static_cast<std::size_t>(r) % pixels.size()];
    }
    return sum;
}

bool method_from_name(std::string_view name, dither_method* method) {
    constexpr struct {
        std::string_view name;
        dither_method method;
    } METHODS[] = {{"fs", dither_method::floyd_steinberg},
                   {"atkinson", dither_method::atkinson},
                   {"ordered", dither_method::ordered},
                   {"threshold", dither_method::threshold}};
    for (const auto& m : METHODS) {
        if (m.name == name) {
            *method = m.method;
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    dither_method method{};
    const bool fit = argc == 3 && std::string_view(argv[2]) == "fit";
    const bool separate = argc == 3 && std::string_view(argv[2]) == "separate";
    if ((argc != 2 && !fit && !separate) || !method_from_name(argv[1], &method)) {
        std::fputs("usage: pipeline_run fs|atkinson|ordered|threshold [fit|separate]\n", stderr);
        return 2;
    }
    picture_rows picture;
    picture.width = fit ? PHOTO_WIDTH : PAGE_WIDTH;
    picture.height = fit ? PHOTO_HEIGHT : PAGE_HEIGHT;
    const std::int32_t made = fit ? DISTINCT_ROWS : PAGE_HEIGHT;
    for (std::int32_t r = 0; r < made; ++r) {
        picture.rows.emplace_back(static_cast<std::size_t>(picture.width));
        picture_grey_row(r, picture.rows.back());
    }
    std::int32_t out_w = 0;
    std::int32_t out_h = 0;
    fit_size(picture.width, picture.height, PAGE_WIDTH, 0, &out_w, &out_h);
    const std::uint32_t sum = pipeline_run_picture(picture, out_w, out_h, method, separate);
    std::printf("%dx%d -> %dx%d, checksum %u\n", picture.width, picture.height, out_w, out_h, sum);
    return 0;
}
