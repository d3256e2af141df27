// SPDX-License-Identifier: MIT
// dither_quality PICTURE DITHERED.pbm [WIDTH]: how close a dithered picture
// comes to the light of the picture it was made from, as the eye sees it
// from three distances.
//
//   graster --fit=1056 --dither=ordered photo.jpg | graster-decode > dithered.pbm
//   build/bench/bench/dither_quality photo.jpg dithered.pbm 1056
//
// The reference is the picture's luminance in linear light, decoded at full
// size (a colour JPEG in colour, without DCT scaling) and fitted to WIDTH
// (default 1056) by graster's own area averaging: the light that the dots
// should give off. Both are blurred by a Gaussian of sigma 1, 2 and 3 pixels
// and compared: the PSNR of each, in dB, peak 1 (white), over the picture's
// own width (the raster's pad columns left out). Prints
//
//   WIDTH HEIGHT PSNR_1 PSNR_2 PSNR_3
//
// A single blur of sigma 1 rewards leaving out the few dots a dark area
// needs; the wider ones stand for the picture seen from further away.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "halftone/fit.h"
#include "halftone/luminance.h"
#include "picture/picture.h"
#include "portable_map/pbm.h"

namespace {

struct grey_picture {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<double> light; // 0 black .. 1 white, row by row
};

[[noreturn]] void fail(const char* name, const std::string& why) {
    std::fprintf(stderr, "dither_quality: %s: %s\n", name, why.c_str());
    std::exit(1);
}

input_file* open_or_fail(const char* name) {
    int err = 0;
    input_file* file = input_open_file(name, &err);
    if (file == nullptr) {
        fail(name, std::strerror(err));
    }
    return file;
}

// The picture's light, fitted into `box_width` as graster fits it.
grey_picture fitted_light(const char* name, std::int32_t box_width) {
    input_file* file = open_or_fail(name);
    const picture_options options;
    picture_reader* reader = nullptr;
    picture_info info;
    std::string error;
    if (!picture_open(file, picture_sniff(file), options, &reader, &info, &error)) {
        fail(name, error);
    }
    luminance_table table;
    luminance_start(&table, picture_samples(info), background_colour::white);
    grey_picture out;
    fit_size(info.width, info.height, box_width, 0, &out.width, &out.height);
    const bool fitting = out.width != info.width || out.height != info.height;
    fit_state fit;
    if (fitting) {
        fit_start(&fit, info.width, info.height, out.width, out.height);
    }
    std::vector<std::uint16_t> samples(static_cast<std::size_t>(info.width) * static_cast<std::size_t>(info.channels));
    std::vector<std::uint16_t> linear(static_cast<std::size_t>(info.width));
    std::vector<std::uint16_t> fitted(static_cast<std::size_t>(out.width));
    for (std::int32_t y = 0; y < info.height; ++y) {
        if (!picture_read_row(reader, samples, &error)) {
            fail(name, error);
        }
        luminance_row(table, samples, linear);
        const std::vector<std::uint16_t>* row = &linear;
        if (fitting) {
            if (!fit_push_row(&fit, linear)) {
                continue;
            }
            fit_take_row(&fit, fitted);
            row = &fitted;
        }
        for (const std::uint16_t v : *row) {
            out.light.push_back(v / 65535.0);
        }
    }
    picture_close(reader);
    input_close(file);
    return out;
}

// A PBM's pixels as light: black 0, white 1.
grey_picture pbm_light(const char* name) {
    input_file* file = open_or_fail(name);
    grey_picture out;
    int format = 0;
    if (!pbm_read_header(file, &out.width, &out.height, &format)) {
        fail(name, input_last_error(file));
    }
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(out.width));
    for (std::int32_t y = 0; y < out.height; ++y) {
        if (!pbm_read_row(file, pixels, out.width, format)) {
            fail(name, input_last_error(file));
        }
        for (const std::uint8_t p : pixels) {
            out.light.push_back(p != 0 ? 0.0 : 1.0);
        }
    }
    input_close(file);
    return out;
}

// The top left width x height of a picture.
grey_picture cropped(const grey_picture& in, std::int32_t width, std::int32_t height) {
    grey_picture out;
    out.width = width;
    out.height = height;
    for (std::int32_t y = 0; y < height; ++y) {
        const auto start = in.light.begin() + static_cast<std::ptrdiff_t>(y) * in.width;
        out.light.insert(out.light.end(), start, start + width);
    }
    return out;
}

// Gaussian blur of sigma `s` (radius 4 s, weights summing to 1), across and
// then down, the edge pixels repeated beyond the picture.
grey_picture blurred(const grey_picture& in, double s) {
    const auto radius = static_cast<std::int32_t>(std::ceil(4 * s));
    std::vector<double> kernel;
    double sum = 0;
    for (std::int32_t i = -radius; i <= radius; ++i) {
        kernel.push_back(std::exp(-0.5 * i * i / (s * s)));
        sum += kernel.back();
    }
    for (double& k : kernel) {
        k /= sum;
    }
    const auto at = [](const grey_picture& p, std::int32_t x, std::int32_t y) {
        x = std::clamp(x, 0, p.width - 1);
        y = std::clamp(y, 0, p.height - 1);
        return p.light[static_cast<std::size_t>(y) * static_cast<std::size_t>(p.width) + static_cast<std::size_t>(x)];
    };
    grey_picture across = in;
    for (std::int32_t y = 0; y < in.height; ++y) {
        for (std::int32_t x = 0; x < in.width; ++x) {
            double v = 0;
            for (std::int32_t i = -radius; i <= radius; ++i) {
                v += kernel[static_cast<std::size_t>(i + radius)] * at(in, x + i, y);
            }
            across
                .light[static_cast<std::size_t>(y) * static_cast<std::size_t>(in.width) + static_cast<std::size_t>(x)] =
                v;
        }
    }
    grey_picture out = in;
    for (std::int32_t y = 0; y < in.height; ++y) {
        for (std::int32_t x = 0; x < in.width; ++x) {
            double v = 0;
            for (std::int32_t i = -radius; i <= radius; ++i) {
                v += kernel[static_cast<std::size_t>(i + radius)] * at(across, x, y + i);
            }
            out.light[static_cast<std::size_t>(y) * static_cast<std::size_t>(in.width) + static_cast<std::size_t>(x)] =
                v;
        }
    }
    return out;
}

double psnr(const grey_picture& a, const grey_picture& b) {
    double squares = 0;
    for (std::size_t i = 0; i < a.light.size(); ++i) {
        const double d = a.light[i] - b.light[i];
        squares += d * d;
    }
    const double mean = squares / static_cast<double>(a.light.size());
    return mean > 0 ? -10 * std::log10(mean) : 99.0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fputs("usage: dither_quality PICTURE DITHERED.pbm [WIDTH]\n", stderr);
        return 2;
    }
    const std::int32_t box_width = argc == 4 ? static_cast<std::int32_t>(std::atoi(argv[3])) : 1056;
    if (box_width < 1) {
        std::fputs("dither_quality: WIDTH is a number of pixels, 1 or more\n", stderr);
        return 2;
    }
    const grey_picture reference = fitted_light(argv[1], box_width);
    grey_picture dots = pbm_light(argv[2]);
    // The raster is as wide as whole bytes: its pad columns are no part of
    // the picture.
    if (dots.width < reference.width || dots.width >= reference.width + 8 || dots.height != reference.height) {
        fail(argv[2], "is " + std::to_string(dots.width) + " x " + std::to_string(dots.height) +
                          ", the picture fits to " + std::to_string(reference.width) + " x " +
                          std::to_string(reference.height));
    }
    dots = cropped(dots, reference.width, reference.height);
    std::printf("%d %d", reference.width, reference.height);
    for (const double sigma : {1.0, 2.0, 3.0}) {
        std::printf(" %.2f", psnr(blurred(reference, sigma), blurred(dots, sigma)));
    }
    std::printf("\n");
    return 0;
}
