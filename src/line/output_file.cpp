// SPDX-License-Identifier: MIT
#include "line/output_file.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>

#include "line/interrupt.h"

#ifdef _WIN32
#include <cctype>
#include <io.h>
#include <windows.h>

#include "line/windows_error.h"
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
// unlink it; read only while new_path_ready says it is whole (false when
// writing directly).
std::array<char, PATH_CAPACITY> new_path{};
std::atomic<bool> new_path_ready = false;

#ifdef _WIN32
// The reason of the last failure on Windows, from GetLastError where the
// failed call was a Windows one (errno says nothing then); empty for errno.
std::string windows_failure;
#endif

std::string system_message(const std::string& subject) {
#ifdef _WIN32
    if (!windows_failure.empty()) {
        std::string message = subject + ": " + windows_failure;
        windows_failure.clear();
        return message;
    }
#endif
    return subject + ": " + std::strerror(errno);
}

// The folder cannot take the new file beside the old one: nothing is
// changed, and the shell can still write over the file in place.
bool is_folder_refusal(int error) {
    return error == EACCES || error == EPERM || error == EROFS;
}

std::string folder_refusal_message(const std::string& path, int error) {
    return path + ": cannot make the new file beside it (" + std::strerror(error) +
           "); to write over the file in place, use > " + path + " instead of -o";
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
        const DWORD error = GetLastError();
        // A COM port is opened by one program at a time: another one holds
        // it, which Windows words as a refused access.
        const bool com_port = is_com_name(path) || (path.substr(0, DEVICE_PREFIX.size()) == DEVICE_PREFIX &&
                                                    is_com_name(std::string_view(path).substr(DEVICE_PREFIX.size())));
        windows_failure = com_port && (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION)
                              ? "in use by another program (" + windows_error_text(error) + ")"
                              : windows_error_text(error);
        return -1;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), 0);
    if (fd < 0) {
        CloseHandle(handle);
    }
    return fd;
}

bool replace_file(const char* from, const char* to) {
    if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != 0) {
        return true;
    }
    windows_failure = windows_error_text(GetLastError());
    return false;
}

void remove_file(const char* path) {
    DeleteFileA(path);
}

long process_number() {
    return static_cast<long>(GetCurrentProcessId());
}

// Shared for deletion, as open_device's handles are not: the handler of a
// second stop runs on the console's thread while this handle is open, and
// only then can its DeleteFile remove the new file (it goes when the
// process ends and the handle with it).
int open_new_file(const char* path) {
    HANDLE handle = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        // The errors the caller tells apart as errno, the rest in Windows'
        // own words.
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) {
            errno = EEXIST;
        } else if (error == ERROR_ACCESS_DENIED) {
            errno = EACCES;
        } else if (error == ERROR_PATH_NOT_FOUND || error == ERROR_FILE_NOT_FOUND) {
            errno = ENOENT;
        } else {
            errno = EIO;
            windows_failure = windows_error_text(error);
        }
        return -1;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
    }
    return fd;
}

#else

bool is_device_name(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode);
}

// A terminal line (any character device) is opened with O_NONBLOCK, only
// for the open: a line without its carrier would otherwise hold the open
// forever; the writes block as usual. Anything else not a regular file (a
// FIFO) is opened as the shell's `>` would, waiting for its reader; a stop
// signal ends the wait.
int open_device(const std::string& path) {
    struct stat status {};
    const bool character_device = stat(path.c_str(), &status) == 0 && S_ISCHR(status.st_mode);
    int fd = -1;
    while ((fd = open(path.c_str(), O_WRONLY | O_NOCTTY | (character_device ? O_NONBLOCK : 0))) < 0 && errno == EINTR &&
           interrupt_signal() == 0) {
    }
    if (fd >= 0 && character_device) {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    }
    return fd;
}

// Where the stream goes when `path` is a symbolic link: the file it names,
// followed link after link (relative ones from their own folder), so that
// the link stays and its target gets the stream. The path itself when it is
// no link; empty, with errno set, when the links go round or too deep.
constexpr int MOST_LINKS_FOLLOWED = 40;

std::string followed_path(const std::string& path) {
    std::string now = path;
    for (int followed = 0; followed < MOST_LINKS_FOLLOWED; ++followed) {
        struct stat status {};
        if (lstat(now.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
            return now;
        }
        std::array<char, PATH_CAPACITY> target{};
        const ssize_t length = readlink(now.c_str(), target.data(), target.size() - 1);
        if (length < 0) {
            return now;
        }
        const std::string named(target.data(), static_cast<std::size_t>(length));
        const std::size_t slash = now.find_last_of('/');
        now = named.front() == '/' || slash == std::string::npos ? named : now.substr(0, slash + 1) + named;
    }
    errno = ELOOP;
    return std::string();
}

// The new file takes the mode of the one it replaces, and its owner and
// group where this user may give them (set-user and set-group bits only
// where both were kept).
void copy_owner_and_mode(int fd, const std::string& path) {
    struct stat old {};
    if (stat(path.c_str(), &old) != 0 || !S_ISREG(old.st_mode)) {
        return;
    }
    mode_t mode = old.st_mode & 07777;
    if (fchown(fd, old.st_uid, old.st_gid) != 0) {
        mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
    }
    fchmod(fd, mode);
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
    new_path_ready = false;
    final_path = path;
#ifndef _WIN32
    final_path = followed_path(final_path);
    if (final_path.empty()) {
        *message = system_message(path);
        return false;
    }
#endif
    int fd = -1;
    if (is_device_name(final_path)) {
        fd = open_device(final_path);
        if (fd < 0) {
            *message = system_message(path);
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
            const int error = errno;
            struct stat old {};
            *message = is_folder_refusal(error) && stat(final_path.c_str(), &old) == 0
                           ? folder_refusal_message(path, error)
                           : system_message(path);
            return false;
        }
        // The name whole before the handler of a second stop may use it.
        std::memcpy(new_path.data(), name.c_str(), name.size() + 1);
        new_path_ready = true;
#ifndef _WIN32
        copy_owner_and_mode(fd, final_path);
#endif
    }
    stream = stream_on(fd);
    if (stream == nullptr) {
        *message = system_message(path);
#ifdef _WIN32
        _close(fd);
#else
        close(fd);
#endif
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
    } else if (new_path_ready && !replace_file(new_path.data(), final_path.c_str())) {
        *message = system_message(final_path);
    } else {
        new_path_ready = false;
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
    if (new_path_ready) {
        new_path_ready = false;
        remove_file(new_path.data());
    }
}

void output_file_discard_now() {
    if (new_path_ready) {
        remove_file(new_path.data());
    }
}
