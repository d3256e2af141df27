// SPDX-License-Identifier: MIT
// The outer layer that graster and graster-decode share: the program's name,
// binary standard streams, the command line (getopt_long conventions:
// "--opt=value" and "--opt value", short flags combined as in "-ch",
// options anywhere before "--", "-" alone naming standard input, at most
// one operand), --help and --version, messages, and the last flush of the
// output with its report. Every usage error, answer to --help or --version
// and write failure is reported here, once; the programs' mains return the
// status this layer gives them.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "line/byte_sink.h"

constexpr int PROGRAM_EXIT_FAILURE = 1; // unreadable or bad input, failed output
constexpr int PROGRAM_EXIT_USAGE = 2;   // a bad command line

enum class option_value { none, required, optional };

// An option a program takes besides -h/--help and --version.
struct program_option {
    const char* name; // the long name, without "--"
    char short_name;  // 0 when there is none
    option_value value;
};

// Takes one option as it appears on the command line: its index in the
// program's options and its value (null when none was given). Returns false
// with a one-line reason in `*error` for a value it cannot take, which is a
// usage error.
using option_handler = bool (*)(std::size_t index, const char* value, void* context, std::string* error);

struct program_description {
    std::string_view name;     // as --version shows it, and in messages when argv[0] names nothing
    std::string_view synopsis; // as the usage report shows it
    std::string_view help;     // what --help shows after the usage line
    std::span<const program_option> options;
    option_handler handle_option;
    const char* too_many_operands; // the message when more than one operand is given
    // The message when no operand is given and standard input is a
    // terminal: nobody types a picture, so waiting there helps no one.
    const char* nothing_named;
    // Whether `word`, given as the next word after the option `index`
    // whose value is optional, would be a value of it: the user meant
    // --name=word, which the usage error then suggests. Null: never.
    bool (*takes_as_value)(std::size_t index, const char* word);
    // When the options read ask for no input at all, the usage error for
    // an operand given (and standard input is not looked at); null when
    // they do, or always.
    const char* (*no_input)(const void* context);
};

// Puts the standard streams in binary mode, takes the program's name and
// reads the command line, handing every option to the program's handler.
// Returns true with the operand in `*input` ("-" when there is none:
// standard input) when the program is to run. Otherwise it has answered
// --help or --version (which wins wherever it stands), or reported a bad
// command line with the usage report, and returns false with the exit
// status in `*status`.
bool program_start(int argc, char** argv, const program_description& program, void* context, const char** input,
                   int* status);

// The program's name as messages show it: argv[0] without its folder (and
// ".exe"), or the description's name when argv[0] names nothing.
const char* program_name();

// "name: subject: message" on standard error, as one line (no subject when
// null).
void program_report(const char* subject, const char* message);

// Points the output module at standard output, unbuffered by stdio, and
// returns its sink.
byte_sink* program_open_output();

// Flushes the output module. On a failed write, at any time during the run,
// reports it on standard error and returns false.
bool program_finish_output();
