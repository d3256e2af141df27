// SPDX-License-Identifier: MIT
// Windows reports a failed call through GetLastError, not errno: this turns
// that number into the system's own words for a message, as strerror does
// for errno elsewhere.
#pragma once

#ifdef _WIN32

#include <string>

// The system's text for error `code` ("Access is denied"), on one line and
// without its closing full stop; "error N" when the system has none.
std::string windows_error_text(unsigned long code);

#endif
