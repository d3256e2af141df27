// SPDX-License-Identifier: MIT
#include "line/output.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#include <vector>
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

// Large writes keep the system calls per picture few; a full-screen picture
// usually fits in one.
constexpr std::size_t OUTPUT_BUFFER_SIZE = 64 * 1024;

// The buffer holds OUTPUT_BUFFER_SIZE bytes; the rest is room for the last
// block of sink_padded_bytes.
sink_buffer<OUTPUT_BUFFER_SIZE> buffer;
std::FILE* stream = stdout;
int stream_fd = -1; // the stream's descriptor; -1 for a stream without one
output_waits waits;
std::uint64_t bytes_sent = 0;
int error_number = 0;
bool handing_over = false;
std::chrono::steady_clock::time_point hand_over_started;

void hand_over(byte_sink* sink);
byte_sink out{buffer.data(), 0, OUTPUT_BUFFER_SIZE, hand_over, nullptr, false};

// Writes all `size` bytes to descriptor `fd`, through interruptions and
// short writes; `took` (may be null) hears of every part taken, and
// `interrupted` (may be null) of every stop before the end. The system's
// error number, or 0.
int write_fully(int fd, const std::uint8_t* bytes, std::size_t size, void (*took)(std::size_t),
                const output_waits* interrupted) {
    while (size > 0) {
        errno = 0;
#ifdef _WIN32
        const int wrote = _write(fd, bytes, static_cast<unsigned>(std::min<std::size_t>(size, 1 << 30)));
#else
        const ssize_t wrote = write(fd, bytes, size);
#endif
        if (wrote < 0 && errno != EINTR) {
            return errno != 0 ? errno : EIO;
        }
        if (wrote > 0) {
            bytes += wrote;
            size -= static_cast<std::size_t>(wrote);
            if (took != nullptr) {
                took(static_cast<std::size_t>(wrote));
            }
        }
        if (size > 0 && interrupted != nullptr && interrupted->while_waiting != nullptr) {
            interrupted->while_waiting(interrupted->context);
        }
    }
    return 0;
}

void sent(std::size_t bytes) {
    bytes_sent += bytes;
    hand_over_started = std::chrono::steady_clock::now();
}

void hand_over(byte_sink* sink) {
    const std::size_t used = sink->used;
    if (used > 0 && error_number == 0) {
        handing_over = true;
        hand_over_started = std::chrono::steady_clock::now();
        if (waits.before_write != nullptr) {
            waits.before_write(waits.context);
        }
        errno = 0;
        if (stream_fd >= 0) {
            error_number = write_fully(stream_fd, sink->buffer, used, sent, &waits);
        } else if (std::fwrite(sink->buffer, 1, used, stream) != used) {
            error_number = errno != 0 ? errno : EIO;
        } else {
            bytes_sent += used;
        }
        handing_over = false;
        sink->failed = error_number != 0;
    }
    sink->used = 0;
}

} // namespace

byte_sink* output_open(std::FILE* new_stream, const output_waits& new_waits) {
    stream = new_stream;
#ifdef _WIN32
    stream_fd = _fileno(stream);
#else
    stream_fd = fileno(stream);
#endif
    out.used = 0;
    out.limit = OUTPUT_BUFFER_SIZE;
    out.failed = false;
    waits = new_waits;
    handing_over = false;
    bytes_sent = 0;
    error_number = 0;
    return &out;
}

byte_sink* output_sink() {
    return &out;
}

void output_set_hold_limit(std::size_t bytes) {
    out.limit = std::clamp<std::size_t>(bytes, 1, OUTPUT_BUFFER_SIZE);
}

double output_waiting_seconds() {
    return handing_over ? std::chrono::duration<double>(std::chrono::steady_clock::now() - hand_over_started).count()
                        : 0;
}

void output_send_held() {
    hand_over(&out);
}

bool output_flush() {
    hand_over(&out);
    if (error_number == 0) {
        errno = 0;
        if (std::fflush(stream) != 0 || std::ferror(stream) != 0) {
            error_number = errno != 0 ? errno : EIO;
        }
    }
    return error_number == 0;
}

std::uint64_t output_bytes_sent() {
    return bytes_sent;
}

#ifdef _WIN32
// A console shows bytes in its own code page, not the program's UTF-8: a
// message naming a file outside ASCII is handed over as UTF-16 instead.
bool write_to_console(int fd, std::string_view text, bool* written) {
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode) || text.size() > INT32_MAX) {
        return false;
    }
    const int length = static_cast<int>(text.size());
    const int wide_length = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
    std::vector<wchar_t> wide(static_cast<std::size_t>(wide_length) + 1);
    if (wide_length <= 0 || MultiByteToWideChar(CP_UTF8, 0, text.data(), length, wide.data(), wide_length) <= 0) {
        return false;
    }
    DWORD done = 0;
    *written = true;
    for (auto left = static_cast<DWORD>(wide_length); left > 0 && *written; left -= done) {
        *written =
            WriteConsoleW(handle, wide.data() + (static_cast<DWORD>(wide_length) - left), left, &done, nullptr) != 0 &&
            done > 0;
    }
    return true;
}
#endif

bool output_write_text(int fd, std::string_view text) {
#ifdef _WIN32
    if (bool written = false; write_to_console(fd, text, &written)) {
        return written;
    }
#endif
    return write_fully(fd, reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), nullptr, nullptr) == 0;
}

bool output_failed() {
    return error_number != 0;
}

int output_error_number() {
    return error_number;
}
