// SPDX-License-Identifier: MIT
#include "line/serial_line.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include "line/windows_error.h"
#else
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#endif

namespace {

// The standard rates a serial terminal is set to, slowest first.
constexpr std::array<std::int32_t, 10> STANDARD_SPEEDS = {1200,  1800,  2400,  4800,   9600,
                                                          19200, 38400, 57600, 115200, 230400};

// A tenth of a second of the line's time, in bytes; never less than a few
// bytes, so that the writer still gathers a record's head in one write.
constexpr std::int32_t HOLD_FRACTION = 10;
constexpr std::size_t MIN_HOLD_BYTES = 8;

// How long to wait at most between two looks at the output queue.
constexpr std::int32_t MAX_QUEUE_WAIT_MS = 100;

bool line_open = false;
bool line_changed = false; // settings saved and changed: restore them
std::int32_t line_baud = 0;
line_flow flow_control = line_flow::none;
bool restarted = false;
serial_line_waits waits;

void attend() {
    if (waits.while_waiting != nullptr) {
        waits.while_waiting(waits.context);
    }
}

#ifdef _WIN32

HANDLE line_handle = INVALID_HANDLE_VALUE;
DCB saved_state{};

#else

int line_fd = -1;
termios saved_settings{};

struct speed_code {
    std::int32_t baud;
    speed_t code;
};
constexpr std::array<speed_code, STANDARD_SPEEDS.size()> SPEED_CODES = {{
    {1200, B1200},
    {1800, B1800},
    {2400, B2400},
    {4800, B4800},
    {9600, B9600},
    {19200, B19200},
    {38400, B38400},
    {57600, B57600},
    {115200, B115200},
    {230400, B230400},
}};

speed_t speed_code_of(std::int32_t baud) {
    for (const speed_code& s : SPEED_CODES) {
        if (s.baud == baud) {
            return s.code;
        }
    }
    return B9600;
}

// The speed the line runs at, for the hold limit; 9600 when it is none of
// the standard ones (a pseudo-terminal may say 0 or 38400).
std::int32_t baud_of(speed_t code) {
    for (const speed_code& s : SPEED_CODES) {
        if (s.code == code) {
            return s.baud;
        }
    }
    return 9600;
}

// How long the set-up watches bytes waiting in the line's queue: a queue
// that does not shrink in this time is held.
constexpr std::int32_t HELD_QUEUE_LOOKS = 10;
constexpr long HELD_QUEUE_LOOK_NS = 30 * 1000000L;

// True when the line's output queue holds bytes that do not move.
bool queue_is_held([[maybe_unused]] int fd) {
#ifdef TIOCOUTQ
    int first = 0;
    if (ioctl(fd, TIOCOUTQ, &first) != 0 || first <= 0) {
        return false;
    }
    for (std::int32_t look = 0; look < HELD_QUEUE_LOOKS; ++look) {
        timespec pause{};
        pause.tv_nsec = HELD_QUEUE_LOOK_NS;
        nanosleep(&pause, nullptr);
        int now = 0;
        if (ioctl(fd, TIOCOUTQ, &now) != 0 || now < first) {
            return false;
        }
    }
    return true;
#else
    return false;
#endif
}

// tcsetattr through the ticks: they interrupt it (TCSADRAIN waits for the
// line), and a setting that was not made must be made again.
int set_line(int fd, int when, const termios* settings) {
    int result = 0;
    while ((result = tcsetattr(fd, when, settings)) != 0 && errno == EINTR) {
        attend();
    }
    return result;
}

std::string system_message(const char* step) {
    return std::string(step) + ": " + std::strerror(errno);
}

#endif

} // namespace

bool serial_line_parse_speed(std::string_view text, std::int32_t* baud) {
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() ||
        std::find(STANDARD_SPEEDS.begin(), STANDARD_SPEEDS.end(), value) == STANDARD_SPEEDS.end()) {
        return false;
    }
    *baud = value;
    return true;
}

bool serial_line_parse_flow(std::string_view text, line_flow* flow) {
    if (text == "xon") {
        *flow = line_flow::xon;
    } else if (text == "rts") {
        *flow = line_flow::rts;
    } else if (text == "none") {
        *flow = line_flow::none;
    } else {
        return false;
    }
    return true;
}

bool serial_line_active() {
    return line_open;
}

const char* serial_line_held_by() {
    if (!line_open) {
        return nullptr;
    }
#ifdef _WIN32
    DWORD errors = 0;
    COMSTAT status{};
    if (ClearCommError(line_handle, &errors, &status)) {
        return status.fXoffHold ? "XOFF" : status.fCtsHold ? "CTS" : nullptr;
    }
#endif
    switch (flow_control) {
    case line_flow::xon:
        return "XOFF?";
    case line_flow::rts:
        return "CTS?";
    case line_flow::none:
        break;
    }
    return nullptr;
}

bool serial_line_restarted() {
    return restarted;
}

std::size_t serial_line_hold_bytes() {
    if (!line_open) {
        return 0;
    }
    return std::max(MIN_HOLD_BYTES, static_cast<std::size_t>(line_baud / WIRE_BITS_PER_BYTE / HOLD_FRACTION));
}

#ifdef _WIN32

bool serial_line_open(int fd, const line_settings& settings, const serial_line_waits& new_waits,
                      std::string* message) {
    waits = new_waits;
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    DCB state{};
    state.DCBlength = sizeof state;
    if (handle == INVALID_HANDLE_VALUE || !GetCommState(handle, &state)) {
        return true; // not a COM port
    }
    line_handle = handle;
    line_open = true;
    saved_state = state;
    // A driver may report 0 for a speed it does not know: the hold limit
    // then takes 9600, as for a POSIX line of no standard speed.
    const auto reported = static_cast<std::int32_t>(std::min<DWORD>(state.BaudRate, INT32_MAX));
    line_baud = settings.baud != 0 && !settings.keep ? settings.baud : reported > 0 ? reported : 9600;
    flow_control = settings.keep ? line_flow::none : settings.flow;
    restarted = false;
    if (settings.keep) {
        return true;
    }
    state.BaudRate = static_cast<DWORD>(line_baud);
    state.ByteSize = 8;
    state.Parity = NOPARITY;
    state.StopBits = ONESTOPBIT;
    state.fBinary = TRUE;
    state.fParity = FALSE;
    state.fOutX = settings.flow == line_flow::xon ? TRUE : FALSE;
    state.fInX = FALSE;
    state.XonChar = 0x11;
    state.XoffChar = 0x13;
    state.fOutxCtsFlow = settings.flow == line_flow::rts ? TRUE : FALSE;
    state.fRtsControl = settings.flow == line_flow::rts ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
    state.fOutxDsrFlow = FALSE;
    state.fDsrSensitivity = FALSE;
    state.fDtrControl = DTR_CONTROL_ENABLE;
    state.fErrorChar = FALSE;
    state.fNull = FALSE;
    state.fAbortOnError = FALSE;
    // Output held by an XOFF from before (a terminal reset while it held the
    // line never sends the XON) goes on as if the XON had come; what waited
    // is the rest of a stream the terminal no longer expects.
    DWORD errors = 0;
    COMSTAT status{};
    if (settings.flow == line_flow::xon && ClearCommError(handle, &errors, &status) && status.fXoffHold) {
        PurgeComm(handle, PURGE_TXCLEAR);
        EscapeCommFunction(handle, SETXON);
        restarted = true;
    }
    if (!SetCommState(handle, &state)) {
        *message = "cannot set up the COM port: " + windows_error_text(GetLastError());
        line_open = false;
        return false;
    }
    line_changed = true;
    return true;
}

void serial_line_wait_for_room() {
    if (!line_open) {
        return;
    }
    for (;;) {
        DWORD errors = 0;
        COMSTAT status{};
        if (!ClearCommError(line_handle, &errors, &status) || status.cbOutQue <= serial_line_hold_bytes()) {
            return;
        }
        Sleep(static_cast<DWORD>(std::min<std::int64_t>(MAX_QUEUE_WAIT_MS, std::int64_t{status.cbOutQue} *
                                                                               WIRE_BITS_PER_BYTE * 1000 / line_baud) +
                                 1));
        attend();
    }
}

void serial_line_finish() {
    if (!line_open) {
        waits = {};
        return;
    }
    FlushFileBuffers(line_handle);
    if (line_changed) {
        SetCommState(line_handle, &saved_state);
    }
    line_open = false;
    line_changed = false;
    waits = {};
}

// On the console's thread: the main one may be held in a WriteFile under
// XOFF. Purging aborts that write and drops what waits, so that the
// state can be set and the process can end.
void serial_line_restore_now() {
    if (line_open) {
        PurgeComm(line_handle, PURGE_TXABORT | PURGE_TXCLEAR);
    }
    if (line_open && line_changed) {
        SetCommState(line_handle, &saved_state);
    }
}

#else

bool serial_line_open(int fd, const line_settings& settings, const serial_line_waits& new_waits,
                      std::string* message) {
    waits = new_waits;
    // A descriptor whose settings cannot be read is no terminal (this is
    // what isatty asks).
    termios settings_now{};
    if (tcgetattr(fd, &settings_now) != 0) {
        return true;
    }
    line_fd = fd;
    line_open = true;
    restarted = false;
    saved_settings = settings_now;
    flow_control = settings.keep ? line_flow::none : settings.flow;
    line_baud = settings.baud != 0 && !settings.keep ? settings.baud : baud_of(cfgetospeed(&settings_now));
    if (settings.keep) {
        return true;
    }
    termios line = settings_now;
    // For output only: no translation on the way out and no echo of what
    // the terminal sends back into the picture. The input side (signal
    // keys, line editing) stays the user's; only the flow control changes.
    line.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    line.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    line.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
    // 8N1; CLOCAL so that a terminal which does not raise the carrier
    // detect wire (most null-modem cables) does not stop the output.
    line.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    line.c_cflag |= CS8 | CREAD | CLOCAL;
    if (settings.flow == line_flow::xon) {
        line.c_iflag |= IXON; // XOFF from the terminal stops us, XON (and only XON) resumes
    } else if (settings.flow == line_flow::rts) {
        line.c_cflag |= CRTSCTS;
    }
    line.c_cc[VMIN] = 1;
    line.c_cc[VTIME] = 0;
    if (settings.baud != 0) {
        cfsetospeed(&line, speed_code_of(settings.baud));
        cfsetispeed(&line, speed_code_of(settings.baud));
    }
    // A terminal that was reset after an XOFF never sends the XON: the line
    // is still held, and would hold this run too. Output held so is
    // restarted by setting the line without IXON for a moment (the system
    // lets held output go when IXON is cleared). Bytes that sit in the queue
    // without moving are what an earlier run left on the held line: the
    // rest of a stream the terminal no longer expects, so they are dropped.
    if ((settings_now.c_iflag & IXON) != 0) {
        if (queue_is_held(fd)) {
            tcflush(fd, TCOFLUSH);
            restarted = true;
        }
        termios released = settings_now;
        released.c_iflag &= ~static_cast<tcflag_t>(IXON);
        if (set_line(fd, TCSANOW, &released) != 0) {
            *message = system_message("cannot set up the line");
            line_open = false;
            return false;
        }
    }
    line_changed = true;
    if (set_line(fd, TCSADRAIN, &line) != 0) {
        *message = system_message("cannot set up the line");
        set_line(fd, TCSANOW, &saved_settings);
        line_open = false;
        line_changed = false;
        return false;
    }
    return true;
}

void serial_line_wait_for_room() {
#ifdef TIOCOUTQ
    if (!line_open) {
        return;
    }
    int queued = 0;
    while (ioctl(line_fd, TIOCOUTQ, &queued) == 0 && static_cast<std::size_t>(queued) > serial_line_hold_bytes()) {
        const std::int64_t wait_ms =
            std::min<std::int64_t>(MAX_QUEUE_WAIT_MS, std::int64_t{queued} * WIRE_BITS_PER_BYTE * 1000 / line_baud) + 1;
        timespec pause{};
        pause.tv_nsec = static_cast<long>(wait_ms * 1000000);
        nanosleep(&pause, nullptr);
        attend();
    }
#endif
}

void serial_line_finish() {
    if (!line_open) {
        waits = {};
        return;
    }
    while (tcdrain(line_fd) != 0 && errno == EINTR) {
        attend();
    }
    // Drained (or the line is gone, and waiting again would not help): the
    // settings come back at once.
    if (line_changed) {
        set_line(line_fd, TCSANOW, &saved_settings);
    }
    line_open = false;
    line_changed = false;
    waits = {};
}

void serial_line_restore_now() {
    if (line_open) {
        tcflush(line_fd, TCOFLUSH);
    }
    if (line_open && line_changed) {
        tcsetattr(line_fd, TCSANOW, &saved_settings);
    }
}

#endif
