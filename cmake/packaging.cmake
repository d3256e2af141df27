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

# Stripping (cmake --install --strip, and every cpack) also drops the
# compilers' version notes, as Debian's own packages do.
if(CMAKE_STRIP)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_BINDIR}")
    set(installed_bindir "${CMAKE_INSTALL_BINDIR}")
  else()
    set(installed_bindir "\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}")
  endif()
  foreach(program graster graster-decode)
    if(TARGET ${program})
      install(CODE "
        if(CMAKE_INSTALL_DO_STRIP)
          execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
            \"\$ENV{DESTDIR}${installed_bindir}/$<TARGET_FILE_NAME:${program}>\")
        endif()")
    endif()
  endforeach()
endif()

# The example pictures to try graster on, and the README that describes them.
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The scripts that draw them stay in the source: the pictures are what a
# user tries.
file(GLOB example_pictures CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/examples/*.pbm ${PROJECT_SOURCE_DIR}/examples/*.pgm
  ${PROJECT_SOURCE_DIR}/examples/*.ppm ${PROJECT_SOURCE_DIR}/examples/*.png
  ${PROJECT_SOURCE_DIR}/examples/*.jpg)
install(FILES ${example_pictures} DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# Who answers for the package: its Maintainer field, and the signature on
# every entry of its changelog. Debian's tools want "Name <address>".
set(GRASTER_MAINTAINER "graster maintainers <maintainers@users.noreply.c-seed-ec05f265.example>"
    CACHE STRING "Maintainer named in the Debian package, as 'Name <address>'")
if(NOT GRASTER_MAINTAINER MATCHES "^[^<>@,]*[^<>@, ] <[^<>@ ]+@[^<>@ ]+>$")
  message(FATAL_ERROR "GRASTER_MAINTAINER is '${GRASTER_MAINTAINER}'; "
    "set it to a name and an address, as in -DGRASTER_MAINTAINER='A Name <name@example.org>'")
endif()

# The copyright file, in Debian's machine-readable form, made from LICENSE
# so that the licence's text lives in one place. Debian's short name for
# this licence is Expat ("MIT" names several).
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license_text)
if(NOT license_text MATCHES "Copyright \\(c\\) ([^\n]+)\n+(.*[^\n])\n*$")
  message(FATAL_ERROR "LICENSE: no 'Copyright (c) ...' line followed by the licence")
endif()
set(license_holders "${CMAKE_MATCH_1}")
# A field's continuation lines start with a space; an empty one is " .".
string(REPLACE "\n" "\n " license_body " ${CMAKE_MATCH_2}")
string(REPLACE "\n \n" "\n .\n" license_body "${license_body}")
string(REPLACE "\n \n" "\n .\n" license_body "${license_body}")
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/doc/copyright CONTENT "\
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${PROJECT_NAME}

Files: *
Copyright: ${license_holders}
License: Expat
Comment: The MIT licence (SPDX-License-Identifier: MIT), as in LICENSE.

License: Expat
${license_body}
")
install(FILES ${PROJECT_BINARY_DIR}/doc/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The changelog, made from CHANGELOG.md in the form Debian's tools read and
# compressed as its manual pages are. The Debian changelog is the only copy
# installed: it holds every entry of CHANGELOG.md.
set(changelog ${PROJECT_BINARY_DIR}/doc/changelog)
set(changelog_script ${CMAKE_CURRENT_LIST_DIR}/debian_changelog.cmake)
# Rewritten only when the maintainer changes, which signs every entry.
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/doc/maintainer CONTENT "${GRASTER_MAINTAINER}\n")
set(changelog_inputs ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${changelog_script}
  ${PROJECT_BINARY_DIR}/doc/maintainer)
set(changelog_commands
  COMMAND ${CMAKE_COMMAND} -DCHANGELOG=${PROJECT_SOURCE_DIR}/CHANGELOG.md -DOUTPUT=${changelog}
    -DPACKAGE=${PROJECT_NAME} -DMAINTAINER=${GRASTER_MAINTAINER} -P ${changelog_script})
if(GRASTER_GZIP)
  add_custom_command(OUTPUT ${changelog}.gz
    ${changelog_commands}
    COMMAND ${GRASTER_GZIP} -9nf ${changelog}
    DEPENDS ${changelog_inputs}
    COMMENT "Making the Debian changelog from CHANGELOG.md"
    VERBATIM)
  add_custom_target(changelog ALL DEPENDS ${changelog}.gz)
  install(FILES ${changelog}.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
else()
  add_custom_command(OUTPUT ${changelog}
    ${changelog_commands}
    DEPENDS ${changelog_inputs}
    COMMENT "Making the Debian changelog from CHANGELOG.md"
    VERBATIM)
  add_custom_target(changelog ALL DEPENDS ${changelog})
  install(FILES ${changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()
# The newest release in CHANGELOG.md must be the version being built; a
# test rather than a build step, so that a forgotten entry stops CI but no
# user's build.
if(BUILD_TESTING)
  add_test(NAME changelog.newest_release_is_project_version
    COMMAND ${CMAKE_COMMAND} -DCHANGELOG=${PROJECT_SOURCE_DIR}/CHANGELOG.md
      -DEXPECT_VERSION=${PROJECT_VERSION} -P ${changelog_script})
endif()

# cpack -G DEB in the build folder. Name, version and summary come from
# project(); the libraries the package needs are read off the installed
# programs by dpkg-shlibdeps.
set(CPACK_PACKAGE_VENDOR "graster maintainers")
set(CPACK_PACKAGE_DESCRIPTION "\
graster is a filter: it reads a picture (PBM, PGM, PPM, PAM, PNG, JPEG,\n\
WebP, GIF or TIFF) and writes the byte stream that downloads it into the\n\
black-and-white screen raster of a GraphOn graphics terminal, in the\n\
terminal's compressed raster form, ready to be sent down the terminal's\n\
serial line. Grey and colour are scaled to fit if asked and dithered in\n\
linear light, by default with a dither that spends few bytes on the line.\n\
graster-decode plays such a stream back into a PBM or PNG picture,\n\
checking it byte by byte: a preview from your desk, and a test for\n\
captured streams.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${GRASTER_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# --preview loads libchafa when it is asked for, so the library finder does
# not see it: everything else works without it.
if(GRASTER_HAVE_CHAFA)
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS libchafa0)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# dpkg-deb's own choice.
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
