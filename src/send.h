// SPDX-License-Identifier: MIT
// Sending a picture: where the stream goes (-o, or standard output), the
// serial line's set-up and restoration, the progress line, a clean stop on
// a signal, and the one report at the end, around the conversion run.
#pragma once

#include "line/progress.h"
#include "line/serial_line.h"
#include "run.h"

struct send_options {
    const char* output = nullptr; // -o PATH; null or "-" for standard output
    line_settings line;
    progress_choice progress = progress_choice::automatic;
    // The speed at which a message tells the stream's time (a budget that
    // no stream fits): the line's, or the one the command line assumes.
    std::int32_t time_baud = 0;
};

// The last-resort step of a second stop signal (interrupt.h): the line
// restored and a new output file removed, as far as a handler can.
void send_last_resort();

// Converts the picture and sends the stream as `options` say. Returns the
// exit status: 0 done, 1 bad input or failed output, 128 + the signal when
// stopped by one (after "interrupted after row N of M").
// The output, the line and the run wait through `context` (run_watch.h),
// the stream going to the output's sink.
int send_picture(const picture_to_convert& picture, const send_options& options, const run_context& context);

// Sends what ends a raster download cut at any point (--reset: NULs and the
// closing sequences, stream_format.h) where `options` say, the serial line
// set up as for a picture. Returns the exit status: 0 done, 1 failed output.
int send_reset(const send_options& options, const run_context& context);
