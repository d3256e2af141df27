#include "program.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "output.h"
#include "portable_map/pbm.h"
#include "version.h"

namespace {

int flushed_status() {
    return std::fflush(stdout) == 0 ? 0 : PM_EXIT_FAILURE;
}

bool is_option(std::string_view argument, std::span<const program_option> options, program_command_line* line) {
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

} // namespace

bool program_parse_command_line(int argc, char** argv, std::span<const program_option> options,
                                const char* too_many_operands, program_command_line* line) {
    bool options_done = false;
    int operands = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (!options_done && argument == "--") {
            options_done = true;
        } else if (!options_done && argument.size() > 1 && argument[0] == '-') {
            if (!is_option(argument, options, line)) {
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
        pm_report(nullptr, too_many_operands);
        return false;
    }
    return true;
}

int program_help(std::string_view synopsis, std::string_view help) {
    std::printf("usage: %s %.*s\n%.*s", pm_program_name(), static_cast<int>(synopsis.size()), synopsis.data(),
                static_cast<int>(help.size()), help.data());
    return flushed_status();
}

int program_version(std::string_view name) {
    std::printf("%.*s %s\n", static_cast<int>(name.size()), name.data(), GRASTER_VERSION);
    return flushed_status();
}

bool program_finish_output() {
    if (output_flush()) {
        return true;
    }
    const std::string message = std::string("write error: ") + std::strerror(output_error_number());
    pm_report(nullptr, message.c_str());
    return false;
}
