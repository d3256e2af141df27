// SPDX-License-Identifier: MIT
// graster-decode's command line as a function of the library, so that a
// test can run the whole program in its own process. main() in
// graster_decode.cpp is this and no more.
#pragma once

// The program's exit status.
int graster_decode_main(int argc, char** argv);
