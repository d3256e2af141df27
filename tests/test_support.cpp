// SPDX-License-Identifier: MIT
#include "test_support.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <pwd.h>
#include <sstream>
#include <string_view>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

#include "decode_main.h"
#include "graster_main.h"
#include "portable_map/pnm.h"
#include "stream/stream_decoder.h"

// Splits the text at whitespace and reads each token as hex with std::stoul, so "0a FF" gives
// {0x0A, 0xFF} and empty text gives no bytes; a token that is not hex makes stoul throw, and the
// cast keeps only a token's low byte.
bytes from_hex(std::string_view hex) {
    bytes out;
    std::istringstream in{std::string(hex)};
    std::string token;
    while (in >> token) {
        out.push_back(static_cast<std::uint8_t>(std::stoul(token, nullptr, 16)));
    }
    return out;
}

// Writes each byte as two upper-case hex digits, with one space between bytes and none at the end:
// {0x0A, 0xFF} gives "0A FF", and no bytes give "". The four chars of text hold the two digits and
// snprintf's NUL.
std::string to_hex(const bytes& data) {
    std::string out;
    char text[4];
    for (std::size_t i = 0; i < data.size(); ++i) {
        std::snprintf(text, sizeof text, "%02X", data[i]);
        if (i > 0) {
            out += ' ';
        }
        out += text;
    }
    return out;
}

// Copies each char to one byte; chars above 0x7F keep their bit pattern.
bytes from_text(std::string_view text) {
    return bytes(text.begin(), text.end());
}

// Lets raw stream bytes held in a string be compared as hex, as the writer tests do with
// to_hex(written_stream(...)).
std::string to_hex(std::string_view data) {
    return to_hex(from_text(data));
}

// Returns "" when the two are equal; otherwise the two sizes, the offset of the first differing
// byte and a hex window around it on both sides.
std::string byte_difference(std::string_view actual, std::string_view expected) {
    // Bytes shown on each side of the first difference.
    constexpr std::size_t CONTEXT = 16;
    // With four iterators, mismatch stops at the shorter end, so when one side is a prefix of the
    // other the difference is placed at the shorter one's length.
    const auto mismatch = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
    const auto at = static_cast<std::size_t>(mismatch.first - actual.begin());
    if (at == actual.size() && at == expected.size()) {
        return "";
    }
    // The window starts up to CONTEXT bytes before the difference. A difference at 40 starts it at
    // 24 and shows bytes 24 to 55; a difference at 5 starts it at 0 and shows 21 bytes.
    const std::size_t from = at > CONTEXT ? at - CONTEXT : 0;
    // substr stops at each side's own end, so the shorter side may show fewer bytes. A leading or
    // trailing "..." marks bytes left out on that side of the window.
    const auto window = [&](std::string_view data) {
        return (from > 0 ? "... " : "") + to_hex(data.substr(from, at - from + CONTEXT)) +
               (data.size() > at + CONTEXT ? " ..." : "");
    };
    return std::to_string(actual.size()) + " bytes, expected " + std::to_string(expected.size()) +
           "; first difference at offset " + std::to_string(at) + ", from offset " + std::to_string(from) +
           ":\n  actual   " + window(actual) + "\n  expected " + window(expected);
}

// Shows each row as hex, with " / " between rows, so a failed row comparison shows where one row
// ends and the next begins.
std::string rows_hex(const std::vector<bytes>& rows) {
    std::string out;
    for (const bytes& row : rows) {
        out += (out.empty() ? "" : " / ") + to_hex(row);
    }
    return out;
}

// Decodes one record's coded bytes into a line of exactly line_length bytes. Any failure
// decode_line reports gives nullopt, and its details are dropped.
std::optional<bytes> read_back_line(const bytes& coded, std::size_t line_length) {
    bytes line(line_length);
    decode_failure failure;
    if (!decode_line(std::span<const std::uint8_t>(coded), std::span<std::uint8_t>(line), &failure)) {
        return std::nullopt;
    }
    return line;
}

// Collects every row decode_stream passes to its callback. A stream that ends short still counts
// as read back, with the rows decoded so far and the height and raster width from the summary.
std::optional<stream_read_back> read_back_stream(std::string_view stream) {
    stream_read_back decoded;
    // Has no captures; the rows vector reaches it through the void* context that decode_stream is
    // handed next to it.
    const auto keep = [](std::span<const std::uint8_t> row, void* rows) {
        static_cast<std::vector<bytes>*>(rows)->emplace_back(row.begin(), row.end());
    };
    stream_summary summary;
    decode_failure failure;
    const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(stream.data()), stream.size());
    // Only a failure marked ends_short is let through; any other failure gives nullopt.
    if (!decode_stream(data, keep, &decoded.rows, &summary, &failure) && !failure.ends_short) {
        return std::nullopt;
    }
    decoded.height = summary.height;
    decoded.raster_width = summary.raster_width;
    return decoded;
}

namespace {

// Packs each row into (width + 7) / 8 bytes, most significant bit first, as a raw PBM raster. Only
// a sample of exactly 1 sets its bit, and the spare bits at a row's end stay 0. At width 10 each
// row takes 2 bytes, and x = 9 sets 0x40 of the second byte.
std::string pack_rows(const picture& rows, int width) {
    std::string out;
    const int row_bytes = (width + 7) / 8;
    for (const auto& row : rows) {
        std::string packed(static_cast<std::size_t>(row_bytes), '\0');
        for (int x = 0; x < width; ++x) {
            if (row[static_cast<std::size_t>(x)] == 1) {
                packed[static_cast<std::size_t>(x / 8)] |= static_cast<char>(0x80 >> (x % 8));
            }
        }
        out += packed;
    }
    return out;
}

// Whether every folder on the way to `path` lets other users pass.
bool passable_by_anyone(std::filesystem::path path) {
    // Walks from path up through each parent. A stat failure, or a missing execute bit for others
    // on any step, gives false. A relative path ends when parent_path comes back empty.
    for (; !path.empty(); path = path.parent_path()) {
        struct stat info {};
        if (stat(path.c_str(), &info) != 0 || (info.st_mode & S_IXOTH) == 0) {
            return false;
        }
        // The root's parent_path is the root itself, so without this break the loop would never
        // end on an absolute path.
        if (path == path.root_path()) {
            break;
        }
    }
    return true;
}

// TMPDIR, or /tmp. As root, the unprivileged runs (run_setup) must reach the
// test's folder as nobody: a TMPDIR inside a private folder gives way to /tmp.
std::string temp_base() {
    // Under root, a TMPDIR that some step denies to others gives way to /tmp; a non-root run
    // always uses TMPDIR when it is set.
    const char* base = std::getenv("TMPDIR");
    if (base == nullptr || (geteuid() == 0 && !passable_by_anyone(base))) {
        return "/tmp";
    }
    return base;
}

// The test process's own folder, removed with its contents when the process
// exits (ctest runs each test in a process of its own). A forked child that
// exits (a death test) leaves it to the process that made it.
struct owned_folder {
    std::string path;
    pid_t owner = getpid();
    owned_folder() {
        // mkdtemp replaces the XXXXXX in place in the string's own buffer, which is why
        // path.data() is handed over. Every test file lives under this folder, so failing to make
        // it aborts the run.
        path = temp_base() + "/graster-test-XXXXXX";
        if (mkdtemp(path.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
    }
    ~owned_folder() {
        // A forked child holds a copy of this static object; returning here keeps its exit from
        // removing the folder that the parent still uses.
        if (getpid() != owner) {
            return;
        }
        std::error_code ignored;
        // A failed removal is ignored, so it has no effect on the test's result.
        std::filesystem::remove_all(path, ignored);
    }
    owned_folder(const owned_folder&) = delete;
    owned_folder& operator=(const owned_folder&) = delete;
};

} // namespace

// Checks ready, then the deadline, then sleeps 2 ms and checks again. A condition that is true at
// the start returns true even with a zero limit, and ready is checked once more after each sleep
// before the deadline is.
bool wait_until(const std::function<bool()>& ready, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The state letter comes right after the last ')'. An unreadable stat file reads as empty, so
// rfind finds nothing and the answer is false.
bool process_asleep(int pid) {
    // "PID (NAME) STATE ...", where NAME may hold spaces and parentheses.
    const std::string stat = read_whole_file("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t name_end = stat.rfind(')');
    return name_end != std::string::npos && stat.compare(name_end, 3, ") S") == 0;
}

// True when the signal's bit is set in either mask. For SIGTERM (15) that is bit 14, mask 0x4000.
// A process with no status file gives an empty text and false.
bool signal_pending(int pid, int signal) {
    // SigPnd (sent to the thread) and ShdPnd (to the process): masks in hex,
    // signal N as bit N - 1.
    std::istringstream status(read_whole_file("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("SigPnd:") || line.starts_with("ShdPnd:")) {
            // stoull skips the blank after the colon and stops at the end of the hex digits.
            const unsigned long long mask = std::stoull(line.substr(line.find(':') + 1), nullptr, 16);
            if ((mask >> (signal - 1)) & 1U) {
                return true;
            }
        }
    }
    return false;
}

// Reads the file in binary, whole; a file that cannot be opened, or is empty, gives "".
std::string read_whole_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A function-local static: the folder is made on the first call and removed when the process
// exits, and each later call returns the same path.
std::string temp_folder() {
    static const owned_folder folder;
    return folder.path;
}

// Writes each sample as '0' + value followed by a space, with a newline after each row, so samples
// must be 0 or 1. The height is the number of rows.
std::string plain_pbm(const picture& rows, int width) {
    std::string out = "P1\n" + std::to_string(width) + " " + std::to_string(rows.size()) + "\n";
    for (const auto& row : rows) {
        for (int x = 0; x < width; ++x) {
            out += static_cast<char>('0' + row[static_cast<std::size_t>(x)]);
            out += ' ';
        }
        out += '\n';
    }
    return out;
}

// One newline after the height, then the packed rows, as a raw PBM has it.
std::string raw_pbm(const picture& rows, int width) {
    return "P4\n" + std::to_string(width) + " " + std::to_string(rows.size()) + "\n" + pack_rows(rows, width);
}

// PAM writes named WIDTH, HEIGHT, DEPTH and MAXVAL lines, an optional TUPLTYPE and ENDHDR; the
// other formats write width, height and maxval one to a line.
std::string pnm_picture(int format, int width, int height, int depth, std::uint32_t maxval,
                        const std::vector<std::uint16_t>& samples, const char* tuple) {
    std::string out = "P";
    // The magic character after 'P' is the format value's low byte.
    out += static_cast<char>(format & 0xFF);
    out += '\n';
    if (format == PAM_FORMAT) {
        const std::pair<const char*, std::uint32_t> fields[] = {{"WIDTH ", static_cast<std::uint32_t>(width)},
                                                                {"HEIGHT ", static_cast<std::uint32_t>(height)},
                                                                {"DEPTH ", static_cast<std::uint32_t>(depth)},
                                                                {"MAXVAL ", maxval}};
        for (const auto& [name, value] : fields) {
            out += name;
            out += std::to_string(value);
            out += '\n';
        }
        if (tuple != nullptr) {
            out += "TUPLTYPE ";
            out += tuple;
            out += '\n';
        }
        out += "ENDHDR\n";
    } else {
        for (const std::uint32_t value :
             {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), maxval}) {
            out += std::to_string(value);
            out += '\n';
        }
    }
    // Plain formats write samples as decimal text, with a newline after every width * depth
    // samples.
    const bool plain = format == PGM_FORMAT_PLAIN || format == PPM_FORMAT_PLAIN;
    const std::size_t row_length = static_cast<std::size_t>(width) * static_cast<std::size_t>(depth);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (plain) {
            out += std::to_string(samples[i]);
            out += (i + 1) % row_length == 0 ? '\n' : ' ';
        } else {
            // Raw samples take two bytes, high byte first, when maxval is above 255: with maxval
            // 65535, 0x1234 writes 0x12 0x34. Otherwise each sample takes one byte.
            if (maxval > 255) {
                out += static_cast<char>(samples[i] >> 8);
            }
            out += static_cast<char>(samples[i] & 0xFF);
        }
    }
    return out;
}

// The set-up escape sequences and the raster header up to "!R1/", with the height and raster width
// as the sixth and seventh numbers. The writer and reset tests compare written streams against
// this text byte by byte.
std::string stream_prefix(int height, int raster_width) {
    return "\033"
           "1"
           "\033"
           "\f"
           "\033"
           "r"
           "\033"
           "[=11l"
           "\033"
           "P0;1;0;4;1;" +
           std::to_string(height) + ";" + std::to_string(raster_width) + ";1!R1/";
}

// ESC backslash closes the string that ESC P opened, and ESC t leaves raster mode; the terminal
// model needs both to be out of raster mode.
std::string stream_suffix() {
    return "\033"
           "\\"
           "\033"
           "t";
}

// Truncates any earlier file of the same name in the test's folder. The path is returned whether
// or not the write worked.
std::string temp_file(const std::string& name, const std::string& content) {
    const std::string path = temp_folder() + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    return path;
}

namespace {

// Moves what it can of `pending` into the pipe; closes the pipe when all is
// written or the program has stopped reading.
void feed_pipe(int* fd, std::string_view* pending) {
    // The descriptor is non-blocking. EAGAIN means the pipe is full, so the rest waits for the
    // next call; any other error drops the rest, since SIGPIPE is ignored and EPIPE comes back
    // instead. A descriptor of -1 does nothing.
    while (*fd >= 0 && !pending->empty()) {
        const ssize_t wrote = write(*fd, pending->data(), pending->size());
        if (wrote < 0) {
            if (errno == EAGAIN) {
                return;
            }
            pending->remove_prefix(pending->size()); // EPIPE: the program is done reading
            break;
        }
        pending->remove_prefix(static_cast<std::size_t>(wrote));
    }
    // Closing once everything is written is what lets the program see the end of its input.
    if (*fd >= 0 && pending->empty()) {
        close(*fd);
        *fd = -1;
    }
}

// Reads what the pipe has, up to `limit` bytes in all; then closes it.
void drain_pipe(int* fd, std::string* out, std::size_t limit) {
    // Reads 4096 bytes at a time; EAGAIN returns with the pipe left open for the next call.
    std::array<char, 4096> chunk;
    while (*fd >= 0 && out->size() < limit) {
        // Each read asks for no more than the room left under limit, so out never grows past it.
        const ssize_t got = read(*fd, chunk.data(), std::min(chunk.size(), limit - out->size()));
        if (got < 0 && errno == EAGAIN) {
            return;
        }
        if (got <= 0) {
            break;
        }
        out->append(chunk.data(), static_cast<std::size_t>(got));
    }
    // Closing at the limit, at end of file or on an error is what makes this a reader that stops:
    // after it, the program's further writes to its output fail.
    if (*fd >= 0) {
        close(*fd);
        *fd = -1;
    }
}

// The user that unprivileged runs take when the tests run as root.
struct plain_user {
    uid_t uid;
    gid_t gid;
};

plain_user nobody() {
    // The user and group ID that Linux distributions give nobody, should the
    // name be missing.
    constexpr uid_t NOBODY_ID = 65534;
    // A missing passwd entry falls back to the usual ID for both user and group.
    const passwd* entry = getpwnam("nobody");
    return entry != nullptr ? plain_user{entry->pw_uid, entry->pw_gid} : plain_user{NOBODY_ID, NOBODY_ID};
}

// A copy of `program` in the test's folder that every user may run, with the
// folder opened for passing through (not for listing).
std::string runnable_by_anyone(const std::string& program) {
    // The copy is named after the program's last path part; with no '/', rfind's npos + 1 wraps to
    // 0 and the whole name is used. Mode 0711 on the folder lets nobody reach the copy by its path
    // without listing it. Any failure aborts.
    const std::string copy = temp_folder() + "/" + program.substr(program.rfind('/') + 1);
    std::error_code failed;
    std::filesystem::copy_file(program, copy, std::filesystem::copy_options::overwrite_existing, failed);
    if (failed || chmod(copy.c_str(), 0755) != 0 || chmod(temp_folder().c_str(), 0711) != 0) {
        std::fprintf(stderr, "cannot make %s runnable by anyone: %s\n", copy.c_str(), failed.message().c_str());
        std::abort();
    }
    return copy;
}

// The program's own function for a built program's path, for a run in
// this process; null for another path.
int (*program_function(const char* program))(int, char**) {
    // Matches the path text exactly against the two built programs.
    if (std::strcmp(program, GRASTER_BINARY) == 0) {
        return graster_main;
    }
    if (std::strcmp(program, GRASTER_DECODE_BINARY) == 0) {
        return graster_decode_main;
    }
    return nullptr;
}

// Points descriptor `fd` at the file `path` opened with `flags` for a run
// in this process, and back at what it was when dropped.
struct redirected {
    int fd;
    int saved;
    // The target is copied with dup before it is pointed at the file, and a file this creates gets
    // mode 0600.
    redirected(int target, const char* path, int flags) : fd(target), saved(dup(target)) {
        const int opened = open(path, flags, 0600);
        dup2(opened, fd);
        close(opened);
    }
    ~redirected() {
        // The three redirections are undone in reverse order of making, and each closes its saved
        // copy.
        dup2(saved, fd);
        close(saved);
    }
    redirected(const redirected&) = delete;
    redirected& operator=(const redirected&) = delete;
};

// Runs `program` in this process as the built program would run, its
// standard streams the files named: what the program writes goes through
// the descriptors 0, 1 and 2 (and stdio's streams on them), which point at
// the files for the run and back at the test's own after it.
int run_in_process(int (*program)(int, char**), std::vector<char*> argv, const std::string& in_path,
                   const std::string& out_path, const std::string& err_path) {
    // Flushing first keeps the test's buffered output out of the run's files.
    std::fflush(stdout);
    std::fflush(stderr);
    int status = 0;
    {
        const redirected in(0, in_path.c_str(), O_RDONLY);
        const redirected out(1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC);
        const redirected err(2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC);
        // stdin's buffer and end-of-file mark are the last run's: dropped.
        std::rewind(stdin);
        // argv ends with a null pointer, as main's does, and argc does not count it.
        argv.push_back(nullptr);
        status = program(static_cast<int>(argv.size()) - 1, argv.data());
        // Flushing inside the block sends the program's buffered output to the files before the
        // descriptors point back.
        std::fflush(stdout);
        std::fflush(stderr);
    }
    // Rewinding again drops whatever the run left in stdin's buffer, and its end-of-file mark,
    // before the test reads stdin again.
    std::rewind(stdin);
    return status;
}

} // namespace

run_result run_graster(const std::vector<std::string>& args, const run_setup& setup) {
    return run_program(GRASTER_BINARY, args, setup);
}

// The input text is the run's standard input; every other setting keeps run_setup's default.
run_result run_graster_decode(const std::vector<std::string>& args, const std::string& input) {
    run_setup setup;
    setup.input = input;
    return run_program(GRASTER_DECODE_BINARY, args, setup);
}

// Runs the program either through its own function in this process or as a forked child started
// with execv. Either way, status, standard output and errors go into the result, and the run's
// files are removed after.
run_result run_program(const char* program, const std::vector<std::string>& args, const run_setup& setup) {
    static int serial = 0;
    // The serial number gives each run its own file names within the process's folder.
    const std::string base = temp_folder() + "/run" + std::to_string(serial++);
    const std::string in_path = base + ".in";
    const std::string out_path = base + ".out";
    const std::string err_path = base + ".err";
    if (setup.in == stdin_from::file) {
        std::ofstream in(in_path, std::ios::binary);
        in << setup.input;
    }
    const bool drop_privileges = setup.unprivileged && geteuid() == 0;
    const std::string path = drop_privileges ? runnable_by_anyone(program) : program;
    // argv[0] is setup.argv0 when it is given, else the path that is run.
    std::vector<std::string> argv_text = {setup.argv0 != nullptr ? setup.argv0 : path};
    const plain_user user = nobody();
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) {
        argv.push_back(a.data());
    }

    // What a test reads of a run from files alone goes through the
    // program's own function in this process: no process to start, and
    // the same program.
    const auto function = program_function(program);
    // In-process only when both standard streams are files, no privileges are dropped and no
    // address-space limit is asked for, since those need a process of their own.
    if (function != nullptr && setup.in == stdin_from::file && setup.out == stdout_to::file && !drop_privileges &&
        setup.address_space == 0) {
        run_result result;
        result.status = run_in_process(function, argv, in_path,
                                       setup.stdout_path != nullptr ? setup.stdout_path : out_path, err_path);
        // With stdout_path given, the output stays in that file and result.out stays empty.
        if (setup.stdout_path == nullptr) {
            result.out = read_whole_file(out_path);
        }
        result.err = read_whole_file(err_path);
        std::remove(in_path.c_str());
        std::remove(out_path.c_str());
        std::remove(err_path.c_str());
        return result;
    }
    argv.push_back(nullptr);

    // Our ends of the pipes must not raise SIGPIPE in the test process; the
    // program gets the default action back before it starts.
    std::signal(SIGPIPE, SIG_IGN);
    std::array<int, 2> in_pipe = {-1, -1};
    std::array<int, 2> out_pipe = {-1, -1};
    // Only the pipes a setup needs are made; the others stay at -1.
    if ((setup.in == stdin_from::pipe && pipe(in_pipe.data()) != 0) ||
        (setup.out == stdout_to::stopping_reader && pipe(out_pipe.data()) != 0)) {
        std::perror("pipe");
        std::abort();
    }

    const pid_t child = fork();
    if (child == 0) {
        std::signal(SIGPIPE, SIG_DFL);
        const int in_fd = setup.in == stdin_from::pipe ? in_pipe[0] : open(in_path.c_str(), O_RDONLY);
        const int out_fd = setup.out == stdout_to::stopping_reader
                               ? out_pipe[1]
                               : open(setup.stdout_path != nullptr ? setup.stdout_path : out_path.c_str(),
                                      O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err_fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in_fd, 0);
        dup2(out_fd, 1);
        dup2(err_fd, 2);
        // Closes the descriptors above 2 and the parent's ends of the pipes. A child still holding
        // the write end of its input pipe would never see that input end.
        for (const int fd : {in_fd, out_fd, err_fd, in_pipe[1], out_pipe[0]}) {
            if (fd > 2) {
                close(fd);
            }
        }
        if (setup.in == stdin_from::closed) {
            close(0);
        }
        if (setup.out == stdout_to::closed) {
            close(1);
        }
        // The groups and gid are dropped before the uid, since after setuid a process that is no
        // longer root cannot change its groups. Failing here exits with 126.
        if (drop_privileges && (setgroups(0, nullptr) != 0 || setgid(user.gid) != 0 || setuid(user.uid) != 0)) {
            std::perror("dropping root's privileges");
            _exit(126);
        }
        // The limit is set after the privileges are dropped, as both the soft and the hard limit.
        if (setup.address_space != 0) {
            const rlimit limit = {static_cast<rlim_t>(setup.address_space), static_cast<rlim_t>(setup.address_space)};
            if (setrlimit(RLIMIT_AS, &limit) != 0) {
                std::perror("limiting the address space");
                _exit(126);
            }
        }
        // execv returns only when it fails, and that exits with 127.
        execv(path.c_str(), argv.data());
        std::perror(path.c_str());
        _exit(127);
    }
    std::string_view pending = setup.input;
    int to_child = in_pipe[1];
    int from_child = out_pipe[0];
    // The parent closes the child's pipe ends, so only the child holds them.
    for (const int fd : {in_pipe[0], out_pipe[1]}) {
        if (fd >= 0) {
            close(fd);
        }
    }
    for (const int fd : {to_child, from_child}) {
        if (fd >= 0) {
            // Non-blocking ends keep feed_pipe and drain_pipe from stalling the wait loop.
            fcntl(fd, F_SETFL, O_NONBLOCK);
        }
    }

    run_result result;
    int wait_status = 0;
    // A run still going after 30 seconds is killed with SIGKILL and reaped, and marked as timed
    // out.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::chrono::microseconds poll(50);
    while (waitpid(child, &wait_status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &wait_status, 0);
            result.timed_out = true;
            break;
        }
        feed_pipe(&to_child, &pending);
        drain_pipe(&from_child, &result.out, setup.reader_bytes);
        // Most runs take a few milliseconds: look often at first.
        std::this_thread::sleep_for(poll);
        // The pause doubles from 50 µs up to a ceiling of 2 ms: 50, 100, 200, 400, 800, 1600, then
        // 2000.
        poll = std::min(poll * 2, std::chrono::microseconds(2000));
    }
    // What the program wrote just before it ended.
    if (!result.timed_out) {
        // Collects what the program wrote just before it ended.
        drain_pipe(&from_child, &result.out, setup.reader_bytes);
    }
    for (const int fd : {to_child, from_child}) {
        if (fd >= 0) {
            close(fd);
        }
    }
    // status is set only on a normal exit, and signal only when a signal ended the run.
    if (result.timed_out) {
        result.err = "(timed out)";
    } else if (WIFEXITED(wait_status)) {
        result.status = WEXITSTATUS(wait_status);
    } else if (WIFSIGNALED(wait_status)) {
        result.signal = WTERMSIG(wait_status);
    }
    // Output that went to a file is read only after the program has ended.
    if (setup.out == stdout_to::file) {
        result.out = read_whole_file(out_path);
    }
    // On a timeout the err file is not read, so "(timed out)" stays as the error text.
    if (!result.timed_out) {
        result.err = read_whole_file(err_path);
    }
    std::remove(in_path.c_str());
    std::remove(out_path.c_str());
    std::remove(err_path.c_str());
    return result;
}

run_result run_graster(const std::vector<std::string>& args, const std::string& input, bool close_stdin,
                       const char* stdout_path) {
    run_setup setup;
    setup.input = input;
    // Closing stdin replaces the input file; otherwise the input text reaches the program through
    // a file.
    setup.in = close_stdin ? stdin_from::closed : stdin_from::file;
    setup.stdout_path = stdout_path;
    return run_graster(args, setup);
}

// Each argument is followed by one space, the last one too; the text is for failure messages.
std::string joined(const std::vector<std::string>& args) {
    std::string text;
    for (const auto& a : args) {
        text += a + " ";
    }
    return text;
}

// Counts newline characters, so a last line without one is not counted.
int line_count(const std::string& text) {
    int lines = 0;
    for (const char c : text) {
        lines += c == '\n' ? 1 : 0;
    }
    return lines;
}

// True only for non-empty text with every byte from 0x20 to 0x7E, so a tab or a newline fails.
bool is_one_printable_line(std::string_view message) {
    for (const char c : message) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7E) {
            return false;
        }
    }
    return !message.empty();
}

bool is_one_message_line(std::string_view err) {
    // Needs exactly one newline, at the end; "\n" alone fails because the printable part is empty.
    return err.ends_with('\n') && is_one_printable_line(err.substr(0, err.size() - 1));
}

std::map<std::string, std::string> figures_of(const std::string& text) {
    std::map<std::string, std::string> figures;
    std::istringstream lines(text);
    std::string line;
    // Splits each line at its first ": ". A later line with the same name overwrites the earlier
    // one, and lines without ": " are skipped.
    while (std::getline(lines, line)) {
        const std::size_t colon = line.find(": ");
        if (colon != std::string::npos) {
            figures[line.substr(0, colon)] = line.substr(colon + 2);
        }
    }
    return figures;
}

std::ptrdiff_t read_chunk(void* context, std::uint8_t* into, std::size_t size) {
    auto* input = static_cast<chunked_input*>(context);
    // Once a step has failed, this call and every later one fail with EIO.
    if (input->failed) {
        errno = EIO;
        return -1;
    }
    // The plan is used in turn and starts over at its end; an empty plan gives whatever size is
    // asked for. With plan {3, 0}, the first call gives up to 3 bytes and the second fails, and so
    // does every call after it.
    const std::size_t planned = input->plan.empty() ? size : input->plan[input->step % input->plan.size()];
    ++input->step;
    if (planned == 0) {
        input->failed = true;
        errno = EIO;
        return -1;
    }
    // Bounded by the plan, the caller's room and the bytes left; it returns 0 once all the bytes
    // are taken.
    const std::size_t take = std::min({planned, size, input->bytes.size() - input->at});
    std::memcpy(into, input->bytes.data() + input->at, take);
    input->at += take;
    return static_cast<std::ptrdiff_t>(take);
}

void memory_sink_open(memory_sink* memory) {
    memory->bytes.clear();
    // The sink writes into room, keeping SINK_PADDING bytes back from its size. Its flush callback
    // appends the used bytes to memory's string and sets used back to 0.
    memory->sink = {memory->room.data(), 0, memory->room.size() - SINK_PADDING,
                    [](byte_sink* sink) {
                        static_cast<memory_sink*>(sink->context)
                            ->bytes.append(reinterpret_cast<const char*>(sink->buffer), sink->used);
                        sink->used = 0;
                    },
                    memory, false};
}

// Hands over what the sink holds before returning; the reference is to memory's own string and is
// good only while memory lives.
const std::string& memory_sink_bytes(memory_sink* memory) {
    sink_hand_over(&memory->sink);
    return memory->bytes;
}

conversion_in_memory convert_in_memory(pm_file* file, const conversion_settings& settings,
                                       std::int32_t most_rows_of_none) {
    conversion_in_memory converted;
    picture_to_convert opened_picture;
    converted.opened = conversion_open_stream(file, settings, &opened_picture, &converted.error);
    // A picture that opens with zero width and more rows than most_rows_of_none is not converted,
    // so its stream stays empty.
    if (converted.opened && (opened_picture.width > 0 || opened_picture.height <= most_rows_of_none)) {
        memory_sink memory;
        memory_sink_open(&memory);
        converted.result = convert_picture(opened_picture, {.sink = &memory.sink});
        converted.stream = memory_sink_bytes(&memory);
        // An input failure's error text takes the place of any warning.
        if (converted.result == conversion_result::input_failed) {
            converted.error = conversion_input_error(opened_picture);
        } else if (conversion_warning(opened_picture) != nullptr) {
            converted.warning = conversion_warning(opened_picture);
        }
    }
    // The picture is closed whether or not it opened or was converted.
    conversion_close(&opened_picture);
    return converted;
}
