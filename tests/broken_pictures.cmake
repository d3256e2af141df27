# SPDX-License-Identifier: MIT
# graster --fit on every damaged picture in PICTURES: each must end with
# status 1 and exactly one line on standard error, "graster: NAME: reason".
# Which reason depends on the build (a library's words, the system's codec,
# or a format this build does not read), the form never does. --fit, so that
# a picture wider than the terminal reaches its decoder.
# The pictures named in TOO_LARGE must be refused for their size ("picture is
# too large"), before their decoder is given them.
#   cmake -DGRASTER=... [-DEMULATOR=...] -DPICTURES=dir [-DTOO_LARGE=name;...] -DWORK=dir -P broken_pictures.cmake
# WORK is made afresh and removed at the end.
cmake_policy(VERSION 3.25)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(GLOB pictures ${PICTURES}/*)
if(NOT pictures)
  message(FATAL_ERROR "no pictures in ${PICTURES}")
endif()
foreach(picture ${pictures})
  get_filename_component(file ${picture} NAME)
  execute_process(
    COMMAND ${EMULATOR} ${GRASTER} --fit ${picture}
    OUTPUT_FILE ${WORK}/out
    ERROR_FILE ${WORK}/err
    RESULT_VARIABLE status)
  file(READ ${WORK}/err err)
  # One line: a single LF, at the end, and no CR.
  string(REGEX MATCHALL "\n" ends "${err}")
  list(LENGTH ends lines)
  string(FIND "${err}" "\r" carriage_return)
  set(wrong "")
  if(NOT status EQUAL 1)
    string(APPEND wrong "  exit status ${status}, expected 1\n")
  endif()
  if(NOT lines EQUAL 1 OR NOT err MATCHES "\n$" OR NOT carriage_return EQUAL -1)
    string(APPEND wrong "  standard error is not one line\n")
  endif()
  if(NOT err MATCHES "^graster: ${picture}: ")
    string(APPEND wrong "  standard error does not begin with 'graster: ${picture}: '\n")
  endif()
  if(file IN_LIST TOO_LARGE AND NOT err MATCHES ": picture is too large: ")
    string(APPEND wrong "  not refused for its size\n")
  endif()
  if(wrong)
    message(SEND_ERROR "graster --fit ${file}:\n${wrong}  standard error: \"${err}\"")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
