// SPDX-License-Identifier: MIT
#include "input/input.h"
#include "input/input_internal.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string_view>

#include <sys/stat.h>

#ifdef _WIN32
#include <io.h>
// Only the file calls: the rest of windows.h names what this file names.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

bool keep_waiting(const pm_wait_hooks& waits) {
    return waits.keep_waiting == nullptr || waits.keep_waiting(waits.context);
}

void note_blocking(const pm_wait_hooks& waits, bool blocking) {
    if (waits.blocking != nullptr) {
        waits.blocking(waits.context, blocking);
    }
}

// A file's source: one read of what its descriptor has at hand (the stdio
// stream is only its holder: fread would wait for a whole buffer). An
// interrupted read asks the file's wait hooks whether to read on.
std::ptrdiff_t read_stream(void* context, std::uint8_t* into, std::size_t size) {
    const auto* file = static_cast<const pm_file*>(context);
    std::FILE* stream = file->stream;
    const pm_wait_hooks& waits = file->waits;
#ifdef _WIN32
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    const auto asked = static_cast<DWORD>(std::min<std::size_t>(size, 1 << 30));
    for (;;) {
        DWORD got = 0;
        note_blocking(waits, true);
        const BOOL done = ReadFile(handle, into, asked, &got, nullptr);
        const DWORD error = done ? 0 : GetLastError();
        note_blocking(waits, false);
        if (done || error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) {
            return static_cast<std::ptrdiff_t>(got);
        }
        if (error != ERROR_OPERATION_ABORTED) {
            errno = error == ERROR_ACCESS_DENIED ? EACCES : EIO;
            return -1;
        }
        if (!keep_waiting(waits)) {
            errno = EINTR;
            return -1;
        }
    }
#else
    for (;;) {
        note_blocking(waits, true);
        const ssize_t got = read(fileno(stream), into, size);
        const int error = errno;
        note_blocking(waits, false);
        if (got >= 0) {
            return got;
        }
        if (error != EINTR || !keep_waiting(waits)) {
            errno = error;
            return -1;
        }
    }
#endif
}

} // namespace

using namespace pm_internal;

namespace {

// Reads what the source has at hand into the buffer at `at`: false at the
// end of input or on a read error (kept in read_errno).
bool read_into_buffer(pm_file* file, std::size_t at) {
    if (file->at_end || file->source == nullptr) {
        file->at_end = true;
        return false;
    }
    errno = 0;
    const std::ptrdiff_t got = file->source(file->source_context, file->buffer.data() + at, file->buffer.size() - at);
    if (got <= 0) {
        if (got < 0) {
            file->read_errno = errno != 0 ? errno : EIO;
        }
        file->at_end = true;
        return false;
    }
    file->end = at + static_cast<std::size_t>(got);
    return true;
}

// Makes the next `count` bytes (at most PM_PEEK_MAX) lie in the buffer
// together, reading more as needed; fewer only at the end of input.
void gather(pm_file* file, std::size_t count) {
    if (file->source == nullptr || file->end - file->pos >= count || file->at_end) {
        return;
    }
    const std::size_t kept = file->end - file->pos;
    // Before the first read there is no data at all, not even an empty range
    // that memmove may be given.
    if (kept > 0) {
        std::memmove(file->buffer.data(), file->data + file->pos, kept);
    }
    file->data = file->buffer.data();
    file->pos = 0;
    file->end = kept;
    while (file->end < count && read_into_buffer(file, file->end)) {
    }
}

} // namespace

namespace pm_internal {

bool fail(pm_file* file, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(file->error.data(), file->error.size(), format, args);
    va_end(args);
    return false;
}

bool fail_at_end(pm_file* file, const char* what) {
    if (file->read_errno != 0) {
        return fail(file, "%s", std::strerror(file->read_errno));
    }
    return fail(file, "%s", what);
}

bool refill(pm_file* file) {
    file->data = file->buffer.data();
    file->pos = 0;
    file->end = 0;
    return read_into_buffer(file, 0);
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

} // namespace pm_internal

pm_file* pm_open_file(const char* name, int* err_number, const pm_wait_hooks& waits) {
    const bool is_stdin = std::string_view(name) == "-";
    std::FILE* stream = nullptr;
    // Opening a FIFO waits for its writer: a signal may end that wait.
    errno = 0;
    while ((stream = is_stdin ? stdin : std::fopen(name, "rb")) == nullptr && errno == EINTR && keep_waiting(waits)) {
    }
    if (stream == nullptr) {
        *err_number = errno != 0 ? errno : EIO;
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
    file->source = read_stream;
    file->source_context = file;
    file->waits = waits;
    return file;
}

pm_file* pm_open_source(pm_source_read read, void* context, const char* display_name) {
    auto* file = new pm_file;
    file->name = display_name;
    file->source = read;
    file->source_context = context;
    return file;
}

pm_file* pm_open_memory(std::span<const std::uint8_t> bytes, const char* display_name) {
    auto* file = new pm_file;
    file->name = display_name;
    file->data = bytes.data();
    file->end = bytes.size();
    return file;
}

bool pm_read_bytes(pm_file* file, std::span<std::uint8_t> out, std::size_t* got) {
    *got = 0;
    if (!out.empty() && (file->pos < file->end || refill(file))) {
        *got = std::min(out.size(), file->end - file->pos);
        std::memcpy(out.data(), file->data + file->pos, *got);
        file->pos += *got;
    }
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
