// SPDX-License-Identifier: MIT
// Sending a picture whose header has been read: where the stream goes (-o,
// or standard output), the serial line's set-up and restoration, the
// progress line, a clean stop on a signal, and the one report at the end.
// Also the figures of a conversion without sending (--info). The command
// line only fills send_options.
#pragma once

#include <cstdint>
#include <span>

#include "line/progress.h"
#include "line/serial_line.h"
#include "picture/pixel_rows.h"
#include "portable_map/pbm.h"

struct send_options {
    const char* output = nullptr; // -o PATH; null or "-" for standard output
    line_settings line;
    progress_choice progress = progress_choice::automatic;
};

// A picture whose header has been read, as convert_picture (run.h) takes
// it: its rows from `rows` when not null, else the PBM picture on `file`.
struct picture_to_send {
    pm_file* file;
    pixel_rows* rows;
    std::int32_t width;
    std::int32_t height;
    int format;
    std::span<std::uint8_t> pixel_row;
};

// The speed --info assumes when none is given.
constexpr std::int32_t INFO_DEFAULT_BAUD = 9600;

// The last-resort step of a second stop signal (interrupt.h): the line
// restored and a new output file removed, as far as a handler can.
void send_last_resort();

// Converts the picture and sends the stream as `options` say. Returns the
// exit status: 0 done, 1 bad input or failed output, 128 + the signal when
// stopped by one (after "interrupted after row N of M").
int send_picture(const picture_to_send& picture, const send_options& options);

// Converts the picture into a count of its bytes, sending nothing, and
// prints its figures on standard output, one "name: value" a line, with the
// time the stream takes on an 8N1 line at `baud`. Returns the exit status.
int show_picture_info(const picture_to_send& picture, std::int32_t baud);
