// SPDX-License-Identifier: MIT
#include "background_run.h"

#include <algorithm>
#include <random>

namespace {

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
            // The low bit of each draw makes every pixel black or white, so rows of 1056 random
            // dots practically never repeat, and each row costs a full record.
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

} // namespace

const std::string& tall_picture_path() {
    // A function-local static: the picture file is written on the first call only, and kept_file's
    // destructor removes it when the process ends.
    static const kept_file picture_file = {temp_file("tall-noise.pbm", tall_noise_picture())};
    return picture_file.path;
}

termios set_user_settings(const pseudo_terminal& line) {
    termios settings = line.settings();
    settings.c_iflag |= ICRNL | IXANY | IXON;
    settings.c_oflag |= OPOST | ONLCR;
    settings.c_lflag |= ICANON | ECHO | ISIG;
    // CSIZE is a field of several bits, so it is cleared before CS7 is set.
    settings.c_cflag = (settings.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | CS7 | PARENB | CSTOPB;
    cfsetospeed(&settings, B2400);
    cfsetispeed(&settings, B2400);
    EXPECT_EQ(tcsetattr(line.terminal, TCSANOW, &settings), 0);
    // Read back rather than `settings`, so callers compare against what the line really took.
    return line.settings();
}

bool same_settings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           cfgetospeed(&a) == cfgetospeed(&b) && std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc);
}

double seconds_to_end(started_run* run, int* status) {
    const auto from = clock_type::now();
    *status = run->finish();
    return std::chrono::duration<double>(clock_type::now() - from).count();
}

void wait_for_bytes(const pseudo_terminal& line) {
    constexpr int SOME_ROWS = 1024;
    EXPECT_TRUE(wait_until(
        [&line] {
            int waiting = 0;
            // FIONREAD counts the bytes waiting on the master without taking them, so graster
            // keeps filling the line.
            return ioctl(line.master, FIONREAD, &waiting) == 0 && waiting >= SOME_ROWS;
        },
        RUN_LIMIT));
}

std::string read_until_quiet(const pseudo_terminal& line, milliseconds quiet) {
    std::string got;
    const auto deadline = clock_type::now() + RUN_LIMIT;
    for (;;) {
        const std::string more = line.read_for(quiet);
        got += more;
        // An empty read means a whole `quiet` passed with nothing. The deadline is checked only
        // after a read, so a call may run one `quiet` past RUN_LIMIT.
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

bool waits(const started_run& run) {
    return wait_until([&run] { return process_asleep(run.pid); }, RUN_LIMIT);
}

std::string eight_wide_rows(int count) {
    std::string rows;
    for (int r = 0; r < count; ++r) {
        for (int x = 0; x < 8; ++x) {
            // For row 0 this gives 10100101. Adding `r` shifts the pattern, so neighbouring rows
            // differ.
            rows += (x * 3 + r) % 5 < 2 ? '1' : '0';
        }
        rows += '\n';
    }
    return rows;
}

std::optional<std::size_t> rows_drawn_so_far(const std::string& received) {
    // The NUL serves as the final count byte, so a cut stream reads back like a finished one.
    const auto back = read_back_stream(received + std::string(1, '\0') + stream_suffix());
    return back ? std::optional<std::size_t>(back->rows.size()) : std::nullopt;
}
