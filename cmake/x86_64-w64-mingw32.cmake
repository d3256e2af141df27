# SPDX-License-Identifier: MIT
# The same program built for 64-bit Windows (Debian: g++-mingw-w64-x86-64-win32
# and wine). Its tests run under 64-bit Wine, which needs no 32-bit support
# from the kernel: where the 32-bit .exe cannot be run, this build still
# checks everything that is Windows-specific (binary standard streams, the
# C runtime's file and error handling, the .exe program name).
set(MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(MINGW_WINE_LOADER /usr/lib/wine/wine64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
