// SPDX-License-Identifier: MIT
#include "line/windows_error.h"

#ifdef _WIN32

#include <windows.h>

// Falls back to "error N" when FormatMessageA finds no text, because it then writes nothing and
// returns 0.
std::string windows_error_text(unsigned long code) {
    char text[256] = {};
    // The length returned excludes the terminating null, so `message` holds exactly the text
    // written.
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                                        MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), text, sizeof text, nullptr);
    std::string message(text, length);
    // The system text ends in a line break; it goes, along with any trailing full stop or space.
    while (!message.empty() &&
           (message.back() == '\n' || message.back() == '\r' || message.back() == ' ' || message.back() == '.')) {
        message.pop_back();
    }
    // Any break left inside becomes a space, keeping the message on one line.
    for (char& c : message) {
        c = c == '\r' || c == '\n' ? ' ' : c;
    }
    return message.empty() ? "error " + std::to_string(code) : message;
}

#endif
