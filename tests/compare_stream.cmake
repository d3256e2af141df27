# SPDX-License-Identifier: MIT
# Runs graster on one picture and compares its output with the stream kept
# beside the picture, byte for byte. With -DSTDIN=ON the picture comes in on
# standard input instead of by name: on Windows only that path shows whether
# standard input is read in binary mode.
#   cmake -DGRASTER=... [-DEMULATOR=...] [-DSTDIN=ON] -DINPUT=x.pbm -DEXPECTED=x.stream -DACTUAL=out -P compare_stream.cmake
if(STDIN)
  set(named_picture)
  set(standard_input INPUT_FILE ${INPUT})
else()
  set(named_picture ${INPUT})
  set(standard_input)
endif()
execute_process(
  COMMAND ${EMULATOR} ${GRASTER} ${named_picture}
  ${standard_input}
  OUTPUT_FILE ${ACTUAL}
  ERROR_VARIABLE err
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "graster ${INPUT} exited with ${status}: ${err}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${ACTUAL} ${EXPECTED} RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
  message(FATAL_ERROR "graster ${INPUT}: output ${ACTUAL} differs from ${EXPECTED}")
endif()
