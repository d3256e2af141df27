# SPDX-License-Identifier: MIT
# The 32-bit Windows console program (Debian: g++-mingw-w64-i686-win32; to
# run its tests, wine and wine32:i386 on a kernel that runs 32-bit code).
#   cmake --preset windows && cmake --build --preset windows
set(MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(MINGW_WINE_LOADER /usr/lib/wine/wine)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
