# SPDX-License-Identifier: MIT
# The hardening that distributions build their programs with, as interface
# targets: a stack canary in functions that hold arrays, checked versions of
# the C library's copying functions and position-independent code for the
# compiler (graster_hardening_compile, which the libraries link), and for a
# program (graster_hardening, which the programs link) also a read-only
# relocation table bound at start-up and a program the loader can place
# anywhere. The libraries' link to the compile half passes no linker flag
# on, so the tests, the fuzz harnesses and the benchmarks get none of it
# for their own code: the benchmarks time no canary of theirs, and the
# sanitizers see the plain C library functions.
#
# Linux only: MinGW-w64 would need its libssp for the canary and the
# checked functions, and the .exe is meant to need nothing but what every
# Windows has. Elsewhere, and with GRASTER_HARDENING off, the targets are
# there but empty.
option(GRASTER_HARDENING "Build the Linux programs with distributions' hardening flags" ON)
add_library(graster_hardening_compile INTERFACE)
add_library(graster_hardening INTERFACE)
target_link_libraries(graster_hardening INTERFACE graster_hardening_compile)
if(NOT GRASTER_HARDENING OR NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
  return()
endif()

include(CheckPIESupported)
check_pie_supported(LANGUAGES CXX)
set_target_properties(graster_hardening_compile PROPERTIES INTERFACE_POSITION_INDEPENDENT_CODE ON)
target_compile_options(graster_hardening_compile INTERFACE -fstack-protector-strong)
target_link_options(graster_hardening INTERFACE LINKER:-z,relro,-z,now)

# _FORTIFY_SOURCE checks only where the compiler optimises (glibc warns
# without optimisation, and CI makes warnings errors), and not under the
# sanitizers: AddressSanitizer watches the plain functions, and the checked
# ones would slip past it. A value already in the flags (a distribution's
# own, or 3) is left alone.
if(NOT GRASTER_FUZZ AND NOT CMAKE_CXX_FLAGS MATCHES "_FORTIFY_SOURCE|-fsanitize")
  target_compile_definitions(graster_hardening_compile INTERFACE
    $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
endif()
