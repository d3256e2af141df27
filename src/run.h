// SPDX-License-Identifier: MIT
// The conversion run: a single pass over the picture's
// rows that sends each row as its difference from the row above, writes a
// line record whenever that difference changes, and counts the rows where it
// repeats. The stream's layout is in stream_format.h.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "picture/pixel_rows.h"
#include "portable_map/pbm.h"
#include "send.h"
#include "stream/line_encoder.h"
#include "stream/stream_format.h"

enum class conversion_result { done, input_failed, output_failed, interrupted };

// How far a conversion got.
struct conversion_figures {
    std::int32_t rows = 0;    // rows taken from the picture and sent
    std::int64_t records = 0; // records that draw a line; the other rows repeat one
};

// Writes the whole stream for a picture whose header has been read (width at
// most MAX_WIDTH) through the output module. `pixel_row` holds at least
// `width` elements. The rows come from `rows` when it is given (any picture,
// made black and white), else from the PBM picture on `file` in `format`.
// When a row cannot be read, or a stop signal has been caught
// (line/interrupt.h, looked at before every row), the stream is still
// finished (pending count byte, closing sequences), so that the terminal
// leaves raster mode; the reason for a failed row is in pm_last_error(file),
// or pixel_rows_error(rows). A tick of the same flag rewrites the progress
// line (line/progress.h). Stops early once output fails. `figures`, when not
// null, gets how far it got.
conversion_result convert_picture(pm_file* file, std::int32_t width, std::int32_t height, int format,
                                  std::span<std::uint8_t> pixel_row, pixel_rows* rows = nullptr,
                                  conversion_figures* figures = nullptr);

struct conversion_options {
    // How a picture becomes black and white rows of at most MAX_WIDTH.
    pixel_rows_settings picture;
    // A PBM picture is black and white already and goes straight to the
    // stream, unless an option asks for a change.
    bool change_bilevel = false;
    // --dither was given: --threshold then sets the level only.
    bool dither_given = false;
    // Budgets for the stream (0: none): bytes, and milliseconds on the line
    // at the --speed given or INFO_DEFAULT_BAUD. The picture then goes
    // through the dither, black and white ones as they are.
    std::int64_t max_bytes = 0;
    std::int64_t max_milliseconds = 0;
    // Where the stream goes and how (send.h).
    send_options send;
    bool info = false; // --info: the figures, nothing sent
};

// Converts the picture named `input` ("-": standard input) and sends it as
// `options` say (send.h), or shows its figures. Reports a bad picture
// itself; returns the exit status (0 done, 1 unreadable or bad input, or
// failed output, 128 + the signal when stopped by one).
int run_conversion(const char* input, const conversion_options& options);
