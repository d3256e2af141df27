// SPDX-License-Identifier: MIT
// graster-decode's work: reads a raster stream, checks it to its last byte,
// and writes the picture the terminal would draw, or the stream's figures.
#pragma once

enum class decode_output {
    pbm,  // the picture as a raw PBM (P4)
    png,  // the picture as a 1-bit greyscale PNG
    info, // the stream's figures, one a line
};

// Reads the stream named `input` ("-": standard input). Reports a bad stream
// itself; returns the exit status (0 done, 1 unreadable or malformed stream,
// or failed output).
int run_decode(const char* input, decode_output output);
