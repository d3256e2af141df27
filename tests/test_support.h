// Helpers shared by the tests: hex text, a decoder of the line code that is
// independent of the encoder, pictures built in memory, and a way to run the
// built program.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using bytes = std::vector<std::uint8_t>;

// "C1 AA C0" <-> {0xC1, 0xAA, 0xC0}.
bytes from_hex(std::string_view hex);
std::string to_hex(const bytes& data);
bytes from_text(std::string_view text);

// Decodes one coded line; nullopt when the codes are malformed or do not
// give exactly `line_length` bytes.
std::optional<bytes> decode_line(const bytes& coded, std::size_t line_length);

// A whole raster stream read back strictly: the header's numbers and the
// packed rows drawn (each the row above XOR its record's map). nullopt on any
// deviation from the stream's form, or more rows than the header's height.
// Fewer rows are allowed: a conversion whose input fails still ends its
// stream properly, with the rows it read.
struct decoded_stream {
    int height = 0;
    int raster_width = 0;
    std::vector<bytes> rows;
};
std::optional<decoded_stream> decode_stream(std::string_view stream);

// A picture of 0/1 pixels, row by row.
using picture = std::vector<std::vector<std::uint8_t>>;
std::string plain_pbm(const picture& rows, int width);
std::string raw_pbm(const picture& rows, int width);

// The raster stream's fixed parts, for building expected streams.
std::string stream_prefix(int height, int raster_width);
std::string stream_suffix();

struct run_result {
    int status = -1;   // exit status, or -1 when ended by a signal or the timeout
    int signal = 0;    // the signal that ended it, if any
    std::string out;
    std::string err;
};

// Runs the built graster with `args`, `input` on standard input (unless
// `close_stdin`), within a timeout. Standard output is captured, or goes to
// `stdout_path` when one is named.
run_result run_graster(const std::vector<std::string>& args, const std::string& input = "",
                       bool close_stdin = false, const char* stdout_path = nullptr);

// Writes `content` to a fresh file in the test's temporary folder and returns
// its path.
std::string temp_file(const std::string& name, const std::string& content);

// Number of lines in a message.
int line_count(const std::string& text);
