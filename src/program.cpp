// SPDX-License-Identifier: MIT
#include "program.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "line/output.h"
#include "portable_map/pbm.h"
#include "version.h"

namespace {

struct command_line {
    const char* input = "-";
    bool help = false;
    bool version = false;
};

int flushed_status() {
    return std::fflush(stdout) == 0 ? 0 : PM_EXIT_FAILURE;
}

bool is_option(std::string_view argument, std::span<const program_option> options, command_line* line) {
    if (argument == "-h" || argument == "--help") {
        line->help = true;
        return true;
    }
    if (argument == "--version") {
        line->version = true;
        return true;
    }
    for (const program_option& option : options) {
        if (argument == option.name) {
            *option.given = true;
            return true;
        }
    }
    return false;
}

// False, after reporting what is wrong, on a bad command line.
bool parse_command_line(int argc, char** argv, const program_description& program, command_line* line) {
    bool options_done = false;
    int operands = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (!options_done && argument == "--") {
            options_done = true;
        } else if (!options_done && argument.size() > 1 && argument[0] == '-') {
            if (!is_option(argument, program.options, line)) {
                const std::string message = "unknown option '" + std::string(argument) + "'";
                pm_report(nullptr, message.c_str());
                return false;
            }
        } else {
            ++operands;
            line->input = argv[i];
        }
    }
    if (operands > 1) {
        pm_report(nullptr, program.too_many_operands);
        return false;
    }
    return true;
}

} // namespace

bool program_start(int* argc, char** argv, const program_description& program, const char** input, int* status) {
    pbm_init(argc, argv);
    command_line line;
    if (!parse_command_line(*argc, argv, program, &line)) {
        const std::string synopsis(program.synopsis);
        pm_usage(synopsis.c_str());
    }
    if (line.help) {
        std::printf("usage: %s %.*s\n%.*s", pm_program_name(), static_cast<int>(program.synopsis.size()),
                    program.synopsis.data(), static_cast<int>(program.help.size()), program.help.data());
        *status = flushed_status();
        return false;
    }
    if (line.version) {
        std::printf("%.*s %s\n", static_cast<int>(program.name.size()), program.name.data(), GRASTER_VERSION);
        *status = flushed_status();
        return false;
    }
    *input = line.input;
    return true;
}

void program_open_output() {
    // Our buffer already gathers large writes; a second one in stdio would
    // only copy every byte once more.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    output_open(stdout);
}

bool program_finish_output() {
    if (output_flush()) {
        return true;
    }
    const std::string message = std::string("write error: ") + std::strerror(output_error_number());
    pm_report(nullptr, message.c_str());
    return false;
}
