// SPDX-License-Identifier: MIT
#include "pnm.h"
#include "pm_internal.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string_view>

using namespace pm_internal;

namespace {

// The longest PAM header word or tuple type kept; a longer one is unknown,
// and shown cut short.
constexpr std::size_t PAM_WORD_MAX = 32;

struct pam_tuple_name {
    const char* name;
    pam_tuple tuple;
    int depth;
    bool bilevel; // only 0 and 1: MAXVAL 1
};
constexpr pam_tuple_name PAM_TUPLES[] = {
    {"BLACKANDWHITE", pam_tuple::blackandwhite, 1, true},
    {"GRAYSCALE", pam_tuple::grayscale, 1, false},
    {"RGB", pam_tuple::rgb, 3, false},
    {"BLACKANDWHITE_ALPHA", pam_tuple::blackandwhite_alpha, 2, true},
    {"GRAYSCALE_ALPHA", pam_tuple::grayscale_alpha, 2, false},
    {"RGB_ALPHA", pam_tuple::rgb_alpha, 4, false},
};

// The tuple type a PAM without TUPLTYPE has, by its DEPTH (1 to 4).
constexpr pam_tuple PAM_TUPLE_BY_DEPTH[] = {pam_tuple::grayscale, pam_tuple::grayscale_alpha, pam_tuple::rgb,
                                            pam_tuple::rgb_alpha};

// The numeric header lines of a PAM, in the order of pam_fields' values.
enum pam_field { PAM_WIDTH, PAM_HEIGHT, PAM_DEPTH, PAM_MAXVAL, PAM_FIELD_COUNT };
constexpr const char* PAM_FIELD_NAMES[PAM_FIELD_COUNT] = {"WIDTH", "HEIGHT", "DEPTH", "MAXVAL"};

// A word of the header as read: at most PAM_WORD_MAX bytes, and whether
// there were more.
struct pam_word {
    std::array<char, PAM_WORD_MAX + 1> text{};
    std::size_t length = 0;
    bool cut = false;

    void add(int c) {
        if (length < PAM_WORD_MAX) {
            text[length++] = static_cast<char>(c);
        } else {
            cut = true;
        }
    }
    bool is(std::string_view name) const {
        return !cut && std::string_view(text.data(), length) == name;
    }
    // Quoted, with anything but printable ASCII shown as '?', for messages.
    std::array<char, PAM_WORD_MAX + 8> shown() const {
        std::array<char, PAM_WORD_MAX + 8> out{};
        std::size_t k = 0;
        out[k++] = '\'';
        for (std::size_t i = 0; i < length; ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            out[k++] = c >= 0x20 && c <= 0x7E ? static_cast<char>(c) : '?';
        }
        if (cut) {
            for (int i = 0; i < 3; ++i) {
                out[k++] = '.';
            }
        }
        out[k] = '\'';
        return out;
    }
};

bool check_maxval(input_file* file, const char* what, std::int32_t maxval) {
    return maxval != 0 || fail(file, "malformed header: the %s is 0 (1 to %u)", what, PNM_MAXVAL_MAX);
}

// Width, height and maxval of PGM and PPM, plain or raw.
bool read_pgm_ppm_header(input_file* file, pnm_header* header) {
    std::int32_t maxval = 0;
    if (!read_number(file, "width", false, PBM_NUMBER_MAX, &header->width) ||
        !read_number(file, "height", false, PBM_NUMBER_MAX, &header->height) ||
        !read_number(file, "maxval", true, static_cast<std::int32_t>(PNM_MAXVAL_MAX), &maxval) ||
        !check_maxval(file, "maxval", maxval)) {
        return false;
    }
    header->maxval = static_cast<std::uint32_t>(maxval);
    return true;
}

// TUPLTYPE's value: the rest of the line, without the blanks around it.
// `c` is the byte that ended the word TUPLTYPE.
bool read_tuple_type(input_file* file, int c, pnm_header* header) {
    while (c == ' ' || c == '\t') {
        c = next_byte(file);
    }
    pam_word type;
    std::size_t kept = 0; // the length without trailing blanks
    while (c != '\n' && c != '\r' && c != END_OF_INPUT) {
        type.add(c);
        if (!is_space(c)) {
            kept = type.length;
        }
        c = next_byte(file);
    }
    if (!type.cut) {
        type.length = kept;
    }
    if (type.length == 0) {
        return fail_at_end(file, "malformed PAM header: TUPLTYPE without a type");
    }
    for (const pam_tuple_name& known : PAM_TUPLES) {
        if (type.is(known.name)) {
            header->tuple = known.tuple;
            return true;
        }
    }
    return fail(file, "malformed PAM header: unknown TUPLTYPE %s", type.shown().data());
}

const pam_tuple_name& tuple_name(pam_tuple tuple) {
    for (const pam_tuple_name& known : PAM_TUPLES) {
        if (known.tuple == tuple) {
            return known;
        }
    }
    return PAM_TUPLES[1];
}

// The header lines after "P7", up to and including ENDHDR's line.
bool read_pam_header(input_file* file, pnm_header* header) {
    int c = next_byte(file);
    if (!is_space(c)) {
        return c == END_OF_INPUT ? fail_at_end(file, "malformed PAM header: no ENDHDR")
                                 : fail(file, "malformed PAM header: %s after P7", describe_byte(c).data());
    }
    std::array<std::int32_t, PAM_FIELD_COUNT> fields{-1, -1, -1, -1};
    bool have_tuple = false;
    for (;;) {
        c = next_significant_byte(file);
        if (c == END_OF_INPUT) {
            return fail_at_end(file, "malformed PAM header: no ENDHDR");
        }
        pam_word word;
        while (c != END_OF_INPUT && !is_space(c)) {
            word.add(c);
            c = next_byte(file);
        }
        if (word.is("ENDHDR")) {
            // The rows begin right after ENDHDR's line.
            while (c != '\n' && c != END_OF_INPUT) {
                if (!is_space(c)) {
                    return fail(file, "malformed PAM header: %s after ENDHDR", describe_byte(c).data());
                }
                c = next_byte(file);
            }
            break;
        }
        if (word.is("TUPLTYPE")) {
            if (have_tuple) {
                return fail(file, "malformed PAM header: TUPLTYPE given twice");
            }
            have_tuple = true;
            if (!read_tuple_type(file, c, header)) {
                return false;
            }
            continue;
        }
        int field = 0;
        while (field < PAM_FIELD_COUNT && !word.is(PAM_FIELD_NAMES[field])) {
            ++field;
        }
        if (field == PAM_FIELD_COUNT) {
            return fail(file, "malformed PAM header: unknown line %s", word.shown().data());
        }
        const char* name = PAM_FIELD_NAMES[field];
        auto& value = fields[static_cast<std::size_t>(field)];
        if (value >= 0) {
            return fail(file, "malformed PAM header: %s given twice", name);
        }
        const std::int32_t limit = field == PAM_MAXVAL ? static_cast<std::int32_t>(PNM_MAXVAL_MAX) : PBM_NUMBER_MAX;
        if (!read_number(file, name, false, limit, &value)) {
            return false;
        }
    }
    for (int field = 0; field < PAM_FIELD_COUNT; ++field) {
        if (fields[static_cast<std::size_t>(field)] < 0) {
            return fail(file, "malformed PAM header: no %s line", PAM_FIELD_NAMES[field]);
        }
    }
    const std::int32_t depth = fields[PAM_DEPTH];
    const std::int32_t maxval = fields[PAM_MAXVAL];
    if (!check_maxval(file, "MAXVAL", maxval)) {
        return false;
    }
    if (have_tuple) {
        const pam_tuple_name& tuple = tuple_name(header->tuple);
        if (depth != tuple.depth) {
            return fail(file, "malformed PAM header: DEPTH %d does not match TUPLTYPE %s (DEPTH %d)", depth, tuple.name,
                        tuple.depth);
        }
        if (tuple.bilevel && maxval != 1) {
            return fail(file, "malformed PAM header: TUPLTYPE %s needs MAXVAL 1, not %d", tuple.name, maxval);
        }
    } else if (depth >= 1 && depth <= 4) {
        header->tuple = PAM_TUPLE_BY_DEPTH[depth - 1];
    } else {
        return fail(file, "malformed PAM header: DEPTH %d and no TUPLTYPE (1 to 4 without one)", depth);
    }
    header->width = fields[PAM_WIDTH];
    header->height = fields[PAM_HEIGHT];
    header->depth = depth;
    header->maxval = static_cast<std::uint32_t>(maxval);
    return true;
}

bool fail_above_maxval(input_file* file, std::uint32_t maxval) {
    return fail(file, "sample above the maxval %u in row %d", maxval, file->rows_read + 1);
}

// The longest plain sample the quick reading takes: 65535. Longer ones
// (leading zeros) are read byte by byte.
constexpr std::size_t QUICK_DIGITS_MAX = 5;

bool is_digit(int c) {
    return c >= '0' && c <= '9';
}

// The common plain sample, quickly: after a space or a newline, a number of
// at most QUICK_DIGITS_MAX digits, not above maxval, and a space or newline
// after it, all in the buffer. Otherwise false, with nothing consumed, for
// the byte by byte reading.
bool read_plain_sample_quickly(input_file* file, std::uint32_t maxval, std::uint16_t* sample) {
    const std::size_t pos = file->pos;
    if (file->end - pos <= QUICK_DIGITS_MAX + 1) {
        return false;
    }
    const std::uint8_t* at = file->data + pos;
    at += *at == ' ' || *at == '\n';
    std::uint32_t value = 0;
    const std::uint8_t* const first = at;
    while (at < first + QUICK_DIGITS_MAX && is_digit(*at)) {
        value = value * 10 + static_cast<std::uint32_t>(*at - '0');
        ++at;
    }
    if (at == first || value > maxval || !(*at == ' ' || *at == '\n')) {
        return false;
    }
    file->pos = static_cast<std::size_t>(at - file->data);
    *sample = static_cast<std::uint16_t>(value);
    return true;
}

// The next plain sample: decimal digits after whitespace or comments, ended
// by whitespace, a comment or the end of input (left for the next sample).
bool read_plain_sample(input_file* file, std::uint32_t maxval, std::uint16_t* sample) {
    if (read_plain_sample_quickly(file, maxval, sample)) {
        return true;
    }
    int c = next_significant_byte(file);
    if (!is_digit(c)) {
        if (c == END_OF_INPUT) {
            return fail_row_ends(file);
        }
        return fail(file, "bad sample %s in row %d (plain samples are decimal numbers)", describe_byte(c).data(),
                    file->rows_read + 1);
    }
    std::uint32_t value = 0;
    for (;;) {
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        if (value > maxval) {
            return fail_above_maxval(file, maxval);
        }
        c = peek_byte(file);
        if (!is_digit(c)) {
            break;
        }
        ++file->pos;
    }
    if (c != END_OF_INPUT && c != '#' && !is_space(c)) {
        return fail(file, "bad sample: %s after a number in row %d (plain samples are decimal numbers)",
                    describe_byte(c).data(), file->rows_read + 1);
    }
    *sample = static_cast<std::uint16_t>(value);
    return true;
}

// The bytes of up to RAW_CHUNK_SAMPLES raw samples at a time: where they lie
// whole in the stream's buffer they are widened from there, else copied
// into `spare` first. Widening between separate arrays lets the compiler
// do many samples an instruction.
constexpr std::size_t RAW_CHUNK_SAMPLES = 4096;

const std::uint8_t* next_raw_bytes(input_file* file, std::size_t count, std::uint8_t* spare) {
    if (count <= file->end - file->pos) {
        const std::uint8_t* bytes = file->data + file->pos;
        file->pos += count;
        return bytes;
    }
    return read_raw_bytes(file, spare, count) ? spare : nullptr;
}

// One-byte samples to two, returning the largest. The bytes go through a
// block of our own first: the compiler then knows they cannot overlap the
// samples and widens many at an instruction, which it would not do for the
// stream's buffer once link-time optimisation has inlined this into its
// callers.
std::uint8_t widen_bytes(const std::uint8_t* bytes, std::uint16_t* out, std::size_t count) {
    constexpr std::size_t BLOCK = 64;
    std::uint8_t largest = 0;
    std::size_t i = 0;
    for (; i + BLOCK <= count; i += BLOCK) {
        std::array<std::uint8_t, BLOCK> block;
        std::memcpy(block.data(), bytes + i, BLOCK);
        std::uint8_t block_largest = 0;
        for (std::size_t j = 0; j < BLOCK; ++j) {
            out[i + j] = block[j];
            block_largest = std::max(block_largest, block[j]);
        }
        largest = std::max(largest, block_largest);
    }
    for (; i < count; ++i) {
        out[i] = bytes[i];
        largest = std::max(largest, bytes[i]);
    }
    return largest;
}

bool read_raw_samples(input_file* file, std::uint32_t maxval, std::span<std::uint16_t> samples) {
    const std::size_t size = maxval > 255 ? 2 : 1;
    std::array<std::uint8_t, RAW_CHUNK_SAMPLES * 2> spare;
    std::uint32_t largest = 0;
    for (std::size_t done = 0; done < samples.size();) {
        const std::size_t count = std::min(samples.size() - done, RAW_CHUNK_SAMPLES);
        const std::uint8_t* bytes = next_raw_bytes(file, count * size, spare.data());
        if (bytes == nullptr) {
            return false;
        }
        std::uint16_t* out = samples.data() + done;
        // The largest in the samples' own width: wider lanes cost the
        // vector loop more than the widening itself.
        if (size == 2) {
            std::uint16_t chunk_largest = 0;
            for (std::size_t i = 0; i < count; ++i) {
                const auto value = static_cast<std::uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
                out[i] = value;
                chunk_largest = std::max(chunk_largest, value);
            }
            largest = std::max<std::uint32_t>(largest, chunk_largest);
        } else {
            largest = std::max<std::uint32_t>(largest, widen_bytes(bytes, out, count));
        }
        done += count;
    }
    return largest <= maxval || fail_above_maxval(file, maxval);
}

// A PBM row through the PBM reader itself, packed into the front of the
// row's bytes, then spread out in place from the last pixel back: pixel i's
// sample lies at or after the byte it is made from, so nothing is
// overwritten before it is used. 1 (black) becomes 0.
bool read_pbm_row(input_file* file, const pnm_header& header, std::span<std::uint16_t> samples) {
    auto* bytes = reinterpret_cast<std::uint8_t*>(samples.data());
    const std::size_t packed = (samples.size() + 7) / 8;
    if (!pbm_read_row_packed(file, std::span(bytes, packed), header.width, header.format)) {
        return false;
    }
    for (std::size_t x = samples.size(); x-- > 0;) {
        const int bit = bytes[x / 8] >> (7 - x % 8) & 1;
        samples[x] = static_cast<std::uint16_t>(1 - bit);
    }
    return true;
}

} // namespace

bool pnm_read_header(input_file* file, pnm_header* header) {
    int digit = 0;
    if (!read_magic(file, "a PBM, PGM, PPM or PAM", &digit)) {
        return false;
    }
    pnm_header read;
    read.format = ('P' << 8) | digit;
    bool ok = false;
    switch (read.format) {
    case PBM_FORMAT_PLAIN:
    case PBM_FORMAT_RAW:
        read.tuple = pam_tuple::blackandwhite;
        ok = read_pbm_size(file, &read.width, &read.height);
        break;
    case PGM_FORMAT_PLAIN:
    case PGM_FORMAT_RAW:
        ok = read_pgm_ppm_header(file, &read);
        break;
    case PPM_FORMAT_PLAIN:
    case PPM_FORMAT_RAW:
        read.tuple = pam_tuple::rgb;
        read.depth = 3;
        ok = read_pgm_ppm_header(file, &read);
        break;
    default:
        ok = read_pam_header(file, &read);
        break;
    }
    if (!ok) {
        return false;
    }
    file->height = read.height;
    file->rows_read = 0;
    *header = read;
    return true;
}

bool pnm_read_row(input_file* file, const pnm_header& header, std::span<std::uint16_t> samples) {
    if (header.width < 0 || header.depth < 1 || header.maxval < 1 || header.maxval > PNM_MAXVAL_MAX) {
        return fail(file, "not a picture's header");
    }
    // In 64 bits: a 32-bit size_t could wrap, and a wrapped row would read
    // as a short one.
    const std::uint64_t count = static_cast<std::uint64_t>(header.width) * static_cast<std::uint64_t>(header.depth);
    if (samples.size() < count) {
        return fail(file, "the row buffer holds less than a row");
    }
    const std::span<std::uint16_t> row = samples.first(static_cast<std::size_t>(count));
    switch (header.format) {
    case PBM_FORMAT_PLAIN:
    case PBM_FORMAT_RAW:
        return read_pbm_row(file, header, row);
    case PGM_FORMAT_PLAIN:
    case PPM_FORMAT_PLAIN:
    case PGM_FORMAT_RAW:
    case PPM_FORMAT_RAW:
    case PAM_FORMAT:
        break;
    default:
        return fail(file, "unknown picture format");
    }
    if (!check_rows_left(file)) {
        return false;
    }
    if (header.format == PGM_FORMAT_PLAIN || header.format == PPM_FORMAT_PLAIN) {
        for (std::uint16_t& sample : row) {
            if (!read_plain_sample(file, header.maxval, &sample)) {
                return false;
            }
        }
    } else if (!read_raw_samples(file, header.maxval, row)) {
        return false;
    }
    ++file->rows_read;
    return true;
}
