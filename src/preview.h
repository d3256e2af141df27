// SPDX-License-Identifier: MIT
// graster --preview: the stream graster would send, made in memory, decoded
// as the terminal would draw it (stream/stream_preview.h) and drawn on the
// terminal graster runs on through libchafa, sending nothing. libchafa is
// loaded only when a preview is asked for, so that a plain conversion
// starts as fast as it did without it.
#pragma once

#include <cstdint>
#include <string>

#include "run.h"

// How the picture is drawn: as libchafa guesses the terminal from its
// environment, or in the mode given.
enum class preview_mode { guess, sixel, kitty, iterm, symbols };

// Whether a preview can be drawn here, before the picture is read: false
// with one line in `*why` for a graster built without libchafa (and on
// Windows), a standard output that is no terminal, or a libchafa that
// cannot be loaded.
bool preview_ready(std::string* why);

// Converts the picture into its stream, decodes it and draws it on standard
// output, fitted to the window; nothing is sent. Returns the exit status: 0
// done, 1 bad input or failed output, 128 + the signal when stopped by one.
// `context` is the program's (run_watch()), without a sink.
int show_preview(const picture_to_convert& picture, preview_mode mode, std::int32_t baud, const run_context& context);
