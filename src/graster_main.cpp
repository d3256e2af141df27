// SPDX-License-Identifier: MIT
// graster: the command line of the converter. The work is in run.cpp and
// send.cpp.
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "program.h"
#include "run.h"

namespace {

constexpr std::string_view HELP_TEXT = "Convert a black-and-white PBM picture into the compressed raster stream\n"
                                       "of a GraphOn graphics terminal, written on standard output or to a file\n"
                                       "or the terminal's serial line.\n"
                                       "\n"
                                       "With no pbmfile, or when pbmfile is -, read standard input.\n"
                                       "\n"
                                       "  -o, --output=PATH  write the stream to PATH (- for standard output); a\n"
                                       "                     file is replaced only once the whole stream is out\n"
                                       "      --speed=BAUD   set a serial line to BAUD (1200, 1800, 2400, 4800,\n"
                                       "                     9600, 19200, 38400, 57600, 115200, 230400)\n"
                                       "      --flow=FLOW    the line's flow control: xon (the default: the\n"
                                       "                     terminal's XOFF/XON), rts (RTS/CTS) or none\n"
                                       "      --keep-line    leave a serial line exactly as it is set\n"
                                       "      --progress     show the progress line on standard error\n"
                                       "      --no-progress  never show it (shown by default when standard error\n"
                                       "                     is a terminal and the output a file or another terminal)\n"
                                       "      --info         send nothing: show the picture's size, the stream's\n"
                                       "                     records and bytes and its time on the line at BAUD\n"
                                       "                     (9600 unless --speed is given)\n"
                                       "  -c                 compressed raster, the only form written (accepted for\n"
                                       "                     compatibility; changes nothing)\n"
                                       "  -h, --help         show this help and exit\n"
                                       "      --version      show the version and exit\n"
                                       "\n"
                                       "When the output is a serial line, graster sets it raw, 8 data bits, no\n"
                                       "parity, one stop bit for the run, and restores it afterwards. Ctrl-C stops\n"
                                       "at the end of a row with the stream properly closed; a second one at once.\n"
                                       "\n"
                                       "Pictures may be plain (P1) or raw (P4) PBM, at most 1056 pixels wide.\n"
                                       "Exit status: 0 done, 1 unreadable or bad input or failed output, 2 bad usage,\n"
                                       "128 + the signal's number when stopped by one (130 for Ctrl-C).\n";

enum option_index : std::size_t { COMPRESSED, OUTPUT, SPEED, FLOW, KEEP_LINE, PROGRESS, NO_PROGRESS, INFO };

// -c asks for the compressed raster, the only form graster writes: it is
// accepted and changes nothing.
constexpr program_option OPTIONS[] = {
    {"compressed", 'c', option_value::none}, {"output", 'o', option_value::required},
    {"speed", 0, option_value::required},    {"flow", 0, option_value::required},
    {"keep-line", 0, option_value::none},    {"progress", 0, option_value::none},
    {"no-progress", 0, option_value::none},  {"info", 0, option_value::none},
};

// --info sends nothing, so it has no place for an output.
constexpr const char* INFO_WITH_OUTPUT = "--info sends nothing; it takes no -o";

std::string quoted(const char* value) {
    std::string text(1, '\'');
    text.append(value);
    text.push_back('\'');
    return text;
}

bool take_option(std::size_t index, const char* value, void* context, std::string* error) {
    conversion_options* options = static_cast<conversion_options*>(context);
    switch (index) {
    case OUTPUT:
        options->send.output = value;
        if (options->info) {
            *error = INFO_WITH_OUTPUT;
            return false;
        }
        break;
    case SPEED:
        if (!serial_line_parse_speed(value, &options->send.line.baud)) {
            *error = quoted(value) + " is no speed a line is set to (1200 to 230400, such as 9600)";
            return false;
        }
        break;
    case FLOW:
        if (!serial_line_parse_flow(value, &options->send.line.flow)) {
            *error = quoted(value) + " is no flow control: xon, rts or none";
            return false;
        }
        break;
    case KEEP_LINE:
        options->send.line.keep = true;
        break;
    case PROGRESS:
        options->send.progress = progress_choice::always;
        break;
    case NO_PROGRESS:
        options->send.progress = progress_choice::never;
        break;
    case INFO:
        options->info = true;
        if (options->send.output != nullptr) {
            *error = INFO_WITH_OUTPUT;
            return false;
        }
        break;
    default:
        break;
    }
    return true;
}

constexpr program_description GRASTER = {"graster",   "[options] [pbmfile]",
                                         HELP_TEXT,   OPTIONS,
                                         take_option, "more than one picture named; graster converts one at a time"};

} // namespace

int main(int argc, char** argv) {
    conversion_options options;
    const char* input = nullptr;
    int status = 0;
    if (!program_start(argc, argv, GRASTER, &options, &input, &status)) {
        return status;
    }
    return run_conversion(input, options);
}
