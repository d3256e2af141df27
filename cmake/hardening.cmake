# SPDX-License-Identifier: MIT
# The hardening that distributions build their programs with, for every
# target defined after this file is included: a stack canary in functions
# that hold arrays, checked versions of the C library's copying functions,
# a read-only relocation table bound at start-up, and a position-independent
# program that the loader can place anywhere.
#
# Linux only: MinGW-w64 would need its libssp for the canary and the
# checked functions, and the .exe is meant to need nothing but what every
# Windows has.
option(GRASTER_HARDENING "Build the Linux programs with distributions' hardening flags" ON)
if(NOT GRASTER_HARDENING OR NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
  return()
endif()

include(CheckPIESupported)
check_pie_supported(LANGUAGES CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

add_compile_options(-fstack-protector-strong)
add_link_options(LINKER:-z,relro,-z,now)

# _FORTIFY_SOURCE checks only where the compiler optimises (glibc warns
# without optimisation, and CI makes warnings errors), and not under the
# sanitizers: AddressSanitizer watches the plain functions, and the checked
# ones would slip past it. A value already in the flags (a distribution's
# own, or 3) is left alone.
if(NOT GRASTER_FUZZ AND NOT CMAKE_CXX_FLAGS MATCHES "_FORTIFY_SOURCE|-fsanitize")
  add_compile_definitions($<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
endif()
