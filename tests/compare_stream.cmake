# SPDX-License-Identifier: MIT
# Runs graster on one picture and compares its output with the stream kept
# beside the picture, byte for byte. With -DSTDIN=ON the picture comes in on
# standard input instead of by name: on Windows only that path shows whether
# standard input is read in binary mode. The options in OPTIONS_FILE, when it
# exists, go before the picture.
#   cmake -DGRASTER=... [-DEMULATOR=...] [-DSTDIN=ON] -DINPUT=x.pbm [-DOPTIONS_FILE=x.args]
#         -DEXPECTED=x.stream -DACTUAL=out -P compare_stream.cmake
# ACTUAL, where the output goes, is removed at the end.
include(${CMAKE_CURRENT_LIST_DIR}/picture_options.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/hex_difference.cmake)
picture_options("${OPTIONS_FILE}" options)
list(JOIN options " " shown_options)
if(STDIN)
  set(named_picture)
  set(standard_input INPUT_FILE ${INPUT})
else()
  set(named_picture ${INPUT})
  set(standard_input)
endif()
execute_process(
  COMMAND ${EMULATOR} ${GRASTER} ${options} ${named_picture}
  ${standard_input}
  OUTPUT_FILE ${ACTUAL}
  ERROR_VARIABLE err
  RESULT_VARIABLE status)
file(READ ${ACTUAL} actual HEX)
file(READ ${EXPECTED} expected HEX)
file(REMOVE ${ACTUAL})
if(NOT status EQUAL 0)
  message(FATAL_ERROR "graster ${shown_options} ${INPUT} exited with ${status}: ${err}")
endif()
hex_difference("${actual}" "${expected}" difference)
if(difference)
  message(FATAL_ERROR "graster ${shown_options} ${INPUT}: the output differs from ${EXPECTED}:\n${difference}")
endif()
