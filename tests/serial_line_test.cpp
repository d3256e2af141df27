// SPDX-License-Identifier: MIT
// The serial line (line/serial_line.h), on pseudo-terminals through the
// built graster: the line set up for the run and restored after it, its
// speed and flow control, XON/XOFF, a held line told, the terminal's own
// Ctrl-C.
#include <gtest/gtest.h>

#include <string>
#include <sys/ioctl.h>
#include <vector>

#include "background_run.h"
#include "line/serial_line.h"

TEST(serial_line, speeds_and_flow_controls_on_the_command_line) {
    struct speed_case {
        const char* text;
        std::int32_t baud; // 0: refused
    };
    constexpr speed_case SPEEDS[] = {
        {"1200", 1200},     {"9600", 9600},  {"19200", 19200}, {"230400", 230400}, {"600", 0},   {"460800", 0},
        {"9601", 0},        {"09600", 9600}, {"", 0},          {"9600x", 0},       {"-9600", 0}, {" 9600", 0},
        {"99999999999", 0},
    };
    for (const auto& c : SPEEDS) {
        SCOPED_TRACE(c.text);
        std::int32_t baud = 0;
        EXPECT_EQ(serial_line_parse_speed(c.text, &baud), c.baud != 0);
        EXPECT_EQ(baud, c.baud);
    }
    line_flow flow = line_flow::none;
    EXPECT_TRUE(serial_line_parse_flow("xon", &flow));
    EXPECT_EQ(flow, line_flow::xon);
    EXPECT_TRUE(serial_line_parse_flow("rts", &flow));
    EXPECT_EQ(flow, line_flow::rts);
    EXPECT_FALSE(serial_line_parse_flow("XON", &flow));

    // Through the program: a usage error, before anything is read or sent.
    const std::string usage = "usage: graster [options] [picture]\nTry 'graster --help' for more information.\n";
    struct usage_case {
        std::vector<std::string> args;
        std::string err;
    };
    const usage_case USAGE[] = {
        {{"--speed=9601"}, "graster: '9601' is no speed a line is set to (1200 to 230400, such as 9600)\n"},
        {{"--speed", "fast"}, "graster: 'fast' is no speed a line is set to (1200 to 230400, such as 9600)\n"},
        {{"--flow=dtr"}, "graster: 'dtr' is no flow control: xon, rts or none\n"},
        {{"--speed"}, "graster: option '--speed' needs a value\n"},
        {{"--info", "-o", "x"}, "graster: --info sends nothing; it takes no -o\n"},
        {{"-ox", "--info"}, "graster: --info sends nothing; it takes no -o\n"},
    };
    for (const auto& c : USAGE) {
        SCOPED_TRACE(joined(c.args));
        const run_result run = run_graster(c.args, "P1 1 1 1");
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.err + usage);
    }
}

TEST(serial_line, the_terminal_gets_the_stream_and_its_settings_back) {
    pseudo_terminal line;
    const termios before = set_user_settings(line);
    const std::string expected = stream_to_pipe(tall_picture_path());

    output_files files;
    started_run run({"-o", line.name, "--speed=9600", tall_picture_path()}, files.null_fd, files.err_fd);
    // The stream is more than the pseudo-terminal holds.
    wait_for_bytes(line);
    const termios during = line.settings();
    EXPECT_TRUE(run.running());
    EXPECT_EQ(during.c_oflag & OPOST, 0U);
    EXPECT_EQ(during.c_lflag & (ECHO | ECHONL), 0U);
    // For output only: the input side stays the user's, so that Ctrl-C at
    // a terminal that is also the user's own still stops the run.
    EXPECT_EQ(during.c_lflag & (ICANON | ISIG), before.c_lflag & (ICANON | ISIG));
    EXPECT_EQ(during.c_iflag & ICRNL, before.c_iflag & ICRNL);
    EXPECT_EQ(during.c_iflag & (IXANY | IXOFF), 0U);
    EXPECT_NE(during.c_iflag & IXON, 0U);
    EXPECT_EQ(during.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(during.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0U);
    EXPECT_EQ(cfgetospeed(&during), static_cast<speed_t>(B9600));

    std::string received;
    EXPECT_EQ(run.finish(&line, &received), 0) << files.err();
    EXPECT_EQ(files.err(), "");
    EXPECT_TRUE(received == expected) << received.size() << " bytes received, " << expected.size() << " sent";
    EXPECT_TRUE(same_settings(line.settings(), before));
}

TEST(serial_line, flow_and_keep_line_settings) {
    struct flow_case {
        std::vector<std::string> args;
        tcflag_t iflag_set;
        tcflag_t cflag_set;
    };
    const flow_case CASES[] = {
        {{"--flow=rts"}, 0, CRTSCTS},
        {{"--flow=none"}, 0, 0},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(joined(c.args));
        pseudo_terminal line;
        const termios before = line.settings();
        output_files files;
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-o", line.name, tall_picture_path()});
        started_run run(args, files.null_fd, files.err_fd);
        wait_for_bytes(line);
        const termios during = line.settings();
        EXPECT_EQ(during.c_iflag & (IXON | IXOFF), c.iflag_set);
        EXPECT_EQ(during.c_cflag & CRTSCTS, c.cflag_set);
        // No --speed: the line keeps its own.
        EXPECT_EQ(cfgetospeed(&during), cfgetospeed(&before));
        std::string received;
        EXPECT_EQ(run.finish(&line, &received), 0) << files.err();
        EXPECT_TRUE(same_settings(line.settings(), before));
    }

    // --keep-line: the user's own settings, untouched, even with --speed.
    pseudo_terminal line;
    const termios before = set_user_settings(line);
    output_files files;
    started_run run({"--keep-line", "--speed=19200", "-o", line.name, tall_picture_path()}, files.null_fd,
                    files.err_fd);
    wait_for_bytes(line);
    EXPECT_TRUE(same_settings(line.settings(), before));
    std::string received;
    EXPECT_EQ(run.finish(&line, &received), 0) << files.err();
    EXPECT_TRUE(same_settings(line.settings(), before));
}

TEST(serial_line, xoff_holds_the_stream_and_xon_lets_it_go_on) {
    pseudo_terminal line;
    const std::string expected = stream_to_pipe(tall_picture_path());
    output_files files;
    started_run run({"-o", line.name, "--speed=9600", tall_picture_path()}, files.null_fd, files.err_fd);
    wait_for_bytes(line);
    line.send(XOFF);
    // What was on its way before the XOFF still comes; then nothing.
    std::string received = read_until_quiet(line, milliseconds(250));
    const std::string while_stopped = line.read_for(milliseconds(300));
    EXPECT_EQ(while_stopped.size(), 0U);
    EXPECT_TRUE(run.running());
    EXPECT_LT(received.size(), expected.size());
    received += while_stopped;
    line.send(XON);
    EXPECT_EQ(run.finish(&line, &received), 0) << files.err();
    EXPECT_TRUE(received == expected) << received.size() << " bytes received, " << expected.size() << " sent";
}

// The line is also the user's own terminal: Ctrl-C typed there is still the
// terminal's interrupt key, and stops the run cleanly.
TEST(serial_line, ctrl_c_typed_at_the_terminal_stops_the_run) {
    pseudo_terminal line;
    const termios before = set_user_settings(line);
    output_files files;
    started_run run({"-o", line.name, "--speed=9600", tall_picture_path()}, files.null_fd, files.err_fd, -1,
                    {.controlling_terminal = line.name.c_str()});
    wait_for_bytes(line);
    line.send(0x03);
    std::string received;
    EXPECT_EQ(run.finish(&line, &received), 130) << files.err();
    EXPECT_EQ(received.substr(received.size() - stream_suffix().size()), stream_suffix());
    EXPECT_TRUE(same_settings(line.settings(), before));
}

// A terminal that was reset after an XOFF never sends the XON: the next run
// restarts the output itself, and the whole stream arrives.
TEST(serial_line, an_xoff_left_from_before_does_not_hold_the_next_run) {
    pseudo_terminal line;
    termios held = line.settings();
    held.c_iflag |= IXON;
    ASSERT_EQ(tcsetattr(line.terminal, TCSANOW, &held), 0);
    line.send(XOFF);
    // The line is held: a write that may not wait is refused (what went
    // through before the XOFF took hold is read away).
    const int flags = fcntl(line.terminal, F_GETFL);
    fcntl(line.terminal, F_SETFL, flags | O_NONBLOCK);
    EXPECT_TRUE(wait_until([&line] {
        const char probe = 'x';
        return write(line.terminal, &probe, 1) < 0 && errno == EAGAIN;
    }));
    fcntl(line.terminal, F_SETFL, flags);
    line.read_for(milliseconds(50));
    const termios before = line.settings();

    const std::string expected = stream_to_pipe(tall_picture_path());
    output_files files;
    started_run run({"-o", line.name, "--speed=9600", tall_picture_path()}, files.null_fd, files.err_fd);
    std::string received;
    EXPECT_EQ(run.finish(&line, &received), 0) << files.err();
    EXPECT_TRUE(received == expected) << received.size() << " bytes received, " << expected.size() << " sent";
    EXPECT_TRUE(same_settings(line.settings(), before));
}

// A held line says so on the progress line; the first stop tells at once
// what happens next, the second quits, says what it left, and ends the
// progress line.
TEST(serial_line, a_held_line_and_its_stops_are_told) {
    pseudo_terminal line;
    pseudo_terminal err_line;
    output_files files;
    // Standard error's terminal passes the bytes as they are written.
    termios raw = err_line.settings();
    cfmakeraw(&raw);
    ASSERT_EQ(tcsetattr(err_line.terminal, TCSANOW, &raw), 0);
    started_run run({"-o", line.name, "--speed=9600", tall_picture_path()}, files.null_fd, err_line.terminal);
    wait_for_bytes(line);
    line.send(XOFF);
    std::string err;
    const auto err_shows = [&err, &err_line](const std::string& text) {
        return wait_until([&] {
            err += err_line.read_for(milliseconds(0));
            return err.find(text) != std::string::npos;
        });
    };
    EXPECT_TRUE(err_shows("the line takes no bytes (0:01), held by XOFF?")) << err;
    // The rows sent so far, not those of the last tick before the hold.
    EXPECT_EQ(err.find("graster: row 0 of 1000, 0%, 19"), std::string::npos) << err;
    kill(run.pid, SIGINT);
    EXPECT_TRUE(err_shows("graster: stopping after this row; a second Ctrl-C quits at once and leaves the terminal "
                          "in raster mode\n"))
        << err;
    EXPECT_TRUE(run.running());
    kill(run.pid, SIGINT);
    int status = 0;
    EXPECT_LT(seconds_to_end(&run, &status), STOP_SECONDS);
    EXPECT_EQ(status, 130);
    err += err_line.read_for(milliseconds(50));
    EXPECT_NE(err.find("\ngraster: quit at once: the stream is cut off and the terminal is left in raster mode; "
                       "graster --reset -o " +
                       line.name + " takes it out\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(err.back(), '\n');
}

// --reset reaches a terminal's line byte for byte (raw output: no NUL
// dropped, no byte translated), with a terminal on standard input too, and
// the line's settings come back.
TEST(serial_line, the_reset_reaches_the_line_as_it_is) {
    pseudo_terminal line;
    pseudo_terminal keyboard;
    const termios before = set_user_settings(line);
    output_files files;
    started_run run({"--reset", "-o", line.name, "--speed=9600"}, files.null_fd, files.err_fd, keyboard.terminal);
    std::string received;
    EXPECT_EQ(run.finish(&line, &received), 0) << files.err();
    EXPECT_EQ(files.err(), "");
    EXPECT_EQ(to_hex(received), to_hex(std::string(265, '\0') + stream_suffix()));
    EXPECT_TRUE(same_settings(line.settings(), before));
}

// Without a picture named, a terminal on standard input is nobody typing
// one: a usage error, not a silent wait.
TEST(serial_line, no_picture_and_a_terminal_on_standard_input_is_a_usage_error) {
    pseudo_terminal keyboard;
    output_files files;
    started_run run({}, files.null_fd, files.err_fd, keyboard.terminal);
    EXPECT_EQ(run.finish(), 2);
    EXPECT_EQ(files.err(), "graster: no picture named, and standard input is a terminal: name a picture file, or "
                           "pipe one in\nusage: graster [options] [picture]\nTry 'graster --help' for more "
                           "information.\n");
}
