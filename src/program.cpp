// SPDX-License-Identifier: MIT
#include "program.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <getopt.h>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "line/output.h"
#include "portable_map/pbm.h"
#include "version.h"

namespace {

std::string name_in_messages;

// getopt_long's values for the options: a short name stands for itself;
// options with only a long name, --help and --version get values above
// every character.
constexpr int LONG_ONLY_BASE = 0x100;
constexpr int HELP_VALUE = 'h';
constexpr int VERSION_VALUE = LONG_ONLY_BASE - 1;

int option_code(const program_option& option, std::size_t index) {
    return option.short_name != 0 ? static_cast<unsigned char>(option.short_name)
                                  : LONG_ONLY_BASE + static_cast<int>(index);
}

int has_arg(option_value value) {
    switch (value) {
    case option_value::required:
        return required_argument;
    case option_value::optional:
        return optional_argument;
    case option_value::none:
        break;
    }
    return no_argument;
}

std::string basename_of(std::string_view path) {
    const std::size_t slash = path.find_last_of("/\\");
    if (slash != std::string_view::npos) {
        path.remove_prefix(slash + 1);
    }
    if (path.size() > 4) {
        std::string tail(path.substr(path.size() - 4));
        for (char& c : tail) {
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        }
        if (tail == ".exe") {
            path.remove_suffix(4);
        }
    }
    return std::string(path);
}

// The option as the user wrote it, for a message: "-x" for a short one,
// "--name" (without any "=value") for a long one.
std::string written_option(char** argv, int index_after, int code) {
    const char* word = index_after > 0 ? argv[index_after - 1] : nullptr;
    if (word != nullptr && std::strncmp(word, "--", 2) == 0) {
        std::string text(word);
        return text.substr(0, text.find('='));
    }
    if (code > 0 && code < LONG_ONLY_BASE - 1) {
        return std::string("-") + static_cast<char>(code);
    }
    return word != nullptr ? std::string(word) : std::string("?");
}

struct parse_state {
    bool help = false;
    bool version = false;
    std::string first_error; // the first thing wrong, reported unless --help wins
};

void note_error(parse_state* state, std::string message) {
    if (state->first_error.empty()) {
        state->first_error = std::move(message);
    }
}

// Reads every option, so that --help is seen wherever it stands, and hands
// the program's own to its handler. Returns the index of the first operand.
int parse_options(int argc, char** argv, const program_description& program, void* context, parse_state* state) {
    std::vector<option> long_options;
    // A leading ':' tells a missing value apart from an unknown option.
    std::string short_options = ":h";
    for (std::size_t i = 0; i < program.options.size(); ++i) {
        const program_option& o = program.options[i];
        long_options.push_back({o.name, has_arg(o.value), nullptr, option_code(o, i)});
        if (o.short_name != 0) {
            short_options += o.short_name;
            short_options += o.value == option_value::required ? ":" : o.value == option_value::optional ? "::" : "";
        }
    }
    long_options.push_back({"help", no_argument, nullptr, HELP_VALUE});
    long_options.push_back({"version", no_argument, nullptr, VERSION_VALUE});
    long_options.push_back({nullptr, 0, nullptr, 0});

    opterr = 0;
    optind = 0; // starts getopt afresh, also in a process that parsed before
    for (;;) {
        const int code = getopt_long(argc, argv, short_options.c_str(), long_options.data(), nullptr);
        if (code == -1) {
            break;
        }
        if (code == HELP_VALUE) {
            state->help = true;
        } else if (code == VERSION_VALUE) {
            state->version = true;
        } else if (code == ':') {
            // MinGW's getopt_long answers ':' also for "--name=value" given
            // to an option that takes none, where glibc's answers '?'.
            const char* word = optind > 0 ? argv[optind - 1] : nullptr;
            const bool valued = word != nullptr && std::strncmp(word, "--", 2) == 0 && std::strchr(word, '=');
            note_error(state, "option '" + written_option(argv, optind, optopt) +
                                  (valued ? "' takes no value" : "' needs a value"));
        } else if (code == '?') {
            bool known = optopt == HELP_VALUE || optopt == VERSION_VALUE;
            for (std::size_t i = 0; i < program.options.size(); ++i) {
                known = known || optopt == option_code(program.options[i], i);
            }
            // A known option refused here was given a value it does not take.
            note_error(state, known ? "option '" + written_option(argv, optind, optopt) + "' takes no value"
                                    : "unknown option '" + written_option(argv, optind, optopt) + "'");
        } else {
            for (std::size_t i = 0; i < program.options.size(); ++i) {
                if (code != option_code(program.options[i], i)) {
                    continue;
                }
                std::string error;
                if (!program.handle_option(i, optarg, context, &error)) {
                    note_error(state, error);
                } else if (optarg == nullptr && program.options[i].value == option_value::optional &&
                           program.takes_as_value != nullptr && optind < argc &&
                           program.takes_as_value(i, argv[optind])) {
                    // "--fit 640x480": an optional value is only ever
                    // taken after an '='.
                    const std::string name = written_option(argv, optind, code);
                    note_error(state,
                               "option '" + name + "' takes its value after an '=': " + name + "=" + argv[optind]);
                }
            }
        }
    }
    return optind;
}

bool standard_input_is_terminal() {
#ifdef _WIN32
    // _isatty also says yes for NUL; only a console is a terminal here.
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
#else
    return isatty(0) != 0;
#endif
}

// Shows the control characters of `text` as '?'. Messages carry file names
// and arguments, and standard error is usually the terminal whose raster
// they would otherwise reprogram.
void make_printable(std::string* text) {
    for (char& c : *text) {
        const auto byte = static_cast<unsigned char>(c);
        c = byte < 0x20 || byte == 0x7F ? '?' : c;
    }
}

// Writes `line`, made printable, and a newline on standard error in one
// write.
void write_message(std::string line) {
    make_printable(&line);
    line += '\n';
    output_write_text(2, line);
}

int flush_answer() {
    return program_finish_output() ? 0 : PROGRAM_EXIT_FAILURE;
}

} // namespace

bool program_start(int argc, char** argv, const program_description& program, void* context, const char** input,
                   int* status) {
#ifdef _WIN32
    // The C runtime's text mode would turn LF into CR LF on output and stop
    // input at the first 0x1A: both corrupt pictures and raster streams.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    name_in_messages = argc > 0 && argv[0] != nullptr ? basename_of(argv[0]) : std::string();
    if (name_in_messages.empty()) {
        name_in_messages = program.name;
    }
    // It is shown on standard output too (--help), where a control
    // character would reach the terminal just as on standard error.
    make_printable(&name_in_messages);
    // The portable-map library's failures name the program, as ours do.
    pbm_init(&argc, argv);

    parse_state state;
    const int first_operand = parse_options(argc, argv, program, context, &state);
    const int operands = argc - first_operand;
    const char* no_input = program.no_input != nullptr ? program.no_input(context) : nullptr;
    if (no_input != nullptr) {
        if (operands > 0) {
            note_error(&state, no_input);
        }
    } else if (operands > 1) {
        note_error(&state, program.too_many_operands);
    } else if (operands == 1 && argv[first_operand][0] == '\0') {
        note_error(&state, "an empty name names no file; use - for standard input");
    } else if (operands == 0 && program.nothing_named != nullptr && standard_input_is_terminal()) {
        note_error(&state, program.nothing_named);
    }

    if (state.help || state.version) {
        byte_sink* out = program_open_output();
        if (state.help) {
            sink_text(out, "usage: ");
            sink_text(out, program_name());
            sink_text(out, " ");
            sink_text(out, program.synopsis);
            sink_text(out, "\n");
            sink_text(out, program.help);
        } else {
            sink_text(out, program.name);
            sink_text(out, " ");
            sink_text(out, GRASTER_VERSION);
            sink_text(out, "\n");
        }
        *status = flush_answer();
        return false;
    }
    if (!state.first_error.empty()) {
        program_report(nullptr, state.first_error.c_str());
        const std::string usage = "usage: " + name_in_messages + " " + std::string(program.synopsis);
        const std::string hint = "Try '" + name_in_messages + " --help' for more information.";
        write_message(usage);
        write_message(hint);
        *status = PROGRAM_EXIT_USAGE;
        return false;
    }
    *input = operands == 1 ? argv[first_operand] : "-";
    return true;
}

const char* program_name() {
    return name_in_messages.c_str();
}

void program_report(const char* subject, const char* message) {
    std::string line = name_in_messages.empty() ? std::string() : name_in_messages + ": ";
    if (subject != nullptr) {
        line += subject;
        line += ": ";
    }
    line += message;
    write_message(line);
}

byte_sink* program_open_output() {
    // Our buffer already gathers large writes; a second one in stdio would
    // only copy every byte once more.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    return output_open(stdout);
}

bool program_finish_output() {
    if (output_flush()) {
        return true;
    }
    const std::string message = std::string("write error: ") + std::strerror(output_error_number());
    program_report("standard output", message.c_str());
    return false;
}
