// SPDX-License-Identifier: MIT
#include "picture/reader.h"

#include <algorithm>
#include <cstdio>

namespace {

// Bytes asked for at a time while reading a whole file; the buffer doubles
// from there, so a small picture takes little.
constexpr std::size_t READ_CHUNK = 64 * 1024;

// A library's message is cut here: it is one line of ours.
constexpr std::size_t LIBRARY_MESSAGE_MAX = 160;

} // namespace

void picture_set_density(picture_info* info, double across, double down) {
    // Written so that NaN fails too.
    if (across > 0 && down > 0) {
        info->density_across = across;
        info->density_down = down;
    }
}

bool picture_read_more(input_file* file, std::size_t count, std::vector<std::uint8_t>* bytes, std::string* error) {
    const std::size_t start = bytes->size();
    for (;;) {
        // Counted from `start`, so bytes already in the vector are kept and only the new ones
        // count toward `count`.
        const std::size_t have = bytes->size() - start;
        if (have == count) {
            return true;
        }
        // Each read asks for as much as is already held, at least READ_CHUNK, never past `count`;
        // for a count of 200000 the reads ask for 65536, 65536, then 68928 bytes.
        const std::size_t want = std::min(std::max(have, READ_CHUNK), count - have);
        bytes->resize(start + have + want);
        std::size_t got = 0;
        if (!picture_read_fully(file, std::span(bytes->data() + start + have, want), &got)) {
            *error = input_last_error(file);
            return false;
        }
        // Shrunk back to what arrived, so the vector never holds bytes that were not read; a short
        // read means the input ended, which is not an error.
        bytes->resize(start + have + got);
        if (got < want) {
            return true;
        }
    }
}

bool picture_read_fully(input_file* file, std::span<std::uint8_t> out, std::size_t* got) {
    *got = 0;
    // Loops because one input_read_bytes call may return fewer bytes than asked; a read of 0 means
    // the input has ended, and `*got` then says how far it came.
    while (*got < out.size()) {
        std::size_t part = 0;
        if (!input_read_bytes(file, out.subspan(*got), &part)) {
            return false;
        }
        if (part == 0) {
            break;
        }
        *got += part;
    }
    return true;
}

bool picture_read_whole(input_file* file, std::size_t limit, std::vector<std::uint8_t>* bytes, std::string* error) {
    bytes->clear();
    // One byte past the limit tells a file of exactly `limit` bytes from a longer one.
    if (!picture_read_more(file, limit + 1, bytes, error)) {
        return false;
    }
    if (bytes->size() > limit) {
        *error = picture_file_too_large(limit);
        return false;
    }
    return true;
}

std::string picture_file_too_large(std::size_t limit) {
    char text[96];
    // The limit is shown in whole MiB, rounded down: a limit of PICTURE_MAX_FILE_BYTES prints
    // "over 512 MiB".
    std::snprintf(text, sizeof text, "picture is too large: its file is over %zu MiB", limit / (1024 * 1024));
    return text;
}

std::string picture_too_large(std::uint64_t width, std::uint64_t height, const char* why) {
    char text[200];
    std::snprintf(text, sizeof text, "picture is too large: %llu x %llu%s", static_cast<unsigned long long>(width),
                  static_cast<unsigned long long>(height), why);
    return text;
}

bool picture_width_fits(std::uint64_t width, std::uint64_t height, std::string* error) {
    // Only the width is bounded here; the height appears only in the message.
    if (width > static_cast<std::uint64_t>(PICTURE_MAX_WIDTH)) {
        *error = picture_too_large(width, height);
        return false;
    }
    return true;
}

bool picture_held_fits(std::uint64_t width, std::uint64_t height, const picture_options& options, const char* how,
                       std::string* error) {
    // No side is 2^32 or more where this is asked: the product cannot wrap.
    const std::int64_t limit = std::max<std::int64_t>(options.max_held_pixels, 0);
    if (width * height <= static_cast<std::uint64_t>(limit)) {
        return true;
    }
    char why[120];
    // The message gives the option as it was set, even when it is negative.
    std::snprintf(why, sizeof why, " (%s, at most %lld pixels)", how, static_cast<long long>(options.max_held_pixels));
    *error = picture_too_large(width, height, why);
    return false;
}

std::string picture_no_such_page(std::int32_t page, std::int64_t count, const char* what) {
    char text[120];
    std::snprintf(text, sizeof text, "--page=%d: the picture has only %lld %s%s", page, static_cast<long long>(count),
                  what, count == 1 ? "" : "s");
    return text;
}

std::string picture_library_message(const char* prefix, const char* message) {
    std::string text = prefix;
    const std::size_t start = text.size();
    // The cut counts only the message's characters, not the prefix; each byte outside printable
    // ASCII, newlines and bytes above 0x7E alike, becomes '?'.
    for (const char* c = message; *c != '\0' && text.size() - start < LIBRARY_MESSAGE_MAX; ++c) {
        const auto byte = static_cast<unsigned char>(*c);
        text += byte >= 0x20 && byte < 0x7F ? *c : '?';
    }
    // Trailing spaces, dots and '?' (such as a final newline already turned into '?') are dropped,
    // but never any of the prefix.
    while (text.size() > start && (text.back() == ' ' || text.back() == '.' || text.back() == '?')) {
        text.pop_back();
    }
    return text;
}

void picture_rgba_row(const std::uint8_t* rgba, std::int32_t width, int channels, std::span<std::uint16_t> samples) {
    const auto count = static_cast<std::size_t>(channels);
    std::size_t out = 0;
    // The source always moves on four bytes a pixel, so with `channels` 3 the alpha byte is
    // skipped; `samples` must hold width * channels values.
    for (std::int32_t x = 0; x < width; ++x, rgba += 4) {
        for (std::size_t c = 0; c < count; ++c) {
            samples[out++] = rgba[c];
        }
    }
}
