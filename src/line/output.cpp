// SPDX-License-Identifier: MIT
#include "line/output.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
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
// block of output_padded_bytes.
std::array<std::uint8_t, OUTPUT_BUFFER_SIZE + OUTPUT_PADDING> buffer;
std::size_t used = 0;
std::size_t hold_limit = OUTPUT_BUFFER_SIZE;
std::FILE* sink = stdout;
void (*before_write)() = nullptr;
int sink_fd = -1; // the sink's descriptor; -1 for a stream without one
void (*while_waiting)() = nullptr;
std::uint64_t bytes_sent = 0;
int error_number = 0;
bool handing_over = false;
std::chrono::steady_clock::time_point hand_over_started;

// Writes all `size` bytes to descriptor `fd`, through interruptions and
// short writes; `took` (may be null) hears of every part taken, and
// `interrupted` (may be null) of every stop before the end. The system's
// error number, or 0.
int write_fully(int fd, const std::uint8_t* bytes, std::size_t size, void (*took)(std::size_t), void (*interrupted)()) {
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
        if (size > 0 && interrupted != nullptr) {
            interrupted();
        }
    }
    return 0;
}

void sent(std::size_t bytes) {
    bytes_sent += bytes;
    hand_over_started = std::chrono::steady_clock::now();
}

int write_all(const std::uint8_t* bytes, std::size_t size) {
    return write_fully(sink_fd, bytes, size, sent, while_waiting);
}

void hand_over() {
    if (used > 0 && error_number == 0) {
        handing_over = true;
        hand_over_started = std::chrono::steady_clock::now();
        if (before_write != nullptr) {
            before_write();
        }
        errno = 0;
        if (sink_fd >= 0) {
            error_number = write_all(buffer.data(), used);
        } else if (sink != nullptr && std::fwrite(buffer.data(), 1, used, sink) != used) {
            error_number = errno != 0 ? errno : EIO;
        } else {
            bytes_sent += used;
        }
        handing_over = false;
    }
    used = 0;
}

} // namespace

void output_open(std::FILE* new_sink) {
    sink = new_sink;
#ifdef _WIN32
    sink_fd = sink != nullptr ? _fileno(sink) : -1;
#else
    sink_fd = sink != nullptr ? fileno(sink) : -1;
#endif
    used = 0;
    hold_limit = OUTPUT_BUFFER_SIZE;
    before_write = nullptr;
    while_waiting = nullptr;
    handing_over = false;
    bytes_sent = 0;
    error_number = 0;
}

void output_set_hold_limit(std::size_t bytes) {
    hold_limit = std::clamp<std::size_t>(bytes, 1, OUTPUT_BUFFER_SIZE);
}

void output_set_before_write(void (*new_before_write)()) {
    before_write = new_before_write;
}

void output_set_while_waiting(void (*new_while_waiting)()) {
    while_waiting = new_while_waiting;
}

double output_waiting_seconds() {
    return handing_over ? std::chrono::duration<double>(std::chrono::steady_clock::now() - hand_over_started).count()
                        : 0;
}

void output_send_held() {
    hand_over();
}

void output_byte(std::uint8_t byte) {
    if (used >= hold_limit) {
        hand_over();
    }
    buffer[used++] = byte;
}

void output_bytes(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        if (used >= hold_limit) {
            hand_over();
        }
        const std::size_t take = std::min(bytes.size(), hold_limit - used);
        std::memcpy(&buffer[used], bytes.data(), take);
        used += take;
        bytes = bytes.subspan(take);
    }
}

void output_padded_bytes(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > hold_limit - used) {
        output_bytes(bytes);
        return;
    }
    std::uint8_t* to = &buffer[used];
    for (std::size_t i = 0; i < bytes.size(); i += OUTPUT_PADDING) {
        std::memcpy(to + i, bytes.data() + i, OUTPUT_PADDING);
    }
    used += bytes.size();
}

void output_text(std::string_view text) {
    output_bytes(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void output_decimal(std::int32_t number) {
    std::array<char, 12> digits;
    const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), number);
    output_text(std::string_view(digits.data(), static_cast<std::size_t>(result.ptr - digits.data())));
}

bool output_flush() {
    hand_over();
    if (error_number == 0 && sink != nullptr) {
        errno = 0;
        if (std::fflush(sink) != 0 || std::ferror(sink) != 0) {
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
