# SPDX-License-Identifier: MIT
# Makes command_line_cases.cmake into C++ for the GoogleTest suite, when the
# build is configured (and again whenever the table changes):
#   command_line_cpp(OUTPUT_FILE)
# writes COMMAND_LINE_FILES and COMMAND_LINE_CASES, the types of
# command_line_test.cpp. Every text becomes a literal of \x escapes with its
# length, so that any byte survives and a NUL in an expected output counts.
# ${WORK} becomes the marker @WORK@, which the suite replaces with its own
# folder; ${GOLDEN} and ${VERSION} are known now.
include(${CMAKE_CURRENT_LIST_DIR}/command_line_table.cmake)

function(command_line_cpp_literal hex result)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "(..)" "\\\\x\\1" escaped "${hex}")
  set(${result} "{\"${escaped}\", ${size}}" PARENT_SCOPE)
endfunction()

function(command_line_cpp_text text result)
  string(HEX "${text}" hex)
  command_line_cpp_literal("${hex}" literal)
  set(${result} "${literal}" PARENT_SCOPE)
endfunction()

function(command_line_cpp output)
  set(WORK "@WORK@")
  set(GOLDEN ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/golden)
  set(VERSION ${PROJECT_VERSION})
  set_property(GLOBAL PROPERTY command_line_cpp_files "")
  set_property(GLOBAL PROPERTY command_line_cpp_cases "")

  function(command_line_file name text)
    command_line_cpp_text("${name}" name_literal)
    command_line_cpp_text("${text}" text_literal)
    set_property(GLOBAL APPEND_STRING PROPERTY command_line_cpp_files
      "    {${name_literal}, ${text_literal}},\n")
  endfunction()

  function(command_line_case_found program name)
    set(arguments "")
    foreach(argument IN LISTS case_ARGS)
      string(SUBSTRING "${argument}" 1 -1 argument)
      command_line_cpp_text("${argument}" literal)
      list(APPEND arguments "${literal}")
    endforeach()
    string(REPLACE ";" ", " arguments "${arguments}")
    command_line_cpp_text("${case_STDIN_FILE}" stdin_file)
    command_line_cpp_text("${case_STDIN}" stdin_text)
    command_line_cpp_literal("${case_OUT_HEX}" out)
    command_line_cpp_text("${case_ERR}" err)
    string(TOLOWER "${case_OUT_KIND}" kind)
    set_property(GLOBAL APPEND_STRING PROPERTY command_line_cpp_cases
      "    {\"${program}\", \"${name}\", {${arguments}}, ${stdin_file}, ${stdin_text}, ${case_STATUS},\n     output_kind::${kind}, ${out}, ${err}},\n")
  endfunction()

  command_line_table_read()
  get_property(files GLOBAL PROPERTY command_line_cpp_files)
  get_property(cases GLOBAL PROPERTY command_line_cpp_cases)
  file(CONFIGURE OUTPUT ${output} CONTENT
"// Made from tests/command_line_cases.cmake when the build was configured: edit that table.
const command_line_file COMMAND_LINE_FILES[] = {
${files}};
const command_line_case COMMAND_LINE_CASES[] = {
${cases}};
" @ONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/command_line_cases.cmake
    ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/command_line_table.cmake)
endfunction()
