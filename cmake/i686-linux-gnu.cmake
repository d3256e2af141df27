# SPDX-License-Identifier: MIT
# graster for 32-bit x86 Linux (Debian: g++-i686-linux-gnu), with the whole
# test suite: the code on a 32-bit data model (32-bit size_t, long and
# pointers), on a machine whose kernel may run no 32-bit x86 code at all.
#   cmake --workflow --preset linux-i686
# The programs and the tests run under qemu-i386 (Debian: qemu-user) when it
# is installed. GoogleTest is built from its sources for the target (the
# preset names Debian's /usr/src/googletest). Libraries are looked for only
# among the target's own, so optional ones the host has are simply not found.
#
# The tests that start the programs start 32-bit programs themselves, which
# needs qemu-i386 registered with the kernel's binfmt_misc for 32-bit x86
# ELF files (.ci/run registers it; Debian's qemu-user-binfmt does not, on an
# x86-64 host).
#
# Everything is linked statically. Under qemu-i386 a program linked against
# Debian 12's i686 cross C library (libc6-i386-cross 2.36-8cross1) never
# returns from fork in the child: glibc's walk over the thread stacks after
# the fork loops for ever, and every test that starts a program hangs. The
# static programs fork and run, and need no QEMU_LD_PREFIX either.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(I686_TRIPLE i686-linux-gnu)
set(I686_ROOT /usr/${I686_TRIPLE})

set(CMAKE_C_COMPILER ${I686_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${I686_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH ${I686_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config too looks only at the target's libraries (none, as a rule).
set(ENV{PKG_CONFIG_LIBDIR} ${I686_ROOT}/lib/pkgconfig:${I686_ROOT}/share/pkgconfig)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

set(I686_QEMU /usr/bin/qemu-i386)
if(EXISTS ${I686_QEMU})
  set(CMAKE_CROSSCOMPILING_EMULATOR ${I686_QEMU})
endif()
