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

// graster started with standard output on `out_fd`, standard error on
// `err_fd` and standard input on `in_fd` (closed when -1).
struct started_run {
    pid_t pid = -1;

    started_run(const std::vector<std::string>& args, int out_fd, int err_fd, int in_fd = -1) {
        std::vector<std::string> words = {GRASTER_BINARY};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& w : words) {
            argv.push_back(w.data());
        }
        argv.push_back(nullptr);
        pid = fork();
        if (pid == 0) {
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

std::map<std::string, std::string> figures_of(const std::string& text) {
    std::map<std::string, std::string> figures;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t colon = line.find(": ");
        if (colon != std::string::npos) {
            figures[line.substr(0, colon)] = line.substr(colon + 2);
        }
    }
    return figures;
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
    EXPECT_EQ(during.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0U);
    EXPECT_EQ(during.c_iflag & (ICRNL | IXANY | IXOFF | ISTRIP), 0U);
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
    EXPECT_EQ(progress_text({0, 600, 0, 0.0}), "row 0 of 600, 0%, 0 bytes, 0 bytes/s, ? left");
    EXPECT_EQ(progress_text({120, 600, 4800, 5.0}), "row 120 of 600, 20%, 4800 bytes, 960 bytes/s, 0:20 left");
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
