// SPDX-License-Identifier: MIT
// graster-decode: reads a raster stream, checks it to its last byte, and
// writes the picture the terminal would draw as a raw PBM (P4), or with
// --info the stream's figures instead.
#pragma once

#include <string_view>

constexpr std::string_view DECODE_SYNOPSIS = "[--info] [streamfile]";

// The program: returns the exit status (0 done, 1 unreadable or malformed
// stream or failed output, 2 bad usage).
int graster_decode_main(int argc, char** argv);
