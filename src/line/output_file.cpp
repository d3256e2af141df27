// SPDX-License-Identifier: MIT
#include "line/output_file.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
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
        } else if (error == ERROR_WRITE_PROTECT) {
            errno = EROFS;
        } else if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) {
            errno = ENOSPC;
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

// The descriptor that `name` stands for when it is one of this process's
// own (/dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N) and that
// descriptor is open; -1 otherwise.
int own_descriptor(std::string_view name) {
    if (name == "/dev/stdout") {
        return 1;
    }
    if (name == "/dev/stderr") {
        return 2;
    }
    for (const std::string_view folder : {std::string_view("/dev/fd/"), std::string_view("/proc/self/fd/")}) {
        if (name.substr(0, folder.size()) != folder) {
            continue;
        }
        const std::string_view digits = name.substr(folder.size());
        int fd = -1;
        const auto [end, problem] = std::from_chars(digits.data(), digits.data() + digits.size(), fd);
        if (problem != std::errc() || end != digits.data() + digits.size() || digits.empty()) {
            return -1;
        }
        return fcntl(fd, F_GETFD) != -1 ? fd : -1;
    }
    return -1;
}

// Whether a new file in `folder` would be made on the file system of /dev
// itself, where only the system makes device nodes: a name there that does
// not exist is a device that is not there (unplugged, or mistyped), never a
// file to make. Mounts of their own below /dev (such as /dev/shm, a folder
// for files) take files as any folder does.
bool is_on_device_folder(const std::string& folder) {
    std::array<char, PATH_MAX> resolved{};
    if (realpath(folder.c_str(), resolved.data()) == nullptr) {
        return false;
    }
    const std::string_view real(resolved.data());
    if (real != "/dev" && real.substr(0, 5) != "/dev/") {
        return false;
    }
    struct stat devices {};
    struct stat here {};
    return stat("/dev", &devices) == 0 && stat(resolved.data(), &here) == 0 && here.st_dev == devices.st_dev;
}

// Where the stream goes when `path` is a symbolic link: the file it names,
// followed link after link (relative ones from their own folder), so that
// the link stays and its target gets the stream; the following stops at a
// name of one of this process's descriptors. The path itself when it is no
// link; empty, with errno set, when the links go round or too deep.
constexpr int MOST_LINKS_FOLLOWED = 40;

std::string followed_path(const std::string& path) {
    std::string now = path;
    for (int followed = 0; followed < MOST_LINKS_FOLLOWED; ++followed) {
        struct stat status {};
        if (own_descriptor(now) >= 0 || lstat(now.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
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

// How -o's path is written: through a descriptor of this process, as a
// device, or as a new file that takes the name at the end; or refused.
enum class output_kind { descriptor, device, new_file, refused };

// Sorts `path` (final_path, links followed) into its kind; with `refused`,
// the reason in `*message`.
output_kind kind_of_output([[maybe_unused]] const char* path, [[maybe_unused]] std::string* message) {
#ifdef _WIN32
    return is_device_name(final_path) ? output_kind::device : output_kind::new_file;
#else
    if (own_descriptor(final_path) >= 0) {
        // Opened by the shell already, as it was asked to (for appending,
        // say): written through it, never replaced.
        return output_kind::descriptor;
    }
    // The path as given, which the system follows through links that name
    // no file of their own (a pipe behind /proc/PID/fd/N).
    struct stat status {};
    const bool exists = stat(path, &status) == 0;
    if (exists && !S_ISREG(status.st_mode)) {
        return output_kind::device;
    }
    const std::size_t slash = final_path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : final_path.substr(0, slash);
    if (is_on_device_folder(folder)) {
        *message = std::string(path) + ": no such device";
        if (exists) {
            *message += " (a plain file stands in its place: remove it)";
        } else if (final_path != path) {
            *message += " (the link leads to " + final_path + ")";
        }
        return output_kind::refused;
    }
    return output_kind::new_file;
#endif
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
    switch (kind_of_output(path, message)) {
    case output_kind::refused:
        return false;
    case output_kind::descriptor:
#ifndef _WIN32
        fd = dup(own_descriptor(final_path));
#endif
        if (fd < 0) {
            *message = system_message(path);
            return false;
        }
        break;
    case output_kind::device:
        fd = open_device(final_path);
        if (fd < 0) {
            *message = system_message(path);
            return false;
        }
        break;
    case output_kind::new_file: {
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
            // The reason of the failed open, not of the look at the old file.
            const int error = errno;
            struct stat old {};
            const bool old_file = stat(final_path.c_str(), &old) == 0;
            errno = error;
            *message = is_folder_refusal(error) && old_file ? folder_refusal_message(path, error) : system_message(path);
            return false;
        }
        // The name whole before the handler of a second stop may use it.
        std::memcpy(new_path.data(), name.c_str(), name.size() + 1);
        new_path_ready = true;
#ifndef _WIN32
        copy_owner_and_mode(fd, final_path);
#endif
        break;
    }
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

#ifdef _WIN32

namespace {

// A file's identity on its volume, where `handle` is a file on a disk (not
// a device, a pipe or a folder).
bool file_identity(HANDLE handle, BY_HANDLE_FILE_INFORMATION* info) {
    return handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_DISK &&
           GetFileInformationByHandle(handle, info) != 0 && (info->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The file named, opened only to be asked who it is: no access asked, so
// that neither a reader nor a writer elsewhere stands in the way.
bool named_file_identity(const char* name, BY_HANDLE_FILE_INFORMATION* info) {
    HANDLE handle = CreateFileA(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    const bool known = file_identity(handle, info);
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
    }
    return known;
}

} // namespace

bool output_file_is_input(const char* path, const char* input) {
    BY_HANDLE_FILE_INFORMATION out{};
    BY_HANDLE_FILE_INFORMATION in{};
    if (is_device_name(path) || !named_file_identity(path, &out)) {
        return false;
    }
    const bool from_stdin = input == nullptr || std::strcmp(input, "-") == 0;
    if (from_stdin ? !file_identity(reinterpret_cast<HANDLE>(_get_osfhandle(0)), &in)
                   : !named_file_identity(input, &in)) {
        return false;
    }
    return out.dwVolumeSerialNumber == in.dwVolumeSerialNumber && out.nFileIndexHigh == in.nFileIndexHigh &&
           out.nFileIndexLow == in.nFileIndexLow;
}

#else

bool output_file_is_input(const char* path, const char* input) {
    struct stat out {};
    struct stat in {};
    if (stat(path, &out) != 0 || !S_ISREG(out.st_mode)) {
        return false;
    }
    const bool from_stdin = input == nullptr || std::strcmp(input, "-") == 0;
    if ((from_stdin ? fstat(0, &in) : stat(input, &in)) != 0 || !S_ISREG(in.st_mode)) {
        return false;
    }
    return out.st_dev == in.st_dev && out.st_ino == in.st_ino;
}

#endif
