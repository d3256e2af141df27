# SPDX-License-Identifier: MIT
# Shared by the MinGW-w64 toolchain files, which set MINGW_TRIPLE and
# MINGW_WINE_LOADER first.
#
# The C and C++ runtimes are linked statically, so the .exe runs on a bare
# Windows with no compiler DLL beside it (it needs only KERNEL32 and MSVCRT,
# and graster OLE32 for the system's picture codecs).
#
# When the Wine loader is installed it becomes the cross-compiling emulator,
# so that ctest runs the .exe through it. Wine's debug channels are silenced
# because the tests compare standard error word for word.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${MINGW_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLE}-g++)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

if(EXISTS ${MINGW_WINE_LOADER})
  set(CMAKE_CROSSCOMPILING_EMULATOR
    ${CMAKE_COMMAND} -E env WINEDEBUG=-all WINELOADER=${MINGW_WINE_LOADER} ${MINGW_WINE_LOADER})
endif()
