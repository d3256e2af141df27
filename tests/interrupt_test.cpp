// SPDX-License-Identifier: MIT
// A clean stop (line/interrupt.h), through the built graster: SIGINT
// finishes the record and closes the stream, a second one ends at once, a
// stalled input or a picture not yet begun stops at once, an ignored hangup
// stays ignored, and the handlers are put back as they were.
#include <gtest/gtest.h>

#include <array>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "background_run.h"
#include "line/interrupt.h"

TEST(interrupt, sigint_finishes_the_record_and_closes_the_stream) {
    pseudo_terminal line;
    const termios before = set_user_settings(line);
    output_files files;
    started_run run({"-o", line.name, "--speed=9600", tall_picture_path()}, files.null_fd, files.err_fd);
    wait_for_bytes(line);
    kill(run.pid, SIGINT);
    std::string received;
    EXPECT_EQ(run.finish(&line, &received), 130);
    EXPECT_TRUE(same_settings(line.settings(), before));

    int rows = -1;
    int height = -1;
    const std::string err = files.err();
    EXPECT_EQ(std::sscanf(err.c_str(), "graster: interrupted after row %d of %d\n", &rows, &height), 2) << err;
    EXPECT_EQ(line_count(err), 1);
    EXPECT_EQ(height, 1000);
    EXPECT_GT(rows, 0);
    EXPECT_LT(rows, height);
    const std::string suffix = stream_suffix();
    ASSERT_GT(received.size(), suffix.size());
    EXPECT_EQ(received.substr(received.size() - suffix.size()), suffix);

    const run_result decoded = run_graster_decode({"--info"}, received);
    EXPECT_EQ(decoded.status, 1);
    EXPECT_EQ(decoded.err, "graster-decode: standard input: stream ends after " + std::to_string(rows) + " of " +
                               std::to_string(height) + " lines (an interrupted transfer)\n");
}

TEST(interrupt, a_second_sigint_ends_a_stopped_line_at_once) {
    pseudo_terminal line;
    const termios before = set_user_settings(line);
    output_files files;
    started_run run({"-o", line.name, "--speed=9600", tall_picture_path()}, files.null_fd, files.err_fd);
    wait_for_bytes(line);
    line.send(XOFF);
    read_until_quiet(line, milliseconds(250));
    // The first stop cannot finish the stream while the terminal holds it:
    // taken, it leaves graster waiting on the line again.
    kill(run.pid, SIGINT);
    EXPECT_TRUE(wait_until([&run] { return !signal_pending(run.pid, SIGINT) && process_asleep(run.pid); }, RUN_LIMIT));
    EXPECT_TRUE(run.running());
    kill(run.pid, SIGINT);
    EXPECT_EQ(run.finish(), 130);
    EXPECT_TRUE(same_settings(line.settings(), before));
}

// A picture that stalls after its first rows: they reach the terminal while
// the producer is silent, and a stop then ends the run at once, the stream
// closed with its last count and the closing sequences.
TEST(interrupt, a_stalled_input_sends_its_first_rows_and_stops_at_once) {
    pseudo_terminal line;
    output_files files;
    slow_input input;
    started_run run({"-o", line.name, "--speed=9600"}, files.null_fd, files.err_fd, input.reader());
    input.started();
    input.write_text("P1 8 100\n" + eight_wide_rows(3));
    std::string received;
    EXPECT_TRUE(wait_until([&] {
        received += line.read_for(milliseconds(0));
        return rows_drawn_so_far(received) == 3U;
    })) << received.size()
        << " bytes received";

    kill(run.pid, SIGINT);
    int status = 0;
    const auto from = clock_type::now();
    status = run.finish(&line, &received);
    EXPECT_LT(std::chrono::duration<double>(clock_type::now() - from).count(), STOP_SECONDS + 0.05);
    EXPECT_EQ(status, 130);
    EXPECT_EQ(files.err(), "graster: interrupted after row 3 of 100\n");
    const auto back = read_back_stream(received);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->rows.size(), 3U);
    EXPECT_EQ(received.substr(received.size() - stream_suffix().size()), stream_suffix());
}

// A pipe's reader gets the first rows while the producer is silent too;
// only a file keeps what is held until there is more.
TEST(interrupt, a_stalled_input_sends_its_first_rows_down_a_pipe) {
    std::array<int, 2> out{};
    ASSERT_EQ(pipe(out.data()), 0);
    fcntl(out[0], F_SETFL, O_NONBLOCK);
    output_files files;
    slow_input input;
    started_run run({}, out[1], files.err_fd, input.reader());
    input.started();
    close(out[1]);
    input.write_text("P1 8 100\n" + eight_wide_rows(3));
    std::string received;
    const auto read_out = [&] {
        std::array<char, 4096> chunk;
        ssize_t n = 0;
        while ((n = read(out[0], chunk.data(), chunk.size())) > 0) {
            received.append(chunk.data(), static_cast<std::size_t>(n));
        }
        return n == 0; // the end: graster has closed its side
    };
    EXPECT_TRUE(wait_until([&] {
        read_out();
        return rows_drawn_so_far(received) == 3U;
    })) << received.size()
        << " bytes received";
    kill(run.pid, SIGINT);
    EXPECT_EQ(run.finish(), 130);
    EXPECT_TRUE(wait_until(read_out));
    close(out[0]);
    const auto back = read_back_stream(received);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->rows.size(), 3U);
}

// Before the header is whole nothing has been sent: the stop ends the run
// at once with nothing written. A FIFO whose writer has not come yet is
// waited for alike.
TEST(interrupt, a_stop_before_the_picture_ends_at_once_with_nothing_sent) {
    const std::string fifo = temp_folder() + "/no-writer-yet";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const bool from_fifo : {false, true}) {
        SCOPED_TRACE(from_fifo ? "a FIFO without its writer" : "half a header on a pipe");
        output_files files;
        const std::string out_path = temp_file("nothing.stream", "");
        const int out_fd = open(out_path.c_str(), O_WRONLY);
        slow_input input;
        started_run run(from_fifo ? std::vector<std::string>{fifo} : std::vector<std::string>{}, out_fd, files.err_fd,
                        input.reader());
        input.started();
        input.write_text("P4\n10");
        EXPECT_TRUE(waits(run));
        kill(run.pid, SIGINT);
        int status = 0;
        EXPECT_LT(seconds_to_end(&run, &status), STOP_SECONDS);
        EXPECT_EQ(status, 130);
        EXPECT_EQ(files.err(), "graster: interrupted before the picture began; nothing sent\n");
        EXPECT_EQ(read_whole_file(out_path), "");
        close(out_fd);
    }
    std::remove(fifo.c_str());
}

// nohup: a SIGHUP that was ignored when graster started stays ignored.
TEST(interrupt, an_ignored_hangup_stays_ignored) {
    const std::string out_path = temp_file("hangup.stream", "");
    const int out_fd = open(out_path.c_str(), O_WRONLY);
    output_files files;
    slow_input input;
    started_run run({}, out_fd, files.err_fd, input.reader(), {.hangup_ignored = true});
    input.started();
    const std::string pbm = "P1 8 4\n" + eight_wide_rows(4);
    input.write_text(pbm.substr(0, 20));
    EXPECT_TRUE(waits(run));
    kill(run.pid, SIGHUP);
    // Taken (by an emulator, which ignores it for graster) or never pending
    // (the kernel drops an ignored signal as it is sent), and graster back
    // in its wait or ended: it must be the wait. A handler would have
    // ended the wait, and graster with it.
    EXPECT_TRUE(wait_until(
        [&run] { return !signal_pending(run.pid, SIGHUP) && (process_asleep(run.pid) || !run.running()); },
        RUN_LIMIT));
    EXPECT_TRUE(run.running());
    input.write_text(pbm.substr(20));
    input.close_end();
    EXPECT_EQ(run.finish(), 0) << files.err();
    close(out_fd);
    EXPECT_EQ(to_hex(read_whole_file(out_path)), to_hex(run_graster({}, pbm).out));
}

// The handlers go back to what they were, and a signal ignored when they
// came stays ignored while they are there.
TEST(interrupt, handlers_are_put_back_as_they_were) {
    struct sigaction earlier_hup {};
    struct sigaction earlier_term {};
    std::signal(SIGHUP, SIG_IGN);
    const auto own_handler = [](int) {};
    std::signal(SIGTERM, own_handler);
    interrupt_install(nullptr);
    struct sigaction now {};
    sigaction(SIGHUP, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_IGN);
    sigaction(SIGINT, nullptr, &now);
    EXPECT_NE(now.sa_handler, SIG_DFL);
    EXPECT_EQ(now.sa_flags & SA_RESTART, 0);
    interrupt_remove();
    sigaction(SIGHUP, nullptr, &earlier_hup);
    sigaction(SIGTERM, nullptr, &earlier_term);
    sigaction(SIGINT, nullptr, &now);
    EXPECT_EQ(earlier_hup.sa_handler, SIG_IGN);
    EXPECT_EQ(earlier_term.sa_handler, static_cast<void (*)(int)>(own_handler));
    EXPECT_EQ(now.sa_handler, SIG_DFL);
    std::signal(SIGHUP, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
}
