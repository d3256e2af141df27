// SPDX-License-Identifier: MIT
// graster-decode's work: reads a raster stream, checks it to its last byte,
// and writes the picture the terminal would draw as a raw PBM (P4), or with
// `info` the stream's figures instead.
#pragma once

// Reads the stream named `input` ("-": standard input). Reports a bad stream
// itself; returns the exit status (0 done, 1 unreadable or malformed stream,
// or failed output).
int run_decode(const char* input, bool info);
