// SPDX-License-Identifier: MIT
#include "pbm.h"
#include "pm_internal.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

using namespace pm_internal;

namespace pm_internal {

std::array<char, 8> describe_byte(int c) {
    std::array<char, 8> text{};
    if (c >= 0x21 && c <= 0x7E) {
        std::snprintf(text.data(), text.size(), "'%c'", c);
    } else {
        std::snprintf(text.data(), text.size(), "0x%02X", c & 0xFF);
    }
    return text;
}

// Leading zeros are allowed.
bool read_number(pm_file* file, const char* what, bool last, std::int32_t limit, std::int32_t* value) {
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
        if (number > limit) {
            return fail(file, "malformed header: the %s is above %d", what, limit);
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

bool read_magic(pm_file* file, const char* kind, int* digit) {
    const int first = next_byte(file);
    if (first == END_OF_INPUT) {
        char text[ERROR_TEXT_SIZE];
        std::snprintf(text, sizeof text, "empty input, not %s picture", kind);
        return fail_at_end(file, text);
    }
    const int second = next_byte(file);
    if (first != 'P' || second < '1' || second > '7') {
        if (second == END_OF_INPUT && file->read_errno != 0) {
            return fail(file, "%s", std::strerror(file->read_errno));
        }
        return fail(file, "not %s picture", kind);
    }
    *digit = second;
    return true;
}

bool read_pbm_size(pm_file* file, std::int32_t* width, std::int32_t* height) {
    if (!read_number(file, "width", false, PBM_NUMBER_MAX, width) ||
        !read_number(file, "height", true, PBM_NUMBER_MAX, height)) {
        return false;
    }
    file->height = *height;
    file->rows_read = 0;
    return true;
}

bool check_rows_left(pm_file* file) {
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

} // namespace pm_internal

namespace {

bool check_row(pm_file* file, int format) {
    if (format != PBM_FORMAT_PLAIN && format != PBM_FORMAT_RAW) {
        return fail(file, "unknown picture format");
    }
    return check_rows_left(file);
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

// Plain PBM a word at a time. Eight bytes are loaded as one number, first
// byte lowest, and told apart all at once: a run of digits ("01101001"), or
// digits each followed by a space ("0 1 1 0 "), the two layouts that
// programs write. Each byte of the word is compared with what it must be;
// the lowest byte that differs ends the run.
constexpr std::uint64_t EVERY_BYTE = 0x0101010101010101;
constexpr std::uint64_t DIGITS_MASK = 0xFE * EVERY_BYTE;    // '0' and '1' differ only in bit 0
constexpr std::uint64_t DIGITS = 0x30 * EVERY_BYTE;         // ... and are 0x30 in the rest
constexpr std::uint64_t SPACED_MASK = 0xFFFEFFFEFFFEFFFE;   // d_d_d_d_ (lowest byte first)
constexpr std::uint64_t SPACED = 0x2030203020302030;        // 0x30|0x31, then ' '
constexpr std::uint64_t SPACED_PIXELS = 0x0001000100010001; // bit 0 of every other byte
constexpr std::uint64_t FIRST_SEVEN = 0x00FFFFFFFFFFFFFF;   // four spaced pixels need not the last space
// Multipliers that gather bit 0 of the bytes into the top of the product,
// the first byte's highest: the partial products never meet, so nothing
// carries into the bits taken.
constexpr std::uint64_t GATHER_RUN = 0x8040201008040201;    // byte i's bit to bit 63 - i
constexpr std::uint64_t GATHER_SPACED = 0x8000400020001000; // byte 2i's bit to bit 63 - i
constexpr std::size_t WORD_BYTES = 8;

std::uint64_t load_word(const std::uint8_t* bytes) {
    std::uint64_t word = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&word, bytes, WORD_BYTES);
    } else {
        for (std::size_t i = WORD_BYTES; i-- > 0;) {
            word = word << 8 | bytes[i];
        }
    }
    return word;
}

// Stores the lowest `count` bytes of `word`, lowest first.
void store_bytes(std::uint8_t* bytes, std::uint64_t word, int count) {
    // The whole words of the tight loop in one store each.
    if (std::endian::native == std::endian::little && (count == 8 || count == 4)) {
        if (count == 8) {
            std::memcpy(bytes, &word, 8);
        } else {
            const auto half = static_cast<std::uint32_t>(word);
            std::memcpy(bytes, &half, 4);
        }
        return;
    }
    for (int i = 0; i < count; ++i) {
        bytes[i] = static_cast<std::uint8_t>(word >> (8 * i));
    }
}

// The number of leading bytes (0 to 8) of `word` that match what `mask`
// and `expected` ask for.
int matching_bytes(std::uint64_t word, std::uint64_t mask, std::uint64_t expected) {
    const std::uint64_t differ = (word & mask) ^ expected;
    return differ == 0 ? 8 : std::countr_zero(differ) / 8;
}

// Where the pixels of a plain row go: `run` takes the first `count` bytes
// of a word of digits, `spaced` the first `count` digits of a spaced word.
struct plain_to_pixels { // one byte a pixel, as pbm_read_row gives them
    std::uint8_t* pixels;

    void run(std::int32_t x, std::uint64_t word, int count) const {
        store_bytes(pixels + x, word & EVERY_BYTE, count);
    }
    void spaced(std::int32_t x, std::uint64_t word, int count) const {
        // Bytes 0, 2, 4 and 6 to 0, 1, 2 and 3.
        std::uint64_t bits = word & SPACED_PIXELS;
        bits |= bits >> 8;
        store_bytes(pixels + x, (bits & 0xFFFF) | (bits >> 16 & 0xFFFF0000), count);
    }
};

struct plain_to_packed { // eight a byte, as pbm_read_row_packed gives them; cleared first
    std::uint8_t* packed;

    // At most 8 pixels, the first highest in `bits`: one byte or two.
    void place(std::int32_t x, std::uint32_t bits, int count) const {
        const auto at = static_cast<std::size_t>(x / 8);
        const std::uint32_t placed = bits << (16 - x % 8 - count);
        packed[at] |= static_cast<std::uint8_t>(placed >> 8);
        if (x % 8 + count > 8) {
            packed[at + 1] |= static_cast<std::uint8_t>(placed);
        }
    }
    void run(std::int32_t x, std::uint64_t word, int count) const {
        place(x, static_cast<std::uint32_t>(((word & EVERY_BYTE) * GATHER_RUN) >> 56) >> (8 - count), count);
    }
    void spaced(std::int32_t x, std::uint64_t word, int count) const {
        place(x, static_cast<std::uint32_t>(((word & SPACED_PIXELS) * GATHER_SPACED) >> 60) >> (4 - count), count);
    }
};

// Takes up to `wanted` (1 or more) plain pixels at once where the buffer
// holds them in one of the word layouts, after skipping whitespace; hands
// them to `sink` at `x`. Returns how many it took: 0 when the next bytes
// are anything else (a comment, a bad byte, the buffer's end), which the
// pixel by pixel reader deals with. It consumes exactly what that reader
// would for the same pixels: the space after the last is left.
template <typename Sink>
int read_plain_pixels_at_once(pm_file* file, std::int32_t x, std::int32_t wanted, const Sink& sink) {
    std::size_t pos = file->pos;
    while (pos < file->end && is_space(file->data[pos])) {
        ++pos;
    }
    file->pos = pos;
    if (file->end - pos < WORD_BYTES) {
        return 0;
    }
    const std::uint64_t word = load_word(file->data + pos);
    const int run = matching_bytes(word, DIGITS_MASK, DIGITS);
    if (run >= 2) {
        const int taken = static_cast<int>(std::min<std::int32_t>(run, wanted));
        sink.run(x, word, taken);
        file->pos += static_cast<std::size_t>(taken);
        return taken;
    }
    const int spaced = (matching_bytes(word, SPACED_MASK, SPACED) + 1) / 2;
    const int taken = static_cast<int>(std::min<std::int32_t>(spaced, wanted));
    if (taken > 0) {
        sink.spaced(x, word, taken);
        file->pos += static_cast<std::size_t>(2 * taken - 1);
    }
    return taken;
}

// Reads a plain row into `sink`. Whole words in a tight loop while the row
// and the buffer last; the rest a few pixels at a time, or one.
template <typename Sink>
bool read_plain_row(pm_file* file, std::int32_t width, const Sink& sink) {
    std::int32_t x = 0;
    while (x < width) {
        const std::uint8_t* data = file->data;
        const std::size_t end = file->end;
        std::size_t pos = file->pos;
        while (width - x >= static_cast<std::int32_t>(WORD_BYTES)) {
            // The separators programs write; any other goes the long way.
            if (pos < end && (data[pos] == ' ' || data[pos] == '\n')) {
                ++pos;
            }
            if (end - pos < WORD_BYTES) {
                break;
            }
            const std::uint64_t word = load_word(data + pos);
            if ((word & DIGITS_MASK) == DIGITS) {
                sink.run(x, word, 8);
                pos += 8;
                x += 8;
            } else if ((word & SPACED_MASK & FIRST_SEVEN) == (SPACED & FIRST_SEVEN)) {
                sink.spaced(x, word, 4);
                pos += 7;
                x += 4;
            } else {
                break;
            }
        }
        file->pos = pos;
        if (x == width) {
            break;
        }
        int count = read_plain_pixels_at_once(file, x, width - x, sink);
        if (count == 0) {
            std::uint8_t pixel = 0;
            if (!read_plain_pixel(file, &pixel)) {
                return false;
            }
            sink.run(x, pixel, 1);
            count = 1;
        }
        x += count;
    }
    return true;
}

std::size_t packed_size(std::int32_t width) {
    return (static_cast<std::size_t>(width) + 7) / 8;
}

std::uint8_t pad_mask(std::int32_t width) {
    const int used = width % 8;
    return static_cast<std::uint8_t>(used == 0 ? 0xFF : 0xFF << (8 - used));
}

// The name pbm_init was given: what a failure's line starts with.
std::string program_name;

[[noreturn]] void die(const char* subject, const char* message) {
    std::string line = program_name.empty() ? std::string() : program_name + ": ";
    if (subject != nullptr) {
        line += subject;
        line += ": ";
    }
    line += message;
    line += '\n';
    std::fputs(line.c_str(), stderr);
    std::exit(PM_EXIT_FAILURE);
}

} // namespace

bool pm_internal::read_raw_bytes(pm_file* file, std::uint8_t* out, std::size_t count) {
    // Most rows lie whole in the buffer: one copy and done.
    if (count > 0 && count <= file->end - file->pos) {
        std::memcpy(out, file->data + file->pos, count);
        file->pos += count;
        return true;
    }
    return copy_bytes(file, out, count) == count || fail_row_ends(file);
}

bool pbm_read_header(pm_file* file, std::int32_t* width, std::int32_t* height, int* format) {
    int second = 0;
    if (!read_magic(file, "a PBM", &second)) {
        return false;
    }
    if (second != '1' && second != '4') {
        return fail(file, "a P%c picture, not PBM", second);
    }
    std::int32_t w = 0;
    std::int32_t h = 0;
    if (!read_pbm_size(file, &w, &h)) {
        return false;
    }
    *width = w;
    *height = h;
    *format = ('P' << 8) | second;
    return true;
}

bool pbm_read_row(pm_file* file, std::span<std::uint8_t> pixels, std::int32_t width, int format) {
    if (!check_row(file, format)) {
        return false;
    }
    if (format == PBM_FORMAT_PLAIN) {
        const bool read = read_plain_row(file, width, plain_to_pixels{pixels.data()});
        if (!read) {
            return false;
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
        const bool read = read_plain_row(file, width, plain_to_packed{packed.data()});
        if (!read) {
            return false;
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

void pbm_init(int* argc, char** argv) {
    const std::string_view name = *argc > 0 && argv[0] != nullptr ? argv[0] : "";
    const std::size_t slash = name.find_last_of("/\\");
    program_name = name.substr(slash == std::string_view::npos ? 0 : slash + 1);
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
