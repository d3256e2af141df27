// SPDX-License-Identifier: MIT
// Sending to a terminal, on pseudo-terminals (real serial ports do not exist
// where the tests run): the line set up for the run and restored after it,
// XON/XOFF, a clean stop on SIGINT, the progress line, -o to a file, and
// --info's figures against the stream sent. The waits are bounded and
// generous, so that a loaded machine makes them slower, never wrong.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <poll.h>
#include <random>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "line/interrupt.h"
#include "line/progress.h"
#include "line/serial_line.h"
#include "test_support.h"

namespace {

using clock_type = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::uint8_t XON = 0x11;
constexpr std::uint8_t XOFF = 0x13;

// How long a run may take at most before the test gives up on it.
constexpr auto RUN_LIMIT = std::chrono::seconds(30);

// A tall picture of noise, widest the raster takes: its stream (about
// 140 KB) is far more than a pseudo-terminal holds, so graster is still
// writing while the test looks at the line.
std::string tall_noise_picture() {
    constexpr int WIDTH = 1056;
    constexpr int HEIGHT = 1000;
    std::mt19937 random(12);
    picture rows(HEIGHT, std::vector<std::uint8_t>(WIDTH));
    for (auto& row : rows) {
        for (auto& pixel : row) {
            pixel = static_cast<std::uint8_t>(random() & 1);
        }
    }
    return raw_pbm(rows, WIDTH);
}

// Made once for all the tests here, and removed when they are done.
struct kept_file {
    std::string path;
    ~kept_file() {
        std::remove(path.c_str());
    }
};

const std::string& tall_picture_path() {
    static const kept_file picture_file = {temp_file("tall-noise.pbm", tall_noise_picture())};
    return picture_file.path;
}

// The master side of a pseudo-terminal, and its terminal side held open by
// the test too, so that its settings can be read during and after a run.
struct pseudo_terminal {
    int master = -1;
    int terminal = -1;
    std::string name;

    pseudo_terminal() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
            ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
            return;
        }
        name = ptsname(master);
        terminal = open(name.c_str(), O_RDWR | O_NOCTTY);
        fcntl(master, F_SETFL, O_NONBLOCK);
    }
    ~pseudo_terminal() {
        close(terminal);
        close(master);
    }
    pseudo_terminal(const pseudo_terminal&) = delete;
    pseudo_terminal& operator=(const pseudo_terminal&) = delete;

    termios settings() const {
        termios now{};
        tcgetattr(terminal, &now);
        return now;
    }

    // Everything that arrives within `wait` (0: what is there now).
    std::string read_for(milliseconds wait) const {
        std::string got;
        const auto end = clock_type::now() + wait;
        do {
            pollfd ready = {master, POLLIN, 0};
            poll(&ready, 1, 10);
            std::array<char, 65536> chunk;
            ssize_t n = 0;
            while ((n = read(master, chunk.data(), chunk.size())) > 0) {
                got.append(chunk.data(), static_cast<std::size_t>(n));
            }
        } while (clock_type::now() < end);
        return got;
    }

    void send(std::uint8_t byte) const {
        ASSERT_EQ(write(master, &byte, 1), 1);
    }
};

// Settings a user might have left on the line, each one something graster
// changes: cooked input with echo, output translation, 7 data bits with even
// parity and two stop bits, any character resuming output, 2400 baud. Put on
// the line and read back: a Linux pseudo-terminal keeps 8 bits without
// parity whatever it is told.
termios set_user_settings(const pseudo_terminal& line) {
    termios settings = line.settings();
    settings.c_iflag |= ICRNL | IXANY | IXON;
    settings.c_oflag |= OPOST | ONLCR;
    settings.c_lflag |= ICANON | ECHO | ISIG;
    settings.c_cflag = (settings.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | CS7 | PARENB | CSTOPB;
    cfsetospeed(&settings, B2400);
    cfsetispeed(&settings, B2400);
    EXPECT_EQ(tcsetattr(line.terminal, TCSANOW, &settings), 0);
    return line.settings();
}

bool same_settings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           cfgetospeed(&a) == cfgetospeed(&b) && std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc);
}

// What a run's process gets besides its descriptors.
struct run_start {
    bool hangup_ignored = false; // SIGHUP ignored, as nohup leaves it
    // A terminal made the run's controlling terminal, in a session of its
    // own whose process group is its foreground: its Ctrl-C reaches the run.
    const char* controlling_terminal = nullptr;
};

// graster started with standard output on `out_fd`, standard error on
// `err_fd` and standard input on `in_fd` (closed when -1).
struct started_run {
    pid_t pid = -1;

    started_run(const std::vector<std::string>& args, int out_fd, int err_fd, int in_fd = -1,
                const run_start& start = {}) {
        std::vector<std::string> words = {GRASTER_BINARY};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& w : words) {
            argv.push_back(w.data());
        }
        argv.push_back(nullptr);
        pid = fork();
        if (pid == 0) {
            if (start.hangup_ignored) {
                std::signal(SIGHUP, SIG_IGN);
            }
            if (start.controlling_terminal != nullptr) {
                setsid();
                const int terminal = open(start.controlling_terminal, O_RDWR);
                ioctl(terminal, TIOCSCTTY, 0);
                close(terminal);
            }
            dup2(out_fd, 1);
            dup2(err_fd, 2);
            if (in_fd >= 0) {
                dup2(in_fd, 0);
            } else {
                close(0);
            }
            execv(argv[0], argv.data());
            _exit(127);
        }
    }

    // Still running: not ended, whether or not its end has been collected.
    bool running() const {
        siginfo_t info{};
        return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
    }

    // Waits for the end, reading the terminal as it goes (when given);
    // -1 when graster had to be killed, the signal's negative when one
    // ended it.
    int finish(const pseudo_terminal* line = nullptr, std::string* received = nullptr) {
        const auto deadline = clock_type::now() + RUN_LIMIT;
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (clock_type::now() > deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                return -1;
            }
            if (line != nullptr) {
                *received += line->read_for(milliseconds(0));
            } else {
                std::this_thread::sleep_for(milliseconds(5));
            }
        }
        if (line != nullptr) {
            *received += line->read_for(milliseconds(50));
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }
};

// The seconds `run` takes to end after this call (bounded by the run
// limit), with its exit status in `*status`.
double seconds_to_end(started_run* run, int* status) {
    const auto from = clock_type::now();
    *status = run->finish();
    return std::chrono::duration<double>(clock_type::now() - from).count();
}

// A pipe for a picture that comes slowly: the test writes its end and
// holds it open; graster's end is closed here once graster has it.
struct slow_input {
    std::array<int, 2> ends{-1, -1};
    slow_input() {
        EXPECT_EQ(pipe(ends.data()), 0);
        fcntl(ends[1], F_SETFD, FD_CLOEXEC); // graster must see the end of its input
    }
    ~slow_input() {
        close(ends[0]);
        close(ends[1]);
    }
    int reader() const {
        return ends[0];
    }
    void started() {
        close(ends[0]);
        ends[0] = -1;
    }
    void write_text(const std::string& text) const {
        EXPECT_EQ(write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    void close_end() {
        close(ends[1]);
        ends[1] = -1;
    }
};

struct output_files {
    int null_fd = open("/dev/null", O_WRONLY);
    std::string err_path = temp_file("line-run.err", "");
    int err_fd = open(err_path.c_str(), O_WRONLY | O_TRUNC);
    ~output_files() {
        close(null_fd);
        close(err_fd);
        std::remove(err_path.c_str());
    }
    std::string err() const {
        std::ifstream in(err_path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

// Waits, within the run limit, until a few rows' worth of the stream is
// there to read, reading none: graster has set the line up and is among the
// rows, and goes on until it fills what the pseudo-terminal holds.
void wait_for_bytes(const pseudo_terminal& line) {
    constexpr int SOME_ROWS = 1024;
    EXPECT_TRUE(wait_until(
        [&line] {
            int waiting = 0;
            return ioctl(line.master, FIONREAD, &waiting) == 0 && waiting >= SOME_ROWS;
        },
        RUN_LIMIT));
}

// What the terminal shows from `pid`'s line while the test waits for
// `quiet` with nothing arriving (bounded by the run limit).
std::string read_until_quiet(const pseudo_terminal& line, milliseconds quiet) {
    std::string got;
    const auto deadline = clock_type::now() + RUN_LIMIT;
    for (;;) {
        const std::string more = line.read_for(quiet);
        got += more;
        if (more.empty() || clock_type::now() > deadline) {
            return got;
        }
    }
}

std::string stream_to_pipe(const std::string& picture_path) {
    const run_result run = run_graster({picture_path});
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out;
}

} // namespace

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

TEST(serial_line, sigint_finishes_the_record_and_closes_the_stream) {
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

TEST(serial_line, a_second_sigint_ends_a_stopped_line_at_once) {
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

TEST(serial_line, progress_line_on_a_terminal_only) {
    const std::string pbm = temp_file("progress.pbm", "P1 8 3\n11111111\n00000000\n10101010\n");
    const std::string target = temp_file("progress.stream", "");
    struct progress_case {
        std::vector<std::string> options;
        bool err_on_terminal;
        bool shown;
    };
    const progress_case CASES[] = {
        {{}, true, true},
        {{}, false, false},
        {{"--progress"}, false, true},
        {{"--no-progress"}, true, false},
    };
    for (const auto& c : CASES) {
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"-o", target, pbm});
        SCOPED_TRACE(joined(args) + (c.err_on_terminal ? "(terminal)" : "(file)"));
        pseudo_terminal err_line;
        output_files files;
        started_run run(args, files.null_fd, c.err_on_terminal ? err_line.terminal : files.err_fd);
        std::string err;
        EXPECT_EQ(run.finish(&err_line, &err), 0);
        err += files.err();
        if (c.shown) {
            // The line ends as the picture does, then the summary.
            EXPECT_NE(err.find("graster: row 0 of 3, 0%, 0 bytes"), std::string::npos) << err;
            EXPECT_NE(err.find("graster: row 3 of 3, 100%, "), std::string::npos) << err;
            EXPECT_NE(err.find("\ngraster: 3 rows, "), std::string::npos) << err;
            for (const char ch : err) {
                EXPECT_TRUE(ch == '\r' || ch == '\n' || static_cast<unsigned char>(ch) >= 0x20) << int(ch);
            }
        } else {
            EXPECT_EQ(err, "");
        }
    }
    std::remove(pbm.c_str());
    std::remove(target.c_str());

    // Not on the terminal the stream goes to: it would land in the picture.
    pseudo_terminal line;
    const std::string expected = stream_to_pipe(tall_picture_path());
    output_files files;
    started_run run({"-o", line.name, tall_picture_path()}, files.null_fd, line.terminal);
    std::string received;
    EXPECT_EQ(run.finish(&line, &received), 0);
    EXPECT_TRUE(received == expected) << received.size() << " bytes received, " << expected.size() << " sent";
}

TEST(serial_line, progress_text) {
    struct text_case {
        progress_figures figures;
        const char* text;
    };
    const text_case CASES[] = {
        {{0, 600, 0, 0.0}, "row 0 of 600, 0%, 0 bytes, 0 bytes/s, ? left"},
        {{120, 600, 4800, 5.0}, "row 120 of 600, 20%, 4800 bytes, 960 bytes/s, 0:20 left"},
        // After a long stall the recent pace tells, not the run's average:
        // 300 rows in 20 minutes, but the last 40 rows in 8 seconds.
        {{300, 600, 12000, 1200.0, 40, 1600, 8.0}, "row 300 of 600, 50%, 12000 bytes, 200 bytes/s, 1:00 left"},
        // Nothing went in the recent pace: no guess.
        {{300, 600, 12000, 1200.0, 0, 0, 8.0}, "row 300 of 600, 50%, 12000 bytes, 0 bytes/s, ? left"},
        {{300, 600, 12000, 1200.0, 0, 0, 8.0, "XOFF", 65.0},
         "row 300 of 600, 50%, 12000 bytes, the terminal holds the line (XOFF) for 1:05"},
    };
    for (const auto& c : CASES) {
        EXPECT_EQ(progress_text(c.figures), c.text);
    }
    EXPECT_EQ(progress_summary({600, 600, 172800, 180.0}), "600 rows, 172800 bytes in 3:00, 960 bytes/s");
}

TEST(output_file, a_file_is_replaced_only_by_a_whole_stream) {
    const std::string pbm = "P1 8 4\n10000001\n01111110\n11111111\n00000000\n";
    const std::string earlier = "an earlier stream\n";
    const std::string target = temp_file("replaced.stream", earlier);
    const std::string folder = target.substr(0, target.rfind('/'));
    const auto folder_entries = [&folder] {
        std::vector<std::string> names;
        DIR* dir = opendir(folder.c_str());
        while (const dirent* entry = readdir(dir)) {
            names.emplace_back(entry->d_name);
        }
        closedir(dir);
        std::sort(names.begin(), names.end());
        return names;
    };
    const std::vector<std::string> entries = folder_entries();
    const auto content = [&target] {
        std::ifstream in(target, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    };

    // The rows end early: the stream is finished properly, but it is not
    // the picture, so the earlier file stays.
    const run_result failed = run_graster({"-o", target}, pbm.substr(0, pbm.size() - 12));
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.err, "graster: standard input: picture ends in row 3 of 4\n");
    EXPECT_EQ(content(), earlier);
    EXPECT_EQ(folder_entries(), entries);

    const run_result done = run_graster({"--output", target}, pbm);
    EXPECT_EQ(done.status, 0) << done.err;
    EXPECT_EQ(done.out, "");
    EXPECT_EQ(content(), run_graster({}, pbm).out);
    EXPECT_EQ(folder_entries(), entries);
    // The mode of any new file: 0666 under the umask.
    const mode_t mask = umask(0);
    umask(mask);
    struct stat status {};
    stat(target.c_str(), &status);
    EXPECT_EQ(status.st_mode & 0777, 0666 & ~mask);
    std::remove(target.c_str());

    // Stopped while the picture comes slowly through a pipe: the earlier
    // file stays, and nothing else is left. Half the rows are sent, more
    // than the reader takes at a time, so graster is among the rows when
    // the signal comes.
    {
        std::ofstream(target, std::ios::binary) << earlier;
        std::array<int, 2> input{};
        ASSERT_EQ(pipe(input.data()), 0);
        fcntl(input[1], F_SETFD, FD_CLOEXEC); // graster must see the end of its input
        output_files files;
        started_run run({"-o", target}, files.null_fd, files.err_fd, input[0]);
        const std::string rows = std::string("P4\n1056 2000\n") + std::string(132 * 1000, '\x5A');
        EXPECT_EQ(write(input[1], rows.data(), rows.size()), static_cast<ssize_t>(rows.size()));
        // graster has taken every row sent and waits for more.
        EXPECT_TRUE(wait_until(
            [&] {
                int unread = -1;
                return ioctl(input[0], FIONREAD, &unread) == 0 && unread == 0 && process_asleep(run.pid);
            },
            RUN_LIMIT));
        close(input[0]);
        kill(run.pid, SIGINT);
        close(input[1]);
        EXPECT_EQ(run.finish(), 130);
        int row = -1;
        EXPECT_EQ(std::sscanf(files.err().c_str(), "graster: interrupted after row %d of 2000\n", &row), 1)
            << files.err();
        EXPECT_EQ(line_count(files.err()), 1);
        EXPECT_GT(row, 0);
        EXPECT_LE(row, 1000);
        EXPECT_EQ(content(), earlier);
    }
    EXPECT_EQ(folder_entries(), entries);
    std::remove(target.c_str());

    // A name that does not exist yet, and a device, written directly.
    EXPECT_EQ(run_graster({"-o", target}, pbm).status, 0);
    EXPECT_EQ(content(), run_graster({}, pbm).out);
    std::remove(target.c_str());
    EXPECT_EQ(run_graster({"-o", "/dev/null"}, pbm).status, 0);
    const run_result no_folder = run_graster({"-o", folder + "/nosuch/x.stream"}, pbm);
    EXPECT_EQ(no_folder.status, 1);
    EXPECT_EQ(no_folder.err, "graster: " + folder + "/nosuch/x.stream: No such file or directory\n");
}

TEST(info, figures_equal_the_stream_sent) {
    const std::vector<std::string> pictures = {
        tall_picture_path(),
        temp_file("info-stripes.pbm", "P1 8 6\n11110000\n11110000\n11110000\n00001111\n00001111\n11110000\n"),
    };
    for (const std::string& pbm : pictures) {
        SCOPED_TRACE(pbm);
        const run_result info = run_graster({"--info", "--speed=19200", pbm});
        EXPECT_EQ(info.status, 0) << info.err;
        EXPECT_EQ(info.err, "");
        const std::string stream = stream_to_pipe(pbm);
        const run_result decoded = run_graster_decode({"--info"}, stream);
        auto figures = figures_of(info.out);
        auto decoded_figures = figures_of(decoded.out);
        EXPECT_EQ(figures["stream bytes"], std::to_string(stream.size()));
        for (const char* name : {"raster width", "height", "records", "repeated lines"}) {
            EXPECT_EQ(figures[name], decoded_figures[name]) << name;
        }
        EXPECT_EQ(figures["baud"], "19200");
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.1f", static_cast<double>(stream.size()) * 10 / 19200);
        EXPECT_EQ(figures["seconds on the wire"], seconds);
        EXPECT_EQ(line_count(info.out), 8);
    }
    EXPECT_EQ(figures_of(run_graster({"--info", pictures[1]}).out)["baud"], "9600");
    std::remove(pictures[1].c_str());
}

namespace {

// Waits until graster sleeps in a wait of its own (a read, an open).
bool waits(const started_run& run) {
    return wait_until([&run] { return process_asleep(run.pid); }, RUN_LIMIT);
}

// The longest a stop may take where graster waits: a fraction of a second,
// with room for a loaded machine.
constexpr double STOP_SECONDS = 0.5;

std::string eight_wide_rows(int count) {
    std::string rows;
    for (int r = 0; r < count; ++r) {
        for (int x = 0; x < 8; ++x) {
            rows += (x * 3 + r) % 5 < 2 ? '1' : '0';
        }
        rows += '\n';
    }
    return rows;
}

// The rows a stream read so far draws, closed here with a last count and the
// closing sequences; nullopt while it is no stream's beginning.
std::optional<std::size_t> rows_drawn_so_far(const std::string& received) {
    const auto back = read_back_stream(received + std::string(1, '\0') + stream_suffix());
    return back ? std::optional<std::size_t>(back->rows.size()) : std::nullopt;
}

} // namespace

// A picture that stalls after its first rows: they reach the terminal while
// the producer is silent, and a stop then ends the run at once, the stream
// closed with its last count and the closing sequences.
TEST(stop, a_stalled_input_sends_its_first_rows_and_stops_at_once) {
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

// Before the header is whole nothing has been sent: the stop ends the run
// at once with nothing written. A FIFO whose writer has not come yet is
// waited for alike.
TEST(stop, a_stop_before_the_picture_ends_at_once_with_nothing_sent) {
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
TEST(stop, an_ignored_hangup_stays_ignored) {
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
    // Nothing to wait for but time: it must still be running after it.
    std::this_thread::sleep_for(milliseconds(300));
    EXPECT_TRUE(run.running());
    input.write_text(pbm.substr(20));
    input.close_end();
    EXPECT_EQ(run.finish(), 0) << files.err();
    close(out_fd);
    EXPECT_EQ(to_hex(read_whole_file(out_path)), to_hex(run_graster({}, pbm).out));
}

// The handlers go back to what they were, and a signal ignored when they
// came stays ignored while they are there.
TEST(stop, handlers_are_put_back_as_they_were) {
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
    EXPECT_TRUE(err_shows("the terminal holds the line (XOFF) for ")) << err;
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
                       "reset it before the next picture\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(err.back(), '\n');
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

// -o on files as they are: the mode of the file replaced, a symbolic link
// followed, a FIFO waited for until its reader comes.
TEST(output_file, real_files_keep_what_they_are) {
    const std::string pbm = "P1 8 2\n11110000\n00001111\n";
    const std::string expected = run_graster({}, pbm).out;
    const std::string folder = temp_folder();

    const std::string private_file = temp_file("private.stream", "old");
    ASSERT_EQ(chmod(private_file.c_str(), 0600), 0);
    EXPECT_EQ(run_graster({"-o", private_file}, pbm).status, 0);
    struct stat status {};
    ASSERT_EQ(stat(private_file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600U);
    EXPECT_EQ(to_hex(read_whole_file(private_file)), to_hex(expected));

    const std::string target = temp_file("target.stream", "old");
    const std::string link = folder + "/link.stream";
    ASSERT_EQ(symlink("target.stream", link.c_str()), 0);
    EXPECT_EQ(run_graster({"-o", link}, pbm).status, 0);
    ASSERT_EQ(lstat(link.c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    EXPECT_EQ(to_hex(read_whole_file(target)), to_hex(expected));

    const std::string fifo = folder + "/late-reader";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string picture_path = temp_file("fifo.pbm", pbm);
    output_files files;
    started_run run({"-o", fifo, picture_path}, files.null_fd, files.err_fd);
    EXPECT_TRUE(waits(run));
    EXPECT_TRUE(run.running()) << files.err();
    const int reader = open(fifo.c_str(), O_RDONLY);
    std::string got;
    std::array<char, 4096> chunk;
    ssize_t n = 0;
    while ((n = read(reader, chunk.data(), chunk.size())) > 0) {
        got.append(chunk.data(), static_cast<std::size_t>(n));
    }
    close(reader);
    EXPECT_EQ(run.finish(), 0) << files.err();
    EXPECT_EQ(to_hex(got), to_hex(expected));

    // Stopped while no reader comes: at once, nothing left behind.
    output_files stopped_files;
    started_run stopped({"-o", fifo, picture_path}, stopped_files.null_fd, stopped_files.err_fd);
    EXPECT_TRUE(waits(stopped));
    kill(stopped.pid, SIGINT);
    int stopped_status = 0;
    EXPECT_LT(seconds_to_end(&stopped, &stopped_status), STOP_SECONDS);
    EXPECT_EQ(stopped_status, 130);
    EXPECT_EQ(stopped_files.err(), "graster: interrupted while waiting for the output to open; nothing sent\n");
    for (const std::string& path : {private_file, target, link, fifo, picture_path}) {
        std::remove(path.c_str());
    }
}

// A file the user may write, in a folder where they may not make the new
// file: one line that says so and how to write it in place; nothing changed.
TEST(output_file, a_folder_that_takes_no_new_file_is_explained) {
    const std::string folder = temp_folder() + "/locked-folder";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const std::string target = folder + "/kept.stream";
    std::ofstream(target) << "old";
    ASSERT_EQ(chmod(target.c_str(), 0666), 0);
    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
    run_setup setup;
    setup.input = "P1 1 1 1\n";
    setup.unprivileged = true;
    const run_result run = run_graster({"-o", target}, setup);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "graster: " + target +
                           ": cannot make the new file beside it (Permission denied); to write over "
                           "the file in place, use > " +
                           target + " instead of -o\n");
    EXPECT_EQ(read_whole_file(target), "old");
    chmod(folder.c_str(), 0755);
    std::remove(target.c_str());
    rmdir(folder.c_str());
}
