// SPDX-License-Identifier: MIT
// The one path by which raster bytes leave the program: a byte sink
// (byte_sink.h) with a fixed buffer in front of a stdio stream, standard
// output or -o's file. Every byte goes through it in order, so nothing can
// overtake anything.
// A stream with a descriptor is written through the descriptor, so that a
// write interrupted by a signal goes on from where it stopped.
//
// The first failed write is remembered and later writes are dropped, so a
// full disk or a vanished terminal is reported once, at the end, instead of
// being retried for every row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string_view>

#include "line/byte_sink.h"

// What the output does while it waits on its way out, as the program's run
// hands it down. Every member may be left null.
struct output_waits {
    // Called before every hand-over, so that a serial line can wait until
    // its own queue has room (see serial_line.h).
    void (*before_write)(void* context) = nullptr;
    // Called whenever a write was interrupted before all its bytes were
    // taken (a signal: a stop or a tick), before it goes on. The bytes
    // still go out: a stop ends the row, it does not cut the stream.
    void (*while_waiting)(void* context) = nullptr;
    void* context = nullptr;
};

// Starts writing to `stream`, with an empty buffer, no failure recorded, no
// bytes counted, the whole buffer to hold and `waits` for its waits.
// Returns the sink to write to (output_sink()).
byte_sink* output_open(std::FILE* stream, const output_waits& waits = {});

// The output's sink: what is written to it leaves through the output.
byte_sink* output_sink();

// Holds at most `bytes` (1 to the buffer's size) before handing them over.
// A serial line wants little held: what the buffer holds has still to cross
// the wire after a stop.
void output_set_hold_limit(std::size_t bytes);

// How long the current hand-over has been waiting for its sink (the line's
// queue or the write), in seconds; 0 when none is under way.
double output_waiting_seconds();

// Hands everything buffered to the sink and flushes it. Returns false if any
// write so far has failed.
bool output_flush();

// Hands over what is held without flushing the sink: for when the input
// stalls, so that what is ready goes out meanwhile.
void output_send_held();

// The bytes handed to the sink so far (those still held not counted).
std::uint64_t output_bytes_sent();

// Writes all of `text` to descriptor `fd` through the same loop as the
// stream, so that a tick or a stop in the middle loses nothing: for
// standard error's messages and progress line. False when a write fails.
bool output_write_text(int fd, std::string_view text);

// True once a write has failed; the system's error number is kept.
bool output_failed();
int output_error_number();
