# SPDX-License-Identifier: MIT
# The libraries that read pictures other than the portable maps. Each has an
# option GRASTER_<FORMAT> of three values:
#   AUTO (the default)  read the format where its library is found;
#   ON                  the library must be there: the configure fails without it;
#   OFF                 leave the format out.
# A build without a format still tells such a picture by its first bytes and
# says it was built without it. A cross build looks for the libraries only
# through a pkg-config set up for the target (PKG_CONFIG_LIBDIR), never the
# host's; CMake's own find module (libjpeg) looks only in the target's root
# there.

find_package(PkgConfig QUIET)
set(graster_target_pkg_config OFF)
if(PKG_CONFIG_FOUND AND (NOT CMAKE_CROSSCOMPILING OR DEFINED ENV{PKG_CONFIG_LIBDIR}))
  set(graster_target_pkg_config ON)
endif()

# graster_picture_library(FORMAT DESCRIPTION LIBRARY DEBIAN_PACKAGE [PKG_CONFIG module...])
# Looks for FORMAT's library and sets GRASTER_HAVE_<FORMAT> to ON or OFF by
# the option GRASTER_<FORMAT>. The library comes as the imported target
# GRASTER_LIBRARY_<FORMAT>, from the pkg-config modules given, or, without
# any, from CMake's find module of that FORMAT's name (JPEG).
function(graster_picture_library format description library debian_package)
  cmake_parse_arguments(PARSE_ARGV 4 arg "" "" "PKG_CONFIG")
  set(GRASTER_${format} AUTO CACHE STRING "${description}: AUTO (where ${library} is found), ON or OFF")
  set_property(CACHE GRASTER_${format} PROPERTY STRINGS AUTO ON OFF)
  string(TOUPPER "${GRASTER_${format}}" choice)
  if(NOT choice STREQUAL "AUTO" AND NOT choice MATCHES "^(ON|OFF|YES|NO|TRUE|FALSE|1|0)$")
    message(FATAL_ERROR "GRASTER_${format} is AUTO, ON or OFF, not \"${GRASTER_${format}}\"")
  endif()
  if(choice MATCHES "^(OFF|NO|FALSE|0)$")
    set(GRASTER_HAVE_${format} OFF PARENT_SCOPE)
    return()
  endif()
  set(found OFF)
  if(arg_PKG_CONFIG)
    if(graster_target_pkg_config)
      pkg_check_modules(graster_${format} QUIET IMPORTED_TARGET GLOBAL ${arg_PKG_CONFIG})
      if(graster_${format}_FOUND)
        set(found ON)
        add_library(GRASTER_LIBRARY_${format} ALIAS PkgConfig::graster_${format})
      endif()
    endif()
  else()
    find_package(${format} QUIET)
    if(${format}_FOUND)
      set(found ON)
      set_target_properties(${format}::${format} PROPERTIES IMPORTED_GLOBAL ON)
      add_library(GRASTER_LIBRARY_${format} ALIAS ${format}::${format})
    endif()
  endif()
  if(NOT found AND NOT choice STREQUAL "AUTO")
    message(FATAL_ERROR "GRASTER_${format}=ON, and ${library} was not found: install ${debian_package} "
      "(Debian), or configure with -DGRASTER_${format}=OFF")
  endif()
  set(GRASTER_HAVE_${format} ${found} PARENT_SCOPE)
endfunction()
