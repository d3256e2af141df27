# SPDX-License-Identifier: MIT
# Reads command_line_cases.cmake for its two readers: tests/CMakeLists.txt,
# which makes each case a test, and command_line.cmake, which runs one. A
# reader defines
#   command_line_file(NAME TEXT)
#   command_line_case_found(PROGRAM NAME)
# and then calls command_line_table_read(). Each case is checked here and
# handed on in these variables:
#   case_ARGS        the arguments, each with ">" in front so that an empty
#                    argument ("") stays one in a CMake list
#   case_STDIN_FILE  a file for standard input, or undefined
#   case_STDIN       text for standard input otherwise (may be empty)
#   case_STATUS      the exit status
#   case_OUT_KIND    EXACT, BEGINS or ANY
#   case_OUT_HEX     the expected bytes (EXACT) or first bytes (BEGINS) as
#                    lower-case hex digits, as file(READ ... HEX) gives them
#   case_ERR         the whole of standard error
#   case_ERR_ON_WINDOWS  the whole of standard error on Windows, where it
#                    differs, or undefined
#   case_NOT_ON_WINDOWS  true when the case is left out for Windows

set(COMMAND_LINE_KEYWORDS ARGS STDIN STDIN_FILE STATUS OUT OUT_HEX OUT_BEGINS OUT_ANY ERR ERR_ON_WINDOWS
  NOT_ON_WINDOWS)

function(command_line_case program name)
  cmake_parse_arguments(PARSE_ARGV 2 case "OUT_ANY;NOT_ON_WINDOWS"
    "STDIN;STDIN_FILE;STATUS;OUT;OUT_HEX;OUT_BEGINS;ERR;ERR_ON_WINDOWS" "ARGS")
  set(where "command_line_cases.cmake: ${program} ${name}")
  if(NOT program MATCHES "^graster(-decode)?$")
    message(FATAL_ERROR "${where}: no program ${program}")
  endif()
  if(case_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "${where}: what is '${case_UNPARSED_ARGUMENTS}'?")
  endif()
  if(NOT case_STATUS MATCHES "^[0-9]+$")
    message(FATAL_ERROR "${where}: no STATUS")
  endif()
  if(DEFINED case_STDIN AND DEFINED case_STDIN_FILE)
    message(FATAL_ERROR "${where}: STDIN or STDIN_FILE, not both")
  endif()

  # The arguments again from ARGV#, where an empty argument is kept.
  set(case_ARGS "")
  set(in_args FALSE)
  math(EXPR last "${ARGC} - 1")
  foreach(index RANGE 2 ${last})
    set(argument "${ARGV${index}}")
    if(argument IN_LIST COMMAND_LINE_KEYWORDS)
      set(in_args FALSE)
      if(argument STREQUAL "ARGS")
        set(in_args TRUE)
      endif()
    elseif(in_args)
      list(APPEND case_ARGS ">${argument}")
    endif()
  endforeach()

  set(given "")
  foreach(keyword OUT OUT_HEX OUT_BEGINS)
    if(DEFINED case_${keyword})
      list(APPEND given ${keyword})
    endif()
  endforeach()
  if(case_OUT_ANY)
    list(APPEND given OUT_ANY)
  endif()
  list(LENGTH given kinds)
  if(kinds GREATER 1)
    message(FATAL_ERROR "${where}: one of OUT, OUT_HEX, OUT_BEGINS and OUT_ANY at most, not ${given}")
  endif()
  set(case_OUT_KIND EXACT)
  if(DEFINED case_OUT)
    string(HEX "${case_OUT}" case_OUT_HEX)
  elseif(DEFINED case_OUT_HEX)
    string(REGEX REPLACE "[ \t\r\n]" "" case_OUT_HEX "${case_OUT_HEX}")
    string(TOLOWER "${case_OUT_HEX}" case_OUT_HEX)
    if(NOT case_OUT_HEX MATCHES "^([0-9a-f][0-9a-f])*$")
      message(FATAL_ERROR "${where}: OUT_HEX is not pairs of hex digits")
    endif()
  elseif(DEFINED case_OUT_BEGINS)
    set(case_OUT_KIND BEGINS)
    string(HEX "${case_OUT_BEGINS}" case_OUT_HEX)
  elseif(case_OUT_ANY)
    set(case_OUT_KIND ANY)
    set(case_OUT_HEX "")
  else()
    set(case_OUT_HEX "")
  endif()
  command_line_case_found(${program} ${name})
endfunction()

function(command_line_table_read)
  include(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/command_line_cases.cmake)
endfunction()
