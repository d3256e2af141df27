// SPDX-License-Identifier: MIT
// The programs' command lines through the built programs, from the one table
// of them, command_line_cases.cmake, which the CTest script command_line.cmake
// runs as well (for cross-built programs too). The build makes the table into
// command_line_cases.inc.
#include <gtest/gtest.h>

#include <filesystem>
#include <string_view>
#include <vector>

#include "test_support.h"

namespace {

struct command_line_file {
    std::string_view name;
    std::string_view content;
};

enum class output_kind { exact, begins, any };

struct command_line_case {
    const char* program;
    const char* name;
    std::vector<std::string_view> args;
    std::string_view stdin_file; // empty: stdin_text is standard input
    std::string_view stdin_text;
    int status;
    output_kind out_kind;
    std::string_view out;
    std::string_view err;
};

#include "command_line_cases.inc"

// The table's ${WORK}, replaced with a folder of the test's own.
std::string with_work(std::string_view text, const std::string& work) {
    constexpr std::string_view MARKER = "@WORK@";
    std::string out(text);
    for (std::size_t at = out.find(MARKER); at != std::string::npos; at = out.find(MARKER, at + work.size())) {
        out.replace(at, MARKER.size(), work);
    }
    return out;
}

} // namespace

TEST(command_line, cases_of_the_table) {
    const std::string work = temp_folder() + "/work";
    std::filesystem::create_directory(work);
    for (const auto& file : COMMAND_LINE_FILES) {
        temp_file("work/" + std::string(file.name), std::string(file.content));
    }
    for (const auto& c : COMMAND_LINE_CASES) {
        std::vector<std::string> args;
        for (const std::string_view argument : c.args) {
            args.push_back(with_work(argument, work));
        }
        SCOPED_TRACE(std::string(c.program) + " " + c.name + ": " + joined(args));
        run_setup setup;
        setup.input = c.stdin_file.empty() ? std::string(c.stdin_text) : read_whole_file(with_work(c.stdin_file, work));
        const std::string_view program = c.program;
        const run_result run = run_program(program == "graster" ? GRASTER_BINARY : GRASTER_DECODE_BINARY, args, setup);
        EXPECT_EQ(run.status, c.status);
        switch (c.out_kind) {
        case output_kind::exact:
            EXPECT_EQ(byte_difference(run.out, c.out), "");
            break;
        case output_kind::begins:
            EXPECT_EQ(byte_difference(std::string_view(run.out).substr(0, c.out.size()), c.out), "");
            break;
        case output_kind::any:
            EXPECT_FALSE(run.out.empty());
            break;
        }
        EXPECT_EQ(run.err, with_work(c.err, work));
    }
}
