// SPDX-License-Identifier: MIT
// The command line both programs share (program.h), through the built
// programs: the last flush and its report, and the program's own name. The
// exit statuses and messages of the usual command lines are in the table
// command_line_cases.cmake; here what a table cannot say.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

// The answers to --help and --version are output like any other: a full
// disk is reported, in the program's own name, with status 1.
TEST(program, write_failures_are_reported) {
    const std::string pbm = "P1 8 1\n10000001\n";
    struct failure_case {
        const char* program;
        const char* name;
        std::string input;
        std::vector<std::string> args;
    };
    const std::string stream = run_graster({}, pbm).out;
    const failure_case CASES[] = {
        {GRASTER_BINARY, "graster", pbm, {}},
        {GRASTER_BINARY, "graster", pbm, {"--help"}},
        {GRASTER_BINARY, "graster", pbm, {"--version"}},
        {GRASTER_BINARY, "graster", pbm, {"--info"}},
        {GRASTER_DECODE_BINARY, "graster-decode", stream, {}},
        {GRASTER_DECODE_BINARY, "graster-decode", stream, {"--help"}},
        {GRASTER_DECODE_BINARY, "graster-decode", stream, {"--version"}},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(std::string(c.name) + " " + joined(c.args));
        run_setup setup;
        setup.input = c.input;
        setup.stdout_path = "/dev/full";
        const run_result run = run_program(c.program, c.args, setup);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, std::string(c.name) + ": standard output: write error: No space left on device\n");
    }
}

// Started under an empty name (exec -a ''), a program still calls itself by
// its own name, not by the other's.
TEST(program, an_empty_program_name_gives_its_own) {
    run_setup setup;
    setup.argv0 = "";
    const run_result run = run_program(GRASTER_DECODE_BINARY, {"--bogus"}, setup);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "graster-decode: unknown option '--bogus'\n"
                       "usage: graster-decode [--info | --png] [streamfile]\n"
                       "Try 'graster-decode --help' for more information.\n");
}
