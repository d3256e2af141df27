// SPDX-License-Identifier: MIT
// graster-decode: the command line. The work is in decode_run.cpp.
#include <cstddef>
#include <string>
#include <string_view>

#include "decode_main.h"
#include "decode_run.h"
#include "program.h"

namespace {

constexpr std::string_view HELP_TEXT =
    "Read a GraphOn compressed raster stream such as graster writes, check it\n"
    "byte by byte, and write the picture the terminal would draw as a raw PBM\n"
    "(P4) on standard output.\n"
    "\n"
    "With no streamfile, or when streamfile is -, read standard input.\n"
    "\n"
    "      --info     instead of the picture, show the stream's figures: raster\n"
    "                 width, height, records, repeated lines, 62-blocks, stream\n"
    "                 and picture bytes, compression\n"
    "      --png      write the picture as a PNG instead of a PBM\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "\n"
    "The picture is as wide as the raster (the width rounded up to whole bytes).\n"
    "A stream that deviates anywhere gives one line on standard error with the\n"
    "byte offset (from 0) and what was expected there, and no picture. A stream\n"
    "closed properly after fewer lines than its header says (a stopped transfer)\n"
    "gives the lines it draws, and says how many of the header's it drew.\n"
    "Exit status: 0 done, 1 unreadable, malformed or short stream or failed output,\n"
    "2 bad usage.\n";

// The values are positions in OPTIONS, so the order of the two must match: take_option receives
// one of these as `index`.
enum option_index : std::size_t { INFO, PNG };

constexpr program_option OPTIONS[] = {
    {"info", 0, option_value::none},
    {"png", 0, option_value::none},
};

// Records --info or --png in the decode_output passed as `context`, which starts at pbm. Giving
// the same option twice is accepted; giving the other one after it fails. For example, --info then
// --png: `*output` is info, `asked` is png, so the usage error is set.
bool take_option(std::size_t index, const char*, void* context, std::string* error) {
    auto* output = static_cast<decode_output*>(context);
    // OPTIONS has only two entries, so any index other than INFO means --png.
    const decode_output asked = index == INFO ? decode_output::info : decode_output::png;
    if (*output != decode_output::pbm && *output != asked) {
        *error = "--info and --png exclude each other";
        return false;
    }
    *output = asked;
    return true;
}

// The two null hooks mean no option takes its value from the next word, and no option rules out
// naming a stream.
constexpr program_description GRASTER_DECODE = {
    "graster-decode",
    "[--info | --png] [streamfile]",
    HELP_TEXT,
    OPTIONS,
    take_option,
    "more than one stream named; graster-decode reads one at a time",
    "no stream named, and standard input is a terminal: name a stream file, or pipe one in",
    nullptr,
    nullptr};

} // namespace

// When program_start returns false, the run ends there with the status it set. The output stays
// pbm unless --info or --png changed it.
int graster_decode_main(int argc, char** argv) {
    decode_output output = decode_output::pbm;
    const char* input = nullptr;
    int status = 0;
    if (!program_start(argc, argv, GRASTER_DECODE, &output, &input, &status)) {
        return status;
    }
    return run_decode(input, output);
}
