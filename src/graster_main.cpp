// SPDX-License-Identifier: MIT
// graster: the command line of the converter. The work is in run.cpp.
#include <cstddef>
#include <string>
#include <string_view>

#include "program.h"
#include "run.h"

namespace {

constexpr std::string_view HELP_TEXT =
    "Convert a black-and-white PBM picture into the compressed raster stream\n"
    "of a GraphOn graphics terminal, written on standard output.\n"
    "\n"
    "With no pbmfile, or when pbmfile is -, read standard input.\n"
    "\n"
    "  -c             compressed raster, the only form written (accepted for\n"
    "                 compatibility; changes nothing)\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "\n"
    "Pictures may be plain (P1) or raw (P4) PBM, at most 1056 pixels wide.\n"
    "Exit status: 0 done, 1 unreadable or bad input or failed output, 2 bad usage.\n";

// -c asks for the compressed raster, the only form graster writes: it is
// accepted and changes nothing.
constexpr program_option OPTIONS[] = {
    {"compressed", 'c', option_value::none},
};

bool take_option(std::size_t, const char*, void*, std::string*) {
    return true;
}

constexpr program_description GRASTER = {"graster",   "[-c] [pbmfile]",
                                         HELP_TEXT,   OPTIONS,
                                         take_option, "more than one picture named; graster converts one at a time"};

} // namespace

int main(int argc, char** argv) {
    const char* input = nullptr;
    int status = 0;
    if (!program_start(argc, argv, GRASTER, nullptr, &input, &status)) {
        return status;
    }
    return run_conversion(input);
}
