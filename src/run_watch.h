// SPDX-License-Identifier: MIT
// graster's side of a conversion run, shared by sending (send.h) and
// counting (info.h): the run context it hands down (the stop signals of
// line/interrupt.h and the looks of line/attention.h before the rows, in the
// output's and the line's waits and in the picture's stalled reads; the
// progress line's notes while a held picture's dots are chosen), and the
// words for a budget no stream meets, which name the program's options.
#pragma once

#include <cstdint>
#include <string>

#include "run.h"

// The run context of this program, without a sink (whoever sends or counts
// the stream sets it): stopped by a stop signal, its waits and its choice
// of dots told on the progress line when there is one.
run_context run_watch();

// conversion_prepare under `context` (run_watch()'s). False with one line
// in `*error` when the picture fails or no stream fits the budget: the
// smallest there is, and its time at `baud`, or for a dither named on the
// command line what the default would make instead.
bool run_watch_prepare(const picture_to_convert& picture, const run_context& context, std::int32_t baud,
                       std::string* error);
