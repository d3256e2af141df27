// SPDX-License-Identifier: MIT
// What graster does whenever it looks up from its work: at the row loop's
// flag, and wherever it waits (a stalled input, a held line, a drain). It
// takes the flag of interrupt.h, tells of a first stop at once, and rewrites
// the progress line, showing what holds the transfer up: an output that
// takes no bytes, or an input that brings none. While the input
// stalls, what the writer holds goes out (unless the output is a file,
// which has nobody watching it fill).
//
// Module state: one run per program.
#pragma once

#include <cstdint>

struct attention_settings {
    const char* program = nullptr; // the name messages start with
    bool tell_stop = false;        // print the first stop's notice (standard error is a terminal)
    bool send_on_stall = false;    // hand over what is held when the input stalls
};

// Starts looking up for a run sending a stream.
void attention_start(const attention_settings& settings);

// Stops: later looks only take the flag.
void attention_end();

// The rows the row loop has sent, for the looks of the waits: set by the
// row loop as it goes (one store a row).
extern std::int32_t attention_rows;

// The row loop's look: true once a stop signal was caught.
bool attention_take();

// The look of a wait (the run context's while_waiting, for output.h and
// serial_line.h).
void attention_while_waiting();

// The look of a stalled read (the run context's input_waits, input.h's
// wait hooks): false once a stop was caught, so that the read gives up.
bool attention_input_waits();

// Told before and after each read of the input (the run context's
// input_blocks):
// a read that waits a second or more shows "waiting for the picture", and
// its time is left out of the pace. Tells interrupt.h too.
void attention_input_blocks(bool blocking);
