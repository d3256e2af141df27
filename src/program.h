// SPDX-License-Identifier: MIT
// The outer layer that graster and graster-decode share: the command line
// (options anywhere before "--", "-" alone naming standard input, at most
// one operand), --help and --version, and the last flush of the output with
// its report. Only this layer and the programs' run functions print.
#pragma once

#include <span>
#include <string_view>

// An option a program takes besides -h/--help and --version; `*given` is set
// to true when it appears.
struct program_option {
    std::string_view name;
    bool* given;
};

struct program_description {
    std::string_view name;     // as --version shows it
    std::string_view synopsis; // as the usage report shows it
    std::string_view help;     // what --help shows after the usage line
    std::span<const program_option> options;
    const char* too_many_operands; // the message when more than one operand is given
};

// Hands the arguments to pbm_init, then reads the command line. A bad one
// is reported, with the usage report, and ends the process with status 2.
// --help and --version are answered: then returns false with the exit
// status in `*status`. Otherwise returns true with the operand in `*input`
// ("-" when there is none: standard input).
bool program_start(int* argc, char** argv, const program_description& program, const char** input, int* status);

// Points the output module at standard output, unbuffered by stdio.
void program_open_output();

// Flushes the output module. On a failed write, at any time during the run,
// reports it on standard error and returns false.
bool program_finish_output();
