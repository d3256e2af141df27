// SPDX-License-Identifier: MIT
// graster --info: the figures of a picture's stream, made by the conversion
// run into a count of bytes, with nothing sent.
#pragma once

#include <cstdint>

#include "run.h"

// Converts the picture into a count of its bytes, sending nothing, and
// prints its figures on standard output, one "name: value" a line, with the
// time the stream takes on an 8N1 line at `baud`, and first the page or
// frame converted (`page`, --page's) of how many the picture has. Returns
// the exit status: 0 done, 1 bad input or failed output. A picture held
// whole (the wire dither, a budget) has its dots chosen first, as for
// sending, and its dither is shown (and lambda, where it applies). The run
// waits and stops through `context` (run_watch.h); its sink is info's own.
int show_picture_info(const picture_to_convert& picture, std::int32_t page, std::int32_t baud,
                      const run_context& context);
