# SPDX-License-Identifier: MIT
# Manual pages and the Debian package. Included at the end of the top-level
# CMakeLists.txt, after every program is defined: a page is installed only
# for a program that this build makes.

# Debian's packages carry manual pages compressed with gzip -9n (no name or
# time stamp in the header, so the package is the same on every build). man
# reads them either way; without gzip the pages are installed as they are.
find_program(GRASTER_GZIP gzip)

foreach(program graster graster-decode)
  set(page ${PROJECT_SOURCE_DIR}/docs/${program}.1)
  if(NOT TARGET ${program} OR NOT EXISTS ${page})
    continue()
  endif()
  if(GRASTER_GZIP)
    set(built ${PROJECT_BINARY_DIR}/man/${program}.1)
    add_custom_command(OUTPUT ${built}.gz
      COMMAND ${CMAKE_COMMAND} -E copy ${page} ${built}
      COMMAND ${GRASTER_GZIP} -9nf ${built}
      DEPENDS ${page}
      COMMENT "Compressing the manual page ${program}.1"
      VERBATIM)
    add_custom_target(${program}-man ALL DEPENDS ${built}.gz)
    install(FILES ${built}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  else()
    install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endforeach()

# The example pictures to try graster on, and the README that describes them.
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
file(GLOB example_pictures CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/examples/*.pbm)
install(FILES ${example_pictures} DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# cpack -G DEB in the build folder. Name, version and summary come from
# project(); the libraries the package needs are read off the installed
# programs by dpkg-shlibdeps.
set(GRASTER_MAINTAINER "graster maintainers <maintainers@users.noreply.c-seed-ec05f265.example>"
    CACHE STRING "Maintainer named in the Debian package")
set(CPACK_PACKAGE_VENDOR "graster maintainers")
set(CPACK_PACKAGE_DESCRIPTION "\
graster is a filter: it reads a black-and-white picture in the PBM format\n\
and writes the byte stream that downloads it into the screen raster of a\n\
GraphOn graphics terminal, in the terminal's compressed raster form, ready\n\
to be sent down the terminal's serial line.\n\
graster-decode plays such a stream back into a PBM picture, checking it\n\
byte by byte: a preview from your desk, and a test for captured streams.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${GRASTER_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
