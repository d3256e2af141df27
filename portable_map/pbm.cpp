// SPDX-License-Identifier: MIT
#include "pbm.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <sys/stat.h>

namespace {

// Large enough that a raw picture streams in few reads, small enough to sit
// in cache beside the rows.
constexpr std::size_t READ_BUFFER_SIZE = 64 * 1024;
constexpr std::size_t ERROR_TEXT_SIZE = 160;
constexpr int END_OF_INPUT = -1;

// The name messages start with, as pbm_init was given it.
std::string program_name;

} // namespace

struct pm_file {
    std::FILE* stream = nullptr; // null for a memory stream
    bool owns_stream = false;    // standard input is never closed
    std::string name;
    const std::uint8_t* data = nullptr; // bytes not yet consumed are data[pos, end)
    std::size_t pos = 0;
    std::size_t end = 0;
    bool at_end = false;
    int read_errno = 0;
    std::int32_t height = 0;
    std::int32_t rows_read = 0;
    std::array<char, ERROR_TEXT_SIZE> error{};
    std::array<std::uint8_t, READ_BUFFER_SIZE> buffer;
};

namespace {

bool fail(pm_file* file, const char* format, ...) __attribute__((format(printf, 2, 3)));

bool fail(pm_file* file, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(file->error.data(), file->error.size(), format, args);
    va_end(args);
    return false;
}

// Refills the buffer; false at the end of input or on a read error.
bool refill(pm_file* file) {
    if (file->at_end || file->stream == nullptr) {
        file->at_end = true;
        return false;
    }
    const std::size_t got = std::fread(file->buffer.data(), 1, file->buffer.size(), file->stream);
    if (got == 0) {
        if (std::ferror(file->stream) != 0) {
            file->read_errno = errno != 0 ? errno : EIO;
        }
        file->at_end = true;
        return false;
    }
    file->data = file->buffer.data();
    file->pos = 0;
    file->end = got;
    return true;
}

int next_byte(pm_file* file) {
    if (file->pos == file->end && !refill(file)) {
        return END_OF_INPUT;
    }
    return file->data[file->pos++];
}

bool is_space(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A comment runs from '#' to the end of its line. Returns the character that
// ends it (the newline itself, or END_OF_INPUT).
int skip_comment(pm_file* file) {
    int c = next_byte(file);
    while (c != '\n' && c != '\r' && c != END_OF_INPUT) {
        c = next_byte(file);
    }
    return c;
}

// The next byte that is neither whitespace nor part of a comment.
int next_significant_byte(pm_file* file) {
    int c = next_byte(file);
    while (is_space(c) || c == '#') {
        if (c == '#') {
            skip_comment(file);
        }
        c = next_byte(file);
    }
    return c;
}

// Shows an unexpected byte so that a control character cannot reach the
// terminal through the message.
std::array<char, 8> describe_byte(int c) {
    std::array<char, 8> text{};
    if (c >= 0x21 && c <= 0x7E) {
        std::snprintf(text.data(), text.size(), "'%c'", c);
    } else {
        std::snprintf(text.data(), text.size(), "0x%02X", c & 0xFF);
    }
    return text;
}

bool fail_at_end(pm_file* file, const char* what) {
    if (file->read_errno != 0) {
        return fail(file, "%s", std::strerror(file->read_errno));
    }
    return fail(file, "%s", what);
}

// Reads one header number: whitespace and comments, then decimal digits up
// to the next whitespace or comment. Leading zeros are allowed.
bool read_number(pm_file* file, const char* what, bool last, std::int32_t* value) {
    int c = next_significant_byte(file);
    if (c == END_OF_INPUT) {
        char text[ERROR_TEXT_SIZE];
        std::snprintf(text, sizeof text, "header ends before the %s", what);
        return fail_at_end(file, text);
    }
    if (c < '0' || c > '9') {
        return fail(file, "malformed header: the %s is %s, not a number", what, describe_byte(c).data());
    }
    std::int64_t number = 0;
    while (c >= '0' && c <= '9') {
        number = number * 10 + (c - '0');
        if (number > PBM_NUMBER_MAX) {
            return fail(file, "malformed header: the %s is above %d", what, PBM_NUMBER_MAX);
        }
        c = next_byte(file);
    }
    // The byte after the height is the single separator before the rows; in
    // the raw form the rows may begin with any byte right after it.
    if (c == '#') {
        c = skip_comment(file);
    }
    if (c == END_OF_INPUT) {
        if (file->read_errno != 0) {
            return fail(file, "%s", std::strerror(file->read_errno));
        }
        if (!last) {
            return fail(file, "header ends after the %s", what);
        }
    } else if (!is_space(c)) {
        return fail(file, "malformed header: %s after the %s", describe_byte(c).data(), what);
    }
    *value = static_cast<std::int32_t>(number);
    return true;
}

bool check_row(pm_file* file, int format) {
    if (format != PBM_FORMAT_PLAIN && format != PBM_FORMAT_RAW) {
        return fail(file, "unknown picture format");
    }
    if (file->rows_read >= file->height) {
        return fail(file, "no rows left: the picture has %d", file->height);
    }
    return true;
}

bool fail_row_ends(pm_file* file) {
    char text[ERROR_TEXT_SIZE];
    std::snprintf(text, sizeof text, "picture ends in row %d of %d", file->rows_read + 1, file->height);
    return fail_at_end(file, text);
}

// The next plain pixel, 0 or 1; whitespace and comments between pixels are
// skipped.
bool read_plain_pixel(pm_file* file, std::uint8_t* pixel) {
    const int c = next_significant_byte(file);
    if (c == '0' || c == '1') {
        *pixel = static_cast<std::uint8_t>(c - '0');
        return true;
    }
    if (c == END_OF_INPUT) {
        return fail_row_ends(file);
    }
    return fail(file, "bad pixel %s in row %d (plain PBM pixels are 0 or 1)", describe_byte(c).data(),
                file->rows_read + 1);
}

// Copies up to `count` of the bytes that follow to `out`; fewer only at the
// end of input or on a read error.
std::size_t copy_bytes(pm_file* file, std::uint8_t* out, std::size_t count) {
    std::size_t copied = 0;
    while (copied < count) {
        if (file->pos == file->end && !refill(file)) {
            break;
        }
        const std::size_t take = std::min(count - copied, file->end - file->pos);
        std::memcpy(out + copied, file->data + file->pos, take);
        file->pos += take;
        copied += take;
    }
    return copied;
}

// Makes the next `count` bytes (at most PM_PEEK_MAX) lie in the buffer
// together, reading more as needed; fewer only at the end of input.
void gather(pm_file* file, std::size_t count) {
    if (file->stream == nullptr || file->end - file->pos >= count || file->at_end) {
        return;
    }
    const std::size_t kept = file->end - file->pos;
    if (kept > 0) {
        std::memmove(file->buffer.data(), file->data + file->pos, kept);
    }
    file->data = file->buffer.data();
    file->pos = 0;
    file->end = kept;
    while (file->end < count) {
        const std::size_t got =
            std::fread(file->buffer.data() + file->end, 1, file->buffer.size() - file->end, file->stream);
        if (got == 0) {
            if (std::ferror(file->stream) != 0) {
                file->read_errno = errno != 0 ? errno : EIO;
            }
            file->at_end = true;
            return;
        }
        file->end += got;
    }
}

// Copies the next `count` raw bytes to `out`.
bool read_raw_bytes(pm_file* file, std::uint8_t* out, std::size_t count) {
    // Most rows lie whole in the buffer: one copy and done.
    if (count > 0 && count <= file->end - file->pos) {
        std::memcpy(out, file->data + file->pos, count);
        file->pos += count;
        return true;
    }
    return copy_bytes(file, out, count) == count || fail_row_ends(file);
}

std::size_t packed_size(std::int32_t width) {
    return (static_cast<std::size_t>(width) + 7) / 8;
}

std::uint8_t pad_mask(std::int32_t width) {
    const int used = width % 8;
    return static_cast<std::uint8_t>(used == 0 ? 0xFF : 0xFF << (8 - used));
}

// Appends `text` with its control characters shown as '?': messages carry
// file names and arguments, and standard error is usually the terminal whose
// raster they would otherwise reprogram.
void append_printable(std::string* line, std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        *line += (byte < 0x20 || byte == 0x7F) ? '?' : c;
    }
}

[[noreturn]] void die(const char* subject, const char* message) {
    pm_report(subject, message);
    std::exit(PM_EXIT_FAILURE);
}

} // namespace

pm_file* pm_open_file(const char* name, int* err_number) {
    const bool is_stdin = std::string_view(name) == "-";
    std::FILE* stream = is_stdin ? stdin : std::fopen(name, "rb");
    if (stream == nullptr) {
        *err_number = errno;
        return nullptr;
    }
    struct stat info {};
    if (fstat(fileno(stream), &info) == 0 && S_ISDIR(info.st_mode)) {
        if (!is_stdin) {
            std::fclose(stream);
        }
        *err_number = EISDIR;
        return nullptr;
    }
    auto* file = new pm_file;
    file->stream = stream;
    file->owns_stream = !is_stdin;
    file->name = is_stdin ? "standard input" : name;
    return file;
}

pm_file* pm_open_memory(std::span<const std::uint8_t> bytes, const char* display_name) {
    auto* file = new pm_file;
    file->name = display_name;
    file->data = bytes.data();
    file->end = bytes.size();
    return file;
}

bool pbm_read_header(pm_file* file, std::int32_t* width, std::int32_t* height, int* format) {
    const int first = next_byte(file);
    if (first == END_OF_INPUT) {
        return fail_at_end(file, "empty input, not a PBM picture");
    }
    const int second = next_byte(file);
    if (first != 'P' || second < '1' || second > '7') {
        if (second == END_OF_INPUT && file->read_errno != 0) {
            return fail(file, "%s", std::strerror(file->read_errno));
        }
        return fail(file, "not a PBM picture");
    }
    if (second != '1' && second != '4') {
        return fail(file, "a P%c picture, not PBM: convert it to black-and-white PBM first", second);
    }
    std::int32_t w = 0;
    std::int32_t h = 0;
    if (!read_number(file, "width", false, &w) || !read_number(file, "height", true, &h)) {
        return false;
    }
    *width = w;
    *height = h;
    *format = ('P' << 8) | second;
    file->height = h;
    file->rows_read = 0;
    return true;
}

bool pbm_read_row(pm_file* file, std::span<std::uint8_t> pixels, std::int32_t width, int format) {
    if (!check_row(file, format)) {
        return false;
    }
    if (format == PBM_FORMAT_PLAIN) {
        for (std::int32_t x = 0; x < width; ++x) {
            if (!read_plain_pixel(file, &pixels[static_cast<std::size_t>(x)])) {
                return false;
            }
        }
    } else {
        std::array<std::uint8_t, 4096> chunk;
        std::int32_t x = 0;
        while (x < width) {
            const std::int32_t chunk_pixels =
                std::min<std::int32_t>(width - x, static_cast<std::int32_t>(chunk.size() * 8));
            const std::size_t chunk_bytes = packed_size(chunk_pixels);
            if (!read_raw_bytes(file, chunk.data(), chunk_bytes)) {
                return false;
            }
            for (std::int32_t i = 0; i < chunk_pixels; ++i) {
                const std::uint8_t byte = chunk[static_cast<std::size_t>(i / 8)];
                pixels[static_cast<std::size_t>(x + i)] = static_cast<std::uint8_t>((byte >> (7 - i % 8)) & 1);
            }
            x += chunk_pixels;
        }
    }
    ++file->rows_read;
    return true;
}

bool pbm_read_row_packed(pm_file* file, std::span<std::uint8_t> packed, std::int32_t width, int format) {
    const std::size_t bytes = packed_size(width);
    // The common case, a raw row that lies whole in the buffer, in a few
    // instructions: this runs once per row of a long strip.
    if (format == PBM_FORMAT_RAW && file->rows_read < file->height && bytes > 0 && bytes <= file->end - file->pos) {
        std::memcpy(packed.data(), file->data + file->pos, bytes);
        file->pos += bytes;
        packed[bytes - 1] &= pad_mask(width);
        ++file->rows_read;
        return true;
    }
    if (!check_row(file, format)) {
        return false;
    }
    if (format == PBM_FORMAT_PLAIN) {
        std::fill_n(packed.begin(), bytes, std::uint8_t{0});
        for (std::int32_t x = 0; x < width; ++x) {
            std::uint8_t pixel = 0;
            if (!read_plain_pixel(file, &pixel)) {
                return false;
            }
            packed[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(pixel << (7 - x % 8));
        }
    } else {
        if (!read_raw_bytes(file, packed.data(), bytes)) {
            return false;
        }
        if (bytes > 0) {
            packed[bytes - 1] &= pad_mask(width);
        }
    }
    ++file->rows_read;
    return true;
}

bool pm_read_bytes(pm_file* file, std::span<std::uint8_t> out, std::size_t* got) {
    *got = copy_bytes(file, out.data(), out.size());
    return file->read_errno == 0 || fail(file, "%s", std::strerror(file->read_errno));
}

bool pm_peek(pm_file* file, std::span<std::uint8_t> out, std::size_t* got) {
    const std::size_t count = std::min(out.size(), PM_PEEK_MAX);
    gather(file, count);
    *got = std::min(count, file->end - file->pos);
    if (*got > 0) {
        std::memcpy(out.data(), file->data + file->pos, *got);
    }
    return file->read_errno == 0 || fail(file, "%s", std::strerror(file->read_errno));
}

const char* pm_last_error(const pm_file* file) {
    return file->error.data();
}

const char* pm_display_name(const pm_file* file) {
    return file->name.c_str();
}

void pm_close_file(pm_file* file) {
    if (file->owns_stream) {
        std::fclose(file->stream);
    }
    delete file;
}

void pm_message(const char* program, const char* subject, const char* message) {
    std::string line;
    if (program != nullptr && program[0] != '\0') {
        append_printable(&line, program);
        line += ": ";
    }
    if (subject != nullptr) {
        append_printable(&line, subject);
        line += ": ";
    }
    append_printable(&line, message);
    line += '\n';
    std::fputs(line.c_str(), stderr);
}

void pm_report(const char* subject, const char* message) {
    pm_message(program_name.c_str(), subject, message);
}

void pbm_init(int* argc, char** argv) {
    if (*argc > 0 && argv[0] != nullptr) {
        program_name = argv[0];
    }
}

pm_file* pm_openr(const char* name) {
    int err_number = 0;
    pm_file* file = pm_open_file(name, &err_number);
    if (file == nullptr) {
        die(std::string_view(name) == "-" ? "standard input" : name, std::strerror(err_number));
    }
    return file;
}

void pbm_readpbminit(pm_file* file, std::int32_t* width, std::int32_t* height, int* format) {
    if (!pbm_read_header(file, width, height, format)) {
        die(pm_display_name(file), pm_last_error(file));
    }
}

std::uint8_t* pm_allocrow(std::int32_t width, std::size_t element_size) {
    const std::size_t count = width > 0 ? static_cast<std::size_t>(width) : 1;
    void* row = std::calloc(count, element_size);
    if (row == nullptr) {
        die(nullptr, "out of memory");
    }
    return static_cast<std::uint8_t*>(row);
}

void pm_freerow(std::uint8_t* row) {
    std::free(row);
}

void pbm_readpbmrow(pm_file* file, std::uint8_t* pixels, std::int32_t width, int format) {
    if (!pbm_read_row(file, std::span(pixels, static_cast<std::size_t>(width > 0 ? width : 0)), width, format)) {
        die(pm_display_name(file), pm_last_error(file));
    }
}

void pm_close(pm_file* file) {
    pm_close_file(file);
}
