// SPDX-License-Identifier: MIT
// Helpers shared by the tests and the fuzz harnesses: hex text, the stream
// decoder's results as plain values, pictures built in memory, and a way to
// run the built programs.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "run.h"

using bytes = std::vector<std::uint8_t>;

// "C1 AA C0" <-> {0xC1, 0xAA, 0xC0}.
bytes from_hex(std::string_view hex);
std::string to_hex(const bytes& data);
bytes from_text(std::string_view text);

// "C1 AA C0" from the bytes of a text; binary outputs are compared so, so
// that a failure shows the bytes.
std::string to_hex(std::string_view data);

// Empty when `actual` and `expected` hold the same bytes; otherwise their
// sizes and, around the first difference, both in hex: long outputs compared
// so fail with a few lines instead of two pages of bytes.
std::string byte_difference(std::string_view actual, std::string_view expected);

// Rows as hex, "FF / 00 80".
std::string rows_hex(const std::vector<bytes>& rows);

// The test's reading of a line through the line decoder of
// stream_decoder.h: nullopt when the codes are malformed or do not give
// exactly `line_length` bytes.
std::optional<bytes> read_back_line(const bytes& coded, std::size_t line_length);

// A whole raster stream read back strictly by stream_decoder.h: the header's
// numbers and the packed rows drawn (each the row above XOR its record's
// map). nullopt on any deviation from the stream's form, or more rows than
// the header's height. Fewer rows are allowed: a conversion whose input fails
// still ends its stream properly, with the rows it read.
struct stream_read_back {
    int height = 0;
    int raster_width = 0;
    std::vector<bytes> rows;
};
std::optional<stream_read_back> read_back_stream(std::string_view stream);

// A picture of 0/1 pixels, row by row.
using picture = std::vector<std::vector<std::uint8_t>>;
std::string plain_pbm(const picture& rows, int width);
std::string raw_pbm(const picture& rows, int width);

// A PGM, PPM or PAM picture holding `samples` (width * height * depth, row by
// row) in the form `format` (PGM_FORMAT_PLAIN .. PAM_FORMAT of pnm.h). A PAM
// names `tuple` as its TUPLTYPE, and has none when it is null. Plain samples
// are separated by a space, rows end in a newline; raw samples above maxval
// 255 take two bytes, the most significant first.
std::string pnm_picture(int format, int width, int height, int depth, std::uint32_t maxval,
                        const std::vector<std::uint16_t>& samples, const char* tuple = nullptr);

// The raster stream's fixed parts, for building expected streams.
std::string stream_prefix(int height, int raster_width);
std::string stream_suffix();

struct run_result {
    int status = -1; // exit status, or -1 when ended by a signal or the timeout
    int signal = 0;  // the signal that ended it, if any
    bool timed_out = false;
    std::string out;
    std::string err;
};

// Where the program's standard input comes from and where its output goes.
enum class stdin_from { file, pipe, closed };
enum class stdout_to {
    file,           // captured in `out` (or written to `stdout_path`)
    closed,         // descriptor 1 not open at all
    stopping_reader // a pipe whose reader takes `reader_bytes` bytes into `out`, then closes it
};

struct run_setup {
    std::string input;
    stdin_from in = stdin_from::file;
    stdout_to out = stdout_to::file;
    const char* stdout_path = nullptr;
    std::size_t reader_bytes = 0;
    // Run as a user without privileges: when the tests run as root (as in
    // CI), the program runs as the user nobody, from a copy in the test's
    // folder so that nobody can reach it wherever the build lies.
    bool unprivileged = false;
    const char* argv0 = nullptr; // the name the program is started under, when not its path
    // The program's address space limited to this many bytes (RLIMIT_AS),
    // in a process of its own; 0: no limit.
    std::uint64_t address_space = 0;
};

// Runs a built program (GRASTER_BINARY, GRASTER_DECODE_BINARY) with `args`
// within a timeout (then killed, and `timed_out`), its standard streams set
// up as `setup` says; standard error is captured. Standard input from a
// file and standard output to one, as privileged as the test: the
// program's own function (graster_main.h, decode_main.h) runs in this
// process instead, with no timeout, the test's descriptors 0 to 2 pointed
// at the files meanwhile. Pipes, a closed stream and a user without
// privileges take a process.
run_result run_program(const char* program, const std::vector<std::string>& args, const run_setup& setup);
run_result run_graster(const std::vector<std::string>& args, const run_setup& setup);

// The common case: `input` on standard input from a file (or standard input
// closed), standard output captured or written to `stdout_path`.
run_result run_graster(const std::vector<std::string>& args, const std::string& input = "", bool close_stdin = false,
                       const char* stdout_path = nullptr);
run_result run_graster_decode(const std::vector<std::string>& args, const std::string& input = "");

// Writes `content` to a fresh file in the test's temporary folder and returns
// its path. The folder is made on first use and removed, with all that the
// test and the programs it ran left in it, when the test process exits.
std::string temp_file(const std::string& name, const std::string& content);
std::string temp_folder();

// Waits until `ready()` is true, asking every few milliseconds, for at most
// `limit`; false when it never was. For a state that another process
// brings about: a loaded machine makes the wait longer, never wrong.
bool wait_until(const std::function<bool()>& ready, std::chrono::milliseconds limit = std::chrono::seconds(30));

// Linux, from /proc: true while process `pid` sleeps in the kernel, waiting
// for something (input, room to write), rather than running.
bool process_asleep(int pid);

// Linux, from /proc: true while `signal` has been sent to process `pid` and
// not yet taken by it.
bool signal_pending(int pid, int signal);

// The whole content of a file, "" when it cannot be read.
std::string read_whole_file(const std::string& path);

// The arguments as one line, for a test's trace.
std::string joined(const std::vector<std::string>& args);

// Number of lines in a message.
int line_count(const std::string& text);

// True for a message as the programs print their reasons: not empty, one
// line of printable characters only.
bool is_one_printable_line(std::string_view message);

// True for what a program writes on standard error when it fails: one such
// message and the newline that ends it.
bool is_one_message_line(std::string_view err);

// The "name: value" lines of --info, by name.
std::map<std::string, std::string> figures_of(const std::string& text);

// Input handed out as a slow pipe or a flaky device would: in chunks whose
// sizes follow `plan` in turn (a size of 0 fails that read with EIO, and
// every read after it), for pm_open_source. The readers must read the same
// from it as from the bytes in memory.
struct chunked_input {
    std::span<const std::uint8_t> bytes;
    std::vector<std::size_t> plan;
    std::size_t at = 0;   // the next byte to hand out
    std::size_t step = 0; // the next entry of the plan
    bool failed = false;  // a read has failed
};
std::ptrdiff_t read_chunk(void* input, std::uint8_t* into, std::size_t size);

// A byte sink that keeps what it is handed in memory: the stream a test or
// a fuzz harness checks, written without the process's output. Not to be
// copied or moved once open (the sink points into it).
struct memory_sink {
    sink_buffer<4096> room;
    byte_sink sink;
    std::string bytes;
};
void memory_sink_open(memory_sink* memory);
// Every byte written to it, those still held too.
const std::string& memory_sink_bytes(memory_sink* memory);

// What the run makes of the picture on `file` (which it closes), in this
// process, the stream written to memory.
struct conversion_in_memory {
    bool opened = false;
    std::string error;                                  // why it was not opened, or why a row failed
    std::string warning;                                // damage recovered from (conversion_warning)
    conversion_result result = conversion_result::done;
    std::string stream;
};
// `most_rows_of_none`: a picture of width 0 and more rows than this is
// opened but not converted (its rows cost nothing to claim), `opened` true
// and `stream` empty.
conversion_in_memory convert_in_memory(pm_file* file, const conversion_settings& settings,
                                       std::int32_t most_rows_of_none = INT32_MAX);
