// SPDX-License-Identifier: MIT
// graster's command line as a function of the library, so that a test can
// run the whole program in its own process: every module it uses starts
// afresh with each run (the output, the line, the stop signals' handlers,
// put back at the end). main() in graster.cpp is this and no more.
#pragma once

// The program's exit status.
int graster_main(int argc, char** argv);
