// SPDX-License-Identifier: MIT
#include "picture/pixel_rows.h"

#include <new>
#include <vector>

#include "picture/fit.h"

// Every picture a reader hands out can be fitted.
static_assert(PICTURE_MAX_WIDTH <= FIT_MAX_WIDTH);

// Everything one open picture needs between pixel_rows_open and pixel_rows_close: the reader, the
// tables and states built once at open, and buffers sized to one row, reused for every row.
struct pixel_rows {
    picture_reader* reader = nullptr;
    picture_info info;
    bool fitting = false;
    // Grey rows at full size are looked up and dithered in one pass.
    bool grey_in_one_pass = false;
    luminance_table luminance;
    fit_state fit;
    dither_state dither;
    std::vector<std::uint16_t> samples; // a row as read: width x channels
    std::vector<std::uint16_t> linear;  // the row in linear light
    std::vector<std::uint16_t> fitted;  // a fitted row, when fitting
    std::string error;
};

bool pixel_rows_open(pm_file* file, const picture_format* format, const pixel_rows_settings& settings,
                     pixel_rows** rows, std::int32_t* width, std::int32_t* height, std::string* error) {
    auto* opened = new (std::nothrow) pixel_rows;
    if (opened == nullptr) {
        *error = "out of memory";
        return false;
    }
    picture_options options;
    options.max_held_pixels = settings.max_held_pixels;
    options.page = settings.page;
    if (settings.fit) {
        options.fit_width = settings.fit_width;
        options.fit_height = settings.fit_height;
    }
    // On failure the reader is still null, which picture_close accepts, so pixel_rows_close frees
    // the half-built state.
    if (!picture_open(file, format, options, &opened->reader, &opened->info, error)) {
        pixel_rows_close(opened);
        return false;
    }
    const picture_info& info = opened->info;
    std::int32_t out_width = info.width;
    std::int32_t out_height = info.height;
    // A picture with a zero side keeps its size, so fitting stays false and fit_start is never
    // called for it.
    if (settings.fit && info.width > 0 && info.height > 0) {
        fit_size(info.width, info.height, settings.fit_width, settings.fit_height, &out_width, &out_height);
    }
    opened->fitting = out_width != info.width || out_height != info.height;
    // A single channel at full size lets dither_grey_row look each sample up in the luminance
    // table itself, skipping the linear buffer.
    opened->grey_in_one_pass = !opened->fitting && info.channels == 1;

    const auto in_width = static_cast<std::size_t>(info.width);
    opened->samples.resize(in_width * static_cast<std::size_t>(info.channels));
    opened->linear.resize(in_width);
    luminance_start(&opened->luminance, picture_samples(info), settings.background);
    if (opened->fitting) {
        opened->fitted.resize(static_cast<std::size_t>(out_width));
        fit_start(&opened->fit, info.width, info.height, out_width, out_height);
    }
    // The dither works on the rows handed out, so it gets the fitted width, not the picture's.
    dither_start(&opened->dither, out_width, settings.method, settings.threshold_percent, settings.invert);
    *rows = opened;
    *width = out_width;
    *height = out_height;
    return true;
}

// When fitting, fit_push_row reports false until it has gathered enough source rows for one output
// row, so the loop reads again. A read failure leaves its reason in rows->error.
bool pixel_rows_next(pixel_rows* rows, std::span<std::uint8_t> pixels) {
    for (;;) {
        if (!picture_read_row(rows->reader, rows->samples, &rows->error)) {
            return false;
        }
        if (rows->grey_in_one_pass) {
            dither_grey_row(&rows->dither, rows->samples, rows->luminance.linear, pixels);
            return true;
        }
        luminance_row(rows->luminance, rows->samples, rows->linear);
        if (!rows->fitting) {
            dither_row(&rows->dither, rows->linear, pixels);
            return true;
        }
        if (fit_push_row(&rows->fit, rows->linear)) {
            fit_take_row(&rows->fit, rows->fitted);
            dither_row(&rows->dither, rows->fitted, pixels);
            return true;
        }
    }
}

// Only picture_read_row fills this, so it stays empty until pixel_rows_next fails; failures in
// pixel_rows_open go to its own error argument.
const char* pixel_rows_error(const pixel_rows* rows) {
    return rows->error.c_str();
}

void pixel_rows_close(pixel_rows* rows) {
    if (rows != nullptr) {
        picture_close(rows->reader);
        delete rows;
    }
}
