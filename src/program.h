// The outer layer that graster and graster-decode share: the command line
// (options anywhere before "--", "-" alone naming standard input, at most
// one operand), --help and --version, and the last flush of the output with
// its report. Only this layer and the programs' main functions print.
#pragma once

#include <span>
#include <string_view>

// An option a program takes besides -h/--help and --version; `*given` is set
// to true when it appears.
struct program_option {
    std::string_view name;
    bool* given;
};

struct program_command_line {
    const char* input = "-"; // the operand; "-" is standard input
    bool help = false;
    bool version = false;
};

// Reads argv[1] on. On a bad command line reports what is wrong, as one line
// on standard error (`too_many_operands` when more than one operand is
// given), and returns false; the caller then gives the usage report.
bool program_parse_command_line(int argc, char** argv, std::span<const program_option> options,
                                const char* too_many_operands, program_command_line* line);

// Prints "usage: <program> <synopsis>" and `help` on standard output.
// Returns the exit status: 0, or 1 when standard output cannot be written.
int program_help(std::string_view synopsis, std::string_view help);

// Prints "<name> <version>" on standard output. Returns the exit status.
int program_version(std::string_view name);

// Flushes the output module. On a failed write, at any time during the run,
// reports it on standard error and returns false.
bool program_finish_output();
