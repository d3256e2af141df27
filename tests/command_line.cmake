# SPDX-License-Identifier: MIT
# Runs one case of command_line_cases.cmake through the built program, or
# lists the cases. Plain CTest, so that a cross-built program answers
# through its emulator; tests/CMakeLists.txt makes each case a test of its
# own, so that a failure names its case.
#   cmake -DCASE=PROGRAM/NAME -DGRASTER=... -DGRASTER_DECODE=... [-DEMULATOR=...]
#         -DSYSTEM=Linux|Windows -DGOLDEN=tests/golden -DWORK=dir -DVERSION=x.y.z -P command_line.cmake
# WORK, the case's own folder, is made afresh with the table's files in it
# and removed at the end.
cmake_policy(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/hex_difference.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/command_line_table.cmake)

function(command_line_file name text)
  file(WRITE ${WORK}/${name} "${text}")
endfunction()

function(command_line_case_found program name)
  if(NOT CASE STREQUAL "${program}/${name}")
    return()
  endif()
  set_property(GLOBAL PROPERTY command_line_case_run TRUE)
  if(program STREQUAL "graster")
    set(command ${EMULATOR} ${GRASTER})
  else()
    set(command ${EMULATOR} ${GRASTER_DECODE})
  endif()
  # Every word as a bracket argument, so that an empty argument stays an
  # argument when the command is run through cmake_language(EVAL).
  set(words "")
  foreach(word IN LISTS command)
    string(APPEND words " [==[${word}]==]")
  endforeach()
  set(shown "${program}")
  foreach(argument IN LISTS case_ARGS)
    string(SUBSTRING "${argument}" 1 -1 argument)
    string(APPEND words " [==[${argument}]==]")
    string(APPEND shown " '${argument}'")
  endforeach()
  set(files ${WORK}/${program}-${name})
  if(DEFINED case_STDIN_FILE)
    set(input ${case_STDIN_FILE})
  else()
    set(input ${files}.in)
    file(WRITE ${input} "${case_STDIN}")
  endif()
  cmake_language(EVAL CODE "
    execute_process(COMMAND ${words}
      INPUT_FILE [==[${input}]==]
      OUTPUT_FILE [==[${files}.out]==]
      ERROR_FILE [==[${files}.err]==]
      RESULT_VARIABLE status)")
  # Compared as hex from files: both a captured variable and a text read
  # would drop the CR of a CR LF pair, and a CR LF is a fault here.
  file(READ ${files}.out out HEX)
  file(READ ${files}.err err HEX)

  set(wrong "")
  if(NOT status STREQUAL case_STATUS)
    string(APPEND wrong "  exit status ${status}, expected ${case_STATUS}\n")
  endif()
  if(case_OUT_KIND STREQUAL "ANY")
    if(out STREQUAL "")
      string(APPEND wrong "  nothing on standard output\n")
    endif()
  else()
    if(case_OUT_KIND STREQUAL "BEGINS")
      string(LENGTH "${case_OUT_HEX}" digits)
      string(SUBSTRING "${out}" 0 ${digits} out)
    endif()
    hex_difference("${out}" "${case_OUT_HEX}" difference)
    if(difference)
      string(APPEND wrong "  standard output (${case_OUT_KIND}): ${difference}\n")
    endif()
  endif()
  if(DEFINED case_ERR_ON_WINDOWS AND SYSTEM STREQUAL "Windows")
    set(case_ERR "${case_ERR_ON_WINDOWS}")
  endif()
  string(HEX "${case_ERR}" expected_err)
  hex_difference("${err}" "${expected_err}" difference)
  if(difference)
    file(READ ${files}.err err_text)
    string(APPEND wrong "  standard error: ${difference}\n  that is \"${err_text}\", expected \"${case_ERR}\"\n")
  endif()
  if(wrong)
    message(SEND_ERROR "${shown} (${name}):\n${wrong}")
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
command_line_table_read()
file(REMOVE_RECURSE ${WORK})
get_property(found GLOBAL PROPERTY command_line_case_run)
if(NOT found)
  message(FATAL_ERROR "command_line_cases.cmake has no case ${CASE}")
endif()
