// SPDX-License-Identifier: MIT
#include "stream/stream_decoder.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

constexpr int END_OF_INPUT = -1;
// What tells the end from another record after a count byte.
constexpr int CLOSING_START = static_cast<std::uint8_t>(CLOSING_SEQUENCES[0][0]);

// The longest a number's digits are quoted in a message.
constexpr int QUOTED_DIGITS = 20;

bool fail_at(decode_failure* failure, std::size_t offset, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

bool fail_at(decode_failure* failure, std::size_t offset, const char* format, ...) {
    failure->offset = offset;
    va_list args;
    va_start(args, format);
    std::vsnprintf(failure->what.data(), failure->what.size(), format, args);
    va_end(args);
    return false;
}

// A byte as a message shows it: its value, with the character when that is
// printable (never a control byte: messages go to the terminal too).
std::array<char, 24> describe_byte(int byte, const char* at_end) {
    std::array<char, 24> text{};
    if (byte == END_OF_INPUT) {
        std::snprintf(text.data(), text.size(), "%s", at_end);
    } else if (byte >= 0x21 && byte <= 0x7E) {
        std::snprintf(text.data(), text.size(), "0x%02X '%c'", byte, byte);
    } else {
        std::snprintf(text.data(), text.size(), "0x%02X", byte);
    }
    return text;
}

// A sequence as a message shows it: ESC "[=11l", ESC FF.
std::array<char, 40> describe_sequence(std::string_view sequence) {
    std::array<char, 40> text{};
    std::size_t used = 0;
    bool quoted = false;
    const auto put = [&](const char* piece) {
        const int wrote = std::snprintf(text.data() + used, text.size() - used, "%s", piece);
        used = std::min(text.size() - 1, used + static_cast<std::size_t>(wrote));
    };
    for (const char c : sequence) {
        const bool printable = c >= 0x20 && c <= 0x7E;
        if (quoted && !printable) {
            put("\"");
            quoted = false;
        }
        if (used > 0 && !quoted) {
            put(" ");
        }
        if (printable) {
            if (!quoted) {
                put("\"");
                quoted = true;
            }
            const char one[] = {c, '\0'};
            put(one);
        } else {
            put(c == '\033' ? "ESC" : c == '\f' ? "FF" : "?");
        }
    }
    if (quoted) {
        put("\"");
    }
    return text;
}

struct reader {
    std::span<const std::uint8_t> stream;
    std::size_t pos = 0;
    decode_failure* failure = nullptr;
};

int peek(const reader& in) {
    return in.pos < in.stream.size() ? in.stream[in.pos] : END_OF_INPUT;
}

bool is_digit(int c) {
    return c >= '0' && c <= '9';
}

bool fail_expected(reader& in, const char* what) {
    return fail_at(in.failure, in.pos, "expected %s, found %s", what,
                   describe_byte(peek(in), "the end of the stream").data());
}

bool expect_sequence(reader& in, std::string_view sequence, const char* name) {
    for (const char c : sequence) {
        if (peek(in) != static_cast<std::uint8_t>(c)) {
            char what[120];
            std::snprintf(what, sizeof what, "%s (%s)", name, describe_sequence(sequence).data());
            return fail_expected(in, what);
        }
        ++in.pos;
    }
    return true;
}

// A group of sequences, named in messages as "<kind> 2 of 4".
bool expect_sequences(reader& in, std::span<const std::string_view> sequences, const char* kind) {
    for (std::size_t i = 0; i < sequences.size(); ++i) {
        char name[40];
        std::snprintf(name, sizeof name, "%s %d of %d", kind, static_cast<int>(i + 1),
                      static_cast<int>(sequences.size()));
        if (!expect_sequence(in, sequences[i], name)) {
            return false;
        }
    }
    return true;
}

// A number in plain decimal, from `least` to `most`.
bool read_decimal(reader& in, const char* what, std::int64_t least, std::int64_t most, std::int64_t* value) {
    const std::size_t start = in.pos;
    if (!is_digit(peek(in))) {
        char expected[80];
        std::snprintf(expected, sizeof expected, "%s in decimal digits", what);
        return fail_expected(in, expected);
    }
    std::int64_t number = 0;
    bool too_large = false;
    while (is_digit(peek(in))) {
        number = number * 10 + (peek(in) - '0');
        too_large = too_large || number > most;
        number = std::min(number, most + 1);
        ++in.pos;
    }
    const auto digits = static_cast<int>(in.pos - start);
    const char* text = reinterpret_cast<const char*>(&in.stream[start]);
    if (digits > 1 && text[0] == '0') {
        return fail_at(in.failure, start, "expected %s without leading zeros, found \"%.*s\"", what,
                       std::min(digits, QUOTED_DIGITS), text);
    }
    if (too_large || number < least) {
        return fail_at(in.failure, start, "expected %s from %" PRId64 " to %" PRId64 ", found %.*s%s", what, least,
                       most, std::min(digits, QUOTED_DIGITS), text, digits > QUOTED_DIGITS ? "..." : "");
    }
    *value = number;
    return true;
}

// Lines are expanded into buffers with room past the line: runs are stored
// a word at a time and may spill into it, and the rows are combined a fixed
// number of bytes at a time, whatever the width.
constexpr std::size_t WORD_BYTES = sizeof(std::uint64_t);
constexpr std::size_t CHUNK_BYTES = 2 * WORD_BYTES;
constexpr std::size_t LINE_ROOM = RUN_LIMIT + 1 + CHUNK_BYTES;
constexpr std::size_t EXPANDED_LINE_SPAN = (ROW_CAPACITY + LINE_ROOM + 15) / 16 * 16;
using padded_line = std::array<std::uint8_t, EXPANDED_LINE_SPAN>;
// The bytes of a row combined with its map: every line, in whole wide steps.
constexpr std::size_t DRAWN_SPAN = (ROW_CAPACITY + 15) / 16 * 16;

// True when `coded` is a strict coding of exactly `n` bytes: the few tests
// that every good line passes, without a word of why. check_line falls back
// on the step-by-step reading below only to find and describe a fault.
bool codes_fit(std::span<const std::uint8_t> coded, std::size_t n) {
    const std::uint8_t* c = coded.data();
    const std::size_t size = coded.size();
    std::size_t i = 0;
    std::size_t k = 0;
    bool good = true;
    while (i < size && good) {
        const std::uint8_t code = c[i];
        const std::size_t count = (code & CODE_COUNT_MASK) + 1u;
        const auto kind = static_cast<std::uint8_t>(code & CODE_KIND_MASK);
        if (kind == CODE_LITERAL) {
            i += 1 + count;
            k += count;
        } else {
            // A run is of at least 2 non-zero bytes; a zero run has its byte.
            good = kind != 0 && i + 1 < size && (kind == CODE_ZERO_RUN || (count >= 2 && c[i + 1] != 0));
            i += 2;
            k += count + (kind == CODE_ZERO_RUN ? 1 : 0);
        }
        good = good && k <= n;
    }
    return good && i == size && k == n;
}

// Checks that `coded` is a strict coding of exactly `n` bytes (see
// decode_line), writing nothing; false with the first fault described.
bool check_line(std::span<const std::uint8_t> coded, std::size_t n, decode_failure* failure) {
    if (codes_fit(coded, n)) {
        return true;
    }
    // Lines hold at most ROW_CAPACITY bytes, so every count in a message
    // fits an int.
    const auto number = [](std::size_t value) { return static_cast<int>(std::min<std::size_t>(value, INT32_MAX)); };
    std::size_t i = 0;
    std::size_t k = 0;
    while (i < coded.size()) {
        const std::size_t at = i;
        const std::uint8_t code = coded[i++];
        const std::size_t count = (code & CODE_COUNT_MASK) + 1u;
        const std::size_t record_left = coded.size() - i;
        const std::size_t line_left = n - k;
        const auto kind = static_cast<std::uint8_t>(code & CODE_KIND_MASK);
        if (line_left == 0) {
            return fail_at(failure, at,
                           "expected the end of the record after the line's %d bytes, found the code 0x%02X", number(n),
                           code);
        }
        if (kind == CODE_LITERAL) {
            if (count > record_left) {
                return fail_at(failure, at,
                               "expected at most %d literal bytes before the record ends, found a literal of %d",
                               number(record_left), number(count));
            }
            if (count > line_left) {
                return fail_at(failure, at, "expected at most %d bytes to end the line, found a literal of %d",
                               number(line_left), number(count));
            }
            i += count;
            k += count;
        } else if (kind == CODE_RUN) {
            if (count < 2) {
                return fail_at(failure, at, "expected a run of at least 2 bytes, found the code 0x%02X for 1", code);
            }
            if (record_left == 0) {
                return fail_at(failure, i, "expected the byte of the run, found the end of the record");
            }
            if (coded[i] == 0) {
                return fail_at(failure, i,
                               "expected a non-zero byte to run (zeros have a code of their own), found 0x00");
            }
            if (count > line_left) {
                return fail_at(failure, at, "expected at most %d bytes to end the line, found a run of %d",
                               number(line_left), number(count));
            }
            ++i;
            k += count;
        } else if (kind == CODE_ZERO_RUN) {
            if (record_left == 0) {
                return fail_at(failure, i, "expected the byte after the zero run, found the end of the record");
            }
            if (count + 1 > line_left) {
                return fail_at(
                    failure, at,
                    "expected at most %d bytes to end the line, found a zero run of %d and the byte after it",
                    number(line_left), number(count));
            }
            ++i;
            k += count + 1;
        } else {
            return fail_at(failure, at, "expected a code byte (high bits 11, 10 or 01), found 0x%02X", code);
        }
    }
    if (k < n) {
        return fail_at(failure, coded.size(), "expected a line of %d bytes, found the end of the record after %d",
                       number(n), number(k));
    }
    return true;
}

// Expands the codes that make up the first `coded_size` bytes of `readable`
// into `line`, which has room for `n` bytes and LINE_ROOM more. Bytes are
// moved a chunk at a time, which may read on into `readable` and write on
// past the code's end; a later code, or the room, takes what spills. Codes
// that check_line accepted give the line exactly; others never write past
// the room, nor read past `readable`.
void expand_line(std::span<const std::uint8_t> readable, std::size_t coded_size, std::uint8_t* line, std::size_t n) {
    const std::uint8_t* in = readable.data();
    const std::uint8_t* const coded_end = in + std::min(coded_size, readable.size());
    const std::uint8_t* const readable_end = in + readable.size();
    std::uint8_t* out = line;
    std::uint8_t* const line_end = line + n;
    // One code places at most RUN_LIMIT + 1 bytes and spills less than a
    // chunk: from anywhere up to the line's end, that stays in the room.
    while (in < coded_end && out <= line_end) {
        const std::uint8_t code = *in++;
        const std::size_t count = (code & CODE_COUNT_MASK) + 1u;
        if (in == readable_end) {
            return; // a code without its data: not an accepted coding
        }
        if ((code & CODE_KIND_MASK) == CODE_LITERAL) {
            if (readable_end - in >= static_cast<std::ptrdiff_t>(RUN_LIMIT)) {
                for (std::size_t moved = 0; moved < count; moved += CHUNK_BYTES) {
                    std::memcpy(out + moved, in + moved, CHUNK_BYTES);
                }
            } else {
                // The stream's last bytes: no chunk may read past them.
                std::memcpy(out, in, std::min<std::size_t>(count, static_cast<std::size_t>(readable_end - in)));
            }
            in += count;
            out += count;
        } else {
            // A run of v, or a zero run and the byte after it.
            const bool zeros = (code & CODE_KIND_MASK) == CODE_ZERO_RUN;
            const std::uint64_t word = (zeros ? 0u : *in) * 0x0101010101010101u;
            for (std::size_t stored = 0; stored < count; stored += WORD_BYTES) {
                std::memcpy(out + stored, &word, WORD_BYTES);
            }
            out[count] = *in++;
            out += count + (zeros ? 1 : 0);
        }
    }
}

struct decoder {
    reader in;
    row_sink sink = nullptr;
    void* context = nullptr;
    std::size_t row_bytes = 0;
    std::int32_t height = 0;
    std::int64_t lines = 0;
    padded_line row{};
    padded_line map{};
    padded_line map_again{};
    // The codes of the last record. Without a sink a map is needed only when
    // a record sent again after a count of 62 is coded otherwise than the
    // first time, so checking a stream expands no line.
    std::span<const std::uint8_t> last_coded;
    // Drawing a stream that has been checked whole checks no line again.
    bool lines_checked = false;
};

void expand_record(const decoder& d, std::span<const std::uint8_t> coded, padded_line* map) {
    const auto start = static_cast<std::size_t>(coded.data() - d.in.stream.data());
    expand_line(d.in.stream.subspan(start), coded.size(), map->data(), d.row_bytes);
}

// Draws `count` lines with the last map; `offset` and `by` name what draws
// them, for the message when they go past the header's height.
bool draw_lines(decoder& d, std::int64_t count, std::size_t offset, const char* by) {
    if (d.lines + count > d.height) {
        return fail_at(d.in.failure, offset,
                       "expected the closing sequences after %" PRId32 " lines (the header's height), found %s "
                       "drawing line %" PRId64,
                       d.height, by, d.lines + count);
    }
    if (d.sink != nullptr) {
        for (std::int64_t i = 0; i < count; ++i) {
            for (std::size_t b = 0; b < DRAWN_SPAN; ++b) {
                d.row[b] ^= d.map[b];
            }
            d.sink(std::span(d.row.data(), d.row_bytes), d.context);
        }
    }
    d.lines += count;
    return true;
}

// Draws the line of the record just read (its codes in d.last_coded).
bool draw_record(decoder& d, std::size_t record_at, stream_summary* summary) {
    if (d.sink != nullptr) {
        expand_record(d, d.last_coded, &d.map);
    }
    if (!draw_lines(d, 1, record_at, "a record")) {
        return false;
    }
    ++summary->records;
    return true;
}

// Reads a record's length text and coded bytes and checks the codes; the
// codes are left in `*coded`.
// A good length text ("1/" to "265/") read in a few steps: true with the
// number and the position after the '/', or false for anything else, which
// the careful reading then describes.
bool quick_length(const reader& in, std::int64_t most, std::int64_t* length, std::size_t* after) {
    static_assert(LENGTH_TEXT_END.size() == 1);
    const std::uint8_t* text = in.stream.data() + in.pos;
    const std::size_t left = in.stream.size() - in.pos;
    if (left < 4 || text[0] < '1' || text[0] > '9') {
        return false;
    }
    std::int64_t number = text[0] - '0';
    std::size_t digits = 1;
    while (digits < 3 && is_digit(text[digits])) {
        number = number * 10 + (text[digits++] - '0');
    }
    if (text[digits] != static_cast<std::uint8_t>(LENGTH_TEXT_END[0]) || number > most) {
        return false;
    }
    *length = number;
    *after = in.pos + digits + 1;
    return true;
}

bool read_record(decoder& d, std::span<const std::uint8_t>* coded) {
    reader& in = d.in;
    std::int64_t length = 0;
    const auto most = static_cast<std::int64_t>(2 * d.row_bytes + 1);
    std::size_t after = 0;
    if (quick_length(in, most, &length, &after)) {
        in.pos = after;
    } else if (!read_decimal(in, "a record's length", 1, most, &length) ||
               !expect_sequence(in, LENGTH_TEXT_END, "the end of the length text")) {
        return false;
    }
    const auto coded_bytes = static_cast<std::size_t>(length - 1);
    const std::size_t left = in.stream.size() - in.pos;
    if (coded_bytes > left) {
        return fail_at(in.failure, in.stream.size(),
                       "expected %d coded bytes of the record, found the end of the stream after %d",
                       static_cast<int>(coded_bytes), static_cast<int>(left));
    }
    *coded = in.stream.subspan(in.pos, coded_bytes);
    if (!d.lines_checked && !check_line(*coded, d.row_bytes, in.failure)) {
        in.failure->offset += in.pos;
        return false;
    }
    in.pos += coded_bytes;
    return true;
}

// After a record: count bytes, each 62 with the last record again, up to
// one below 62.
bool read_counts(decoder& d, stream_summary* summary) {
    reader& in = d.in;
    for (;;) {
        const std::size_t count_at = in.pos;
        const int count = peek(in);
        if (count == END_OF_INPUT || count > REPEAT_LIMIT) {
            char expected[60];
            std::snprintf(expected, sizeof expected, "a count byte from 0 to %" PRId32, REPEAT_LIMIT);
            return fail_expected(in, expected);
        }
        ++in.pos;
        if (!draw_lines(d, count, count_at, "a count byte")) {
            return false;
        }
        summary->repeated_lines += count;
        if (count < REPEAT_LIMIT) {
            return true;
        }
        ++summary->full_repeats;
        const std::size_t again_at = in.pos;
        if (!is_digit(peek(in))) {
            return fail_expected(in, "the last record again after the count 62");
        }
        std::span<const std::uint8_t> again;
        if (!read_record(d, &again)) {
            return false;
        }
        const bool same_codes = std::equal(again.begin(), again.end(), d.last_coded.begin(), d.last_coded.end());
        if (!same_codes) {
            expand_record(d, d.last_coded, &d.map);
            expand_record(d, again, &d.map_again);
        }
        if (!same_codes && std::memcmp(d.map_again.data(), d.map.data(), d.row_bytes) != 0) {
            return fail_at(in.failure, again_at,
                           "expected the last record again after the count 62, found a record of another map");
        }
    }
}

bool read_header(decoder& d, stream_summary* summary) {
    reader& in = d.in;
    std::int64_t height = 0;
    std::int64_t raster_width = 0;
    if (!expect_sequences(in, SETUP_SEQUENCES, "set-up sequence") ||
        !expect_sequence(in, RASTER_HEADER_START, "the raster header") ||
        !read_decimal(in, "the height", 0, INT32_MAX, &height) ||
        !expect_sequence(in, RASTER_HEADER_SEPARATOR, "the separator after the height")) {
        return false;
    }
    const std::size_t width_at = in.pos;
    if (!read_decimal(in, "the raster width", 0, MAX_WIDTH, &raster_width)) {
        return false;
    }
    // Checked once the header is complete, so that a stream cut short in
    // the number is reported as cut short.
    if (!expect_sequence(in, RASTER_HEADER_END, "the end of the raster header")) {
        return false;
    }
    if (raster_width % 8 != 0) {
        return fail_at(in.failure, width_at, "expected a raster width that is a multiple of 8, found %" PRId64,
                       raster_width);
    }
    d.height = static_cast<std::int32_t>(height);
    d.row_bytes = static_cast<std::size_t>(raster_width / 8);
    summary->height = d.height;
    summary->raster_width = static_cast<std::int32_t>(raster_width);
    if (peek(in) != NEW_PICTURE_COUNT) {
        return fail_expected(in, "the count byte 63 that starts the picture");
    }
    ++in.pos;
    return true;
}

} // namespace

bool decode_line(std::span<const std::uint8_t> coded, std::span<std::uint8_t> line, decode_failure* failure) {
    if (line.size() > ROW_CAPACITY || !check_line(coded, line.size(), failure)) {
        return line.size() <= ROW_CAPACITY ||
               fail_at(failure, 0, "expected a line of at most %d bytes", static_cast<int>(ROW_CAPACITY));
    }
    padded_line expanded{};
    expand_line(coded, coded.size(), expanded.data(), line.size());
    std::copy_n(expanded.begin(), line.size(), line.begin());
    return true;
}

namespace {

// The picture after its header: records and counts to the closing
// sequences and the end of the stream.
bool read_lines(decoder& d, stream_summary* summary) {
    reader& in = d.in;
    // After the count byte 63, and after each count below 62: a record or the end.
    while (peek(in) != CLOSING_START) {
        if (!is_digit(peek(in))) {
            return fail_expected(in, "a record's length text or the closing sequences");
        }
        const std::size_t record_at = in.pos;
        if (!read_record(d, &d.last_coded) || !draw_record(d, record_at, summary) || !read_counts(d, summary)) {
            return false;
        }
    }
    // A stream that ends short is checked to its end first, so that a
    // well-formed one can be told apart from one with other faults.
    const std::size_t closing_at = in.pos;
    if (!expect_sequences(in, CLOSING_SEQUENCES, "closing sequence")) {
        return false;
    }
    if (in.pos != in.stream.size()) {
        return fail_expected(in, "the end of the stream after the closing sequences");
    }
    if (d.lines != d.height) {
        in.failure->ends_short = true;
        return fail_at(in.failure, closing_at,
                       "expected %" PRId32 " lines (the header's height), found the closing sequences after %" PRId64,
                       d.height, d.lines);
    }
    return true;
}

bool read_stream(std::span<const std::uint8_t> stream, row_sink sink, void* context, bool lines_checked,
                 stream_summary* summary, decode_failure* failure) {
    *summary = {};
    failure->ends_short = false;
    failure->cut = false;
    decoder d;
    d.lines_checked = lines_checked;
    d.in = {stream, 0, failure};
    d.sink = sink;
    d.context = context;
    if (!read_header(d, summary)) {
        return false;
    }
    if (!read_lines(d, summary)) {
        // Nothing but the end where more was expected: every byte before
        // it was good.
        failure->cut = failure->offset == stream.size();
        return false;
    }
    return true;
}

} // namespace

bool decode_stream(std::span<const std::uint8_t> stream, row_sink sink, void* context, stream_summary* summary,
                   decode_failure* failure) {
    return read_stream(stream, sink, context, false, summary, failure);
}

void draw_checked_stream(std::span<const std::uint8_t> stream, row_sink sink, void* context) {
    stream_summary summary;
    decode_failure failure;
    read_stream(stream, sink, context, true, &summary, &failure);
}
