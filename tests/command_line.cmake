# SPDX-License-Identifier: MIT
# Runs the cases of command_line_cases.cmake through the built program: all
# of one program's in one process (CASES), or one (CASE). Plain CTest, so
# that a cross-built program answers through its emulator.
#   cmake (-DCASES=PROGRAM | -DCASE=PROGRAM/NAME) -DGRASTER=... -DGRASTER_DECODE=... [-DEMULATOR=...]
#         -DSYSTEM=Linux|Windows -DGOLDEN=tests/golden -DWORK=dir -DVERSION=x.y.z -P command_line.cmake
# The table is read once and every case run as it is met: the start of a
# CMake process and the reading of the table cost far more than most cases
# do. A failed case is told by its name and command line, every other case
# still runs, and the run fails at its end, listing the failed ones. WORK,
# the run's own folder, is made afresh with the table's files in it and
# removed at the end.
cmake_policy(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/hex_difference.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/command_line_table.cmake)

function(command_line_file name text)
  file(WRITE ${WORK}/${name} "${text}")
endfunction()

function(command_line_case_found program name)
  if(DEFINED CASES)
    if(NOT program STREQUAL CASES OR (case_NOT_ON_WINDOWS AND SYSTEM STREQUAL "Windows"))
      return()
    endif()
  elseif(NOT CASE STREQUAL "${program}/${name}")
    return()
  endif()
  set_property(GLOBAL APPEND PROPERTY command_line_cases_run "${name}")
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
      RESULT_VARIABLE status
      TIMEOUT 120)")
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
    set_property(GLOBAL APPEND PROPERTY command_line_cases_failed "${name}")
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
command_line_table_read()
file(REMOVE_RECURSE ${WORK})
get_property(run GLOBAL PROPERTY command_line_cases_run)
get_property(failed GLOBAL PROPERTY command_line_cases_failed)
if(NOT run)
  message(FATAL_ERROR "command_line_cases.cmake has no case ${CASE}${CASES}")
endif()
list(LENGTH run run_count)
if(failed)
  list(LENGTH failed failed_count)
  list(JOIN failed ", " failed_names)
  message(FATAL_ERROR "${failed_count} of ${run_count} cases failed: ${failed_names}")
endif()
message(STATUS "cases answered as the table says: ${run_count}")
