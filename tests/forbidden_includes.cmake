# SPDX-License-Identifier: MIT
# cmake -DBUILD=dir -DGENERATOR=name -DCASES="target|allowed|forbidden;..." -P forbidden_includes.cmake
# Builds every case's target (tests/CMakeLists.txt, forbidden_include) in
# the build tree BUILD at once, going on past failures: each must fail on
# its third line, the forbidden include, the allowed one on the line
# before it having been found. The cases that compiled, or failed
# otherwise, are named together.
set(targets)
foreach(case ${CASES})
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 target)
  list(APPEND targets ${target})
endforeach()
if(GENERATOR MATCHES "Ninja")
  set(keep_going -k 0)
else()
  set(keep_going -k)
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD} --parallel 1 --target ${targets} -- ${keep_going}
  OUTPUT_VARIABLE output ERROR_VARIABLE output)

set(failed)
foreach(case ${CASES})
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 target)
  list(GET parts 1 allowed)
  list(GET parts 2 forbidden)
  # GCC: "FILE:3:10: fatal error: HEADER: No such file or directory";
  # clang: "FILE:3:10: fatal error: 'HEADER' file not found".
  set(missed OFF)
  foreach(words "${target}.cpp:3:10: fatal error: ${forbidden}: No such file"
                "${target}.cpp:3:10: fatal error: '${forbidden}' file not found")
    string(FIND "${output}" "${words}" at)
    if(at GREATER -1)
      set(missed ON)
    endif()
  endforeach()
  if(NOT missed)
    list(APPEND failed "${target}: should find ${allowed} and miss ${forbidden}")
  endif()
endforeach()
if(failed)
  list(JOIN failed "\n" text)
  message(FATAL_ERROR "${text}\nThe build said:\n${output}")
endif()
list(LENGTH CASES count)
message(STATUS "${count} forbidden includes refused")
