// SPDX-License-Identifier: MIT
// The serial line, when the output is one: a terminal device on POSIX
// systems, a COM port on Windows. For the length of the run the line is
// set up for output: raw output (no translation), 8 data bits, no parity,
// one stop bit, no echo, at the speed asked for, with the flow control asked
// for. Its input side is left as it was, the signal keys among it: when the
// line is also the user's own terminal, Ctrl-C typed there still stops the
// run. Output held by an XOFF from before is restarted. At the end every
// byte is let out (tcdrain) and the line's earlier settings come back.
// Anything else (a file, a pipe) is left alone.
//
// Module state: one line per program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// A byte on the line is 10 bits: a start bit, eight data bits (no parity)
// and a stop bit.
constexpr std::int32_t WIRE_BITS_PER_BYTE = 10;

// How the terminal holds graster back when its input fills.
enum class line_flow {
    xon,  // the terminal sends XOFF (0x13) and XON (0x11): IXON
    rts,  // the CTS wire: RTS/CTS handshake
    none, // nothing; the terminal must keep up
};

struct line_settings {
    std::int32_t baud = 0; // 0: keep the line's speed
    line_flow flow = line_flow::xon;
    bool keep = false; // leave the line exactly as it is (still drained)
};

// The speeds a line can be set to: the standard rates from 1200 to 230400.
// False for anything else, which the command line reports as bad usage.
bool serial_line_parse_speed(std::string_view text, std::int32_t* baud);

// "xon", "rts" or "none"; false for anything else.
bool serial_line_parse_flow(std::string_view text, line_flow* flow);

// What the writer does while it waits for the line (a queue that does not
// empty, a drain), as the program's run hands it down; null: nothing.
struct serial_line_waits {
    void (*while_waiting)(void* context) = nullptr;
    void* context = nullptr;
};

// Sets the line up when descriptor `fd` is one, saving its settings first,
// with `waits` for its waits until serial_line_finish. Returns true when
// there is nothing to do; false with the reason in `*message` when the line
// cannot be read or set.
bool serial_line_open(int fd, const line_settings& settings, const serial_line_waits& waits, std::string* message);

// True while a line is open (from serial_line_open on a line to
// serial_line_finish).
bool serial_line_active();

// What may hold the line while it takes no bytes, as far as graster can
// tell: on Windows the port says whether an XOFF or the CTS wire holds it
// ("XOFF", "CTS"); a POSIX line does not, so only the flow control that
// could ("XOFF?", "CTS?"). Null when nothing says or could (flow control
// none, or no line open).
const char* serial_line_held_by();

// True when the set-up found bytes from before waiting on a held line: it
// dropped them and restarted the output.
bool serial_line_restarted();

// About a tenth of a second of the line's time in bytes (10 bits a byte):
// as much as the writer should hold, and as much as the system's own queue
// should hold before more is written. 0 when no line is open.
std::size_t serial_line_hold_bytes();

// Waits until the system's output queue of the line holds no more than
// serial_line_hold_bytes(), so that a stop follows the wire rather than
// a queue of several seconds. Returns at once where the queue cannot be
// read. For the output's before_write (output.h).
void serial_line_wait_for_room();

// Waits until every byte has left, then restores the saved settings (unless
// --keep-line). Safe to call when no line is open.
void serial_line_finish();

// Restores the saved settings at once, without waiting, and drops what the
// line still holds to send: for the handler of a second interrupt, so
// async-signal-safe (on Windows it runs on the console's thread, while the
// main one may be held in a write: the write is aborted first).
void serial_line_restore_now();
