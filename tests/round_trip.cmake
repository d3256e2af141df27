# SPDX-License-Identifier: MIT
# graster (with the options in OPTIONS_FILE, when it exists), then
# graster-decode on the stream from standard input, then graster on the
# decoded picture: the two streams must be the same byte for byte. The
# decoded picture is what the terminal draws, the converted picture with its
# pad pixels white, which graster sends exactly as it sent the first time.
# Plain commands, so that cross-built programs run through their emulator,
# binary standard streams and all.
# With DECODED=png the decoded picture is graster-decode's PNG (--png).
#   cmake -DGRASTER=... -DGRASTER_DECODE=... [-DEMULATOR=...] -DINPUT=x.pbm [-DOPTIONS_FILE=x.args]
#         -DWORK=prefix [-DDECODED=png] -P round_trip.cmake
# The files WORK.* that it writes are removed at the end, or when a step fails.
include(${CMAKE_CURRENT_LIST_DIR}/picture_options.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/hex_difference.cmake)
picture_options("${OPTIONS_FILE}" options)
list(JOIN options " " shown_options)
set(decode_options)
if(DECODED STREQUAL "png")
  set(decode_options --png)
endif()
function(run_step name)
  cmake_parse_arguments(step "" "INPUT_FILE;OUTPUT_FILE" "COMMAND" ${ARGN})
  set(input_option)
  if(step_INPUT_FILE)
    set(input_option INPUT_FILE ${step_INPUT_FILE})
  endif()
  execute_process(COMMAND ${EMULATOR} ${step_COMMAND} ${input_option}
    OUTPUT_FILE ${step_OUTPUT_FILE} ERROR_VARIABLE err RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    file(REMOVE ${WORK}.stream ${WORK}.decoded ${WORK}.again)
    message(FATAL_ERROR "${name} exited with ${status}: ${err}")
  endif()
endfunction()

run_step("graster ${shown_options} ${INPUT}" COMMAND ${GRASTER} ${options} ${INPUT} OUTPUT_FILE ${WORK}.stream)
run_step("graster-decode ${decode_options}" COMMAND ${GRASTER_DECODE} ${decode_options} INPUT_FILE ${WORK}.stream
  OUTPUT_FILE ${WORK}.decoded)
run_step("graster on the decoded picture" COMMAND ${GRASTER} ${WORK}.decoded OUTPUT_FILE ${WORK}.again)
file(READ ${WORK}.stream first HEX)
file(READ ${WORK}.again again HEX)
file(REMOVE ${WORK}.stream ${WORK}.decoded ${WORK}.again)
hex_difference("${again}" "${first}" difference)
if(difference)
  message(FATAL_ERROR "${INPUT}: the decoded picture gives another stream than the picture did:\n${difference}")
endif()
