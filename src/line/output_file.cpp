// SPDX-License-Identifier: MIT
#include "line/output_file.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>

#ifdef _WIN32
#include <cctype>
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

// A new file's name: the final name with this in front and a number after,
// in the same folder so that the rename stays on one file system.
constexpr std::string_view NEW_FILE_PREFIX = ".";
constexpr std::string_view NEW_FILE_INFIX = ".graster-";

// Names tried before giving up, should stale ones from killed runs be there.
constexpr int NEW_FILE_ATTEMPTS = 100;

// The longest path kept for the handler of a second interrupt.
constexpr std::size_t PATH_CAPACITY = 4096;

std::FILE* stream = nullptr;
std::string final_path;
// The new file's name, as a fixed C string so that a signal handler may
// unlink it; empty when writing directly.
std::array<char, PATH_CAPACITY> new_path{};

std::string system_message(const std::string& subject) {
    return subject + ": " + std::strerror(errno);
}

std::string new_file_name(const std::string& path, long process, int attempt) {
    const std::size_t slash = path.find_last_of(
#ifdef _WIN32
        "/\\:"
#else
        "/"
#endif
    );
    const std::size_t name_at = slash == std::string::npos ? 0 : slash + 1;
    return path.substr(0, name_at) + std::string(NEW_FILE_PREFIX) + path.substr(name_at) + std::string(NEW_FILE_INFIX) +
           std::to_string(process) + "-" + std::to_string(attempt);
}

#ifdef _WIN32

constexpr std::string_view DEVICE_PREFIX = "\\\\.\\";

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// "COM1" to "COM255" (any case), which Windows only opens as a device by
// the name \\.\COMn once n is above 9; the prefix serves every n.
bool is_com_name(std::string_view name) {
    if (name.size() < 4 || name.size() > 6 || !equal_ignoring_case(name.substr(0, 3), "COM")) {
        return false;
    }
    for (const char c : name.substr(3)) {
        if (std::isdigit(static_cast<unsigned char>(c)) == 0) {
            return false;
        }
    }
    return true;
}

bool is_device_name(std::string_view name) {
    return name.substr(0, DEVICE_PREFIX.size()) == DEVICE_PREFIX || is_com_name(name) ||
           equal_ignoring_case(name, "NUL") || equal_ignoring_case(name, "CON");
}

int open_device(const std::string& path) {
    const std::string name = is_com_name(path) ? std::string(DEVICE_PREFIX) + path : path;
    // A COM port's state can only be read and set through a handle that may
    // also read; a device that refuses reading is written all the same.
    HANDLE handle = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        handle = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    if (handle == INVALID_HANDLE_VALUE) {
        errno = GetLastError() == ERROR_FILE_NOT_FOUND ? ENOENT : EACCES;
        return -1;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), 0);
    if (fd < 0) {
        CloseHandle(handle);
    }
    return fd;
}

bool replace_file(const char* from, const char* to) {
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != 0;
}

void remove_file(const char* path) {
    DeleteFileA(path);
}

long process_number() {
    return static_cast<long>(GetCurrentProcessId());
}

int open_new_file(const char* path) {
    return _open(path, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
}

#else

bool is_device_name(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode);
}

// O_NONBLOCK only for the open: a terminal line without its carrier would
// otherwise hold the open forever; the writes block as usual.
int open_device(const std::string& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK);
    if (fd >= 0) {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    }
    return fd;
}

bool replace_file(const char* from, const char* to) {
    return std::rename(from, to) == 0;
}

// unlink, which is async-signal-safe, for the handler too.
void remove_file(const char* path) {
    unlink(path);
}

long process_number() {
    return static_cast<long>(getpid());
}

// 0666 under the umask: the mode of any new file the shell would make.
int open_new_file(const char* path) {
    return open(path, O_WRONLY | O_CREAT | O_EXCL, 0666);
}

#endif

std::FILE* stream_on(int fd) {
#ifdef _WIN32
    _setmode(fd, _O_BINARY);
    std::FILE* opened = _fdopen(fd, "wb");
#else
    std::FILE* opened = fdopen(fd, "wb");
#endif
    if (opened != nullptr) {
        // The output module gathers the writes; stdio would copy them again.
        std::setvbuf(opened, nullptr, _IONBF, 0);
    }
    return opened;
}

} // namespace

bool output_file_open(const char* path, std::string* message) {
    final_path = path;
    new_path[0] = '\0';
    int fd = -1;
    if (is_device_name(final_path)) {
        fd = open_device(final_path);
        if (fd < 0) {
            *message = system_message(final_path);
            return false;
        }
    } else {
        const long process = process_number();
        std::string name;
        for (int attempt = 0; attempt < NEW_FILE_ATTEMPTS && fd < 0; ++attempt) {
            name = new_file_name(final_path, process, attempt);
            if (name.size() >= new_path.size()) {
                errno = ENAMETOOLONG;
                break;
            }
            fd = open_new_file(name.c_str());
            if (fd < 0 && errno != EEXIST) {
                break;
            }
        }
        if (fd < 0) {
            *message = system_message(final_path);
            return false;
        }
        std::memcpy(new_path.data(), name.c_str(), name.size() + 1);
    }
    stream = stream_on(fd);
    if (stream == nullptr) {
        *message = system_message(final_path);
        output_file_discard();
        return false;
    }
    return true;
}

std::FILE* output_file_stream() {
    return stream;
}

int output_file_descriptor() {
#ifdef _WIN32
    return stream != nullptr ? _fileno(stream) : -1;
#else
    return stream != nullptr ? fileno(stream) : -1;
#endif
}

bool output_file_commit(std::string* message) {
    const bool closed = stream == nullptr || std::fclose(stream) == 0;
    stream = nullptr;
    if (!closed) {
        *message = system_message(final_path);
    } else if (new_path[0] != '\0' && !replace_file(new_path.data(), final_path.c_str())) {
        *message = system_message(final_path);
    } else {
        new_path[0] = '\0';
        return true;
    }
    output_file_discard();
    return false;
}

void output_file_discard() {
    if (stream != nullptr) {
        std::fclose(stream);
        stream = nullptr;
    }
    if (new_path[0] != '\0') {
        remove_file(new_path.data());
        new_path[0] = '\0';
    }
}

void output_file_discard_now() {
    if (new_path[0] != '\0') {
        remove_file(new_path.data());
    }
}
