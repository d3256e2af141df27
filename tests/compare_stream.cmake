# Runs graster on one picture and compares its output with the stream kept
# beside the picture, byte for byte.
#   cmake -DGRASTER=... [-DEMULATOR=...] -DINPUT=x.pbm -DEXPECTED=x.stream -DACTUAL=out -P compare_stream.cmake
execute_process(
  COMMAND ${EMULATOR} ${GRASTER} ${INPUT}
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
