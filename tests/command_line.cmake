# SPDX-License-Identifier: MIT
# Runs graster on a table of command lines and checks each one's exit status,
# its standard output (exactly, or only that there is some) and the whole of
# its standard error. Plain CTest, so a cross-built graster answers through
# its emulator and must answer exactly as the native one: the same statuses,
# the program's own name without ".exe", the C runtime's reasons for failed
# opens, and LF-only lines on both standard output and standard error.
#   cmake -DGRASTER=... [-DEMULATOR=...] -DPICTURE=good.pbm -DWORK=dir -DVERSION=x.y.z -P command_line.cmake

set(usage "usage: graster [options] [picture]\nTry 'graster --help' for more information.\n")
set(missing ${WORK}/nosuch.pbm)

# check(NAME [ARGS arg...] [STDIN text] STATUS n [OUT text | OUT_ANY] [ERR text])
# Standard output and standard error must be empty unless named.
function(check name)
  cmake_parse_arguments(PARSE_ARGV 1 case "OUT_ANY" "STDIN;STATUS;OUT;ERR" "ARGS")
  # Compared as hex from files: both a captured variable and a text read
  # would drop the CR of a CR LF pair, and a CR LF is a fault here.
  file(WRITE ${WORK}/${name}.in "${case_STDIN}")
  execute_process(
    COMMAND ${EMULATOR} ${GRASTER} ${case_ARGS}
    INPUT_FILE ${WORK}/${name}.in
    OUTPUT_FILE ${WORK}/${name}.out
    ERROR_FILE ${WORK}/${name}.err
    RESULT_VARIABLE status)
  file(READ ${WORK}/${name}.out out HEX)
  file(READ ${WORK}/${name}.err err HEX)
  string(HEX "${case_OUT}" expected_out)
  string(HEX "${case_ERR}" expected_err)
  set(wrong "")
  if(NOT status STREQUAL case_STATUS)
    string(APPEND wrong "  exit status ${status}, expected ${case_STATUS}\n")
  endif()
  if(case_OUT_ANY)
    if(out STREQUAL "")
      string(APPEND wrong "  nothing on standard output\n")
    endif()
  elseif(NOT out STREQUAL expected_out)
    string(APPEND wrong "  standard output ${out}, expected ${expected_out} (\"${case_OUT}\")\n")
  endif()
  if(NOT err STREQUAL expected_err)
    string(APPEND wrong "  standard error ${err}, expected ${expected_err} (\"${case_ERR}\")\n")
  endif()
  if(wrong)
    message(SEND_ERROR "graster ${case_ARGS} (${name}):\n${wrong}")
  endif()
endfunction()

file(MAKE_DIRECTORY ${WORK})
check(version ARGS --version STATUS 0 OUT "graster ${VERSION}\n")
check(help ARGS --help STATUS 0 OUT_ANY)
check(named ARGS -c ${PICTURE} STATUS 0 OUT_ANY)
check(unknown-option ARGS -x STDIN "P1 1 1 1" STATUS 2 ERR "graster: unknown option '-x'\n${usage}")
check(two-pictures ARGS ${PICTURE} ${PICTURE} STATUS 2
  ERR "graster: more than one picture named; graster converts one at a time\n${usage}")
check(missing ARGS ${missing} STATUS 1 ERR "graster: ${missing}: No such file or directory\n")
check(empty-input STATUS 1 ERR "graster: standard input: empty input, not a picture\n")
check(not-a-picture STDIN "GIF89a" STATUS 1
  ERR "graster: standard input: not a picture graster reads (PBM, PGM, PPM, PAM, PNG or JPEG)\n")
check(grey-picture-short STDIN "P5 2 1 255\nA" STATUS 1 OUT_ANY
  ERR "graster: standard input: picture ends in row 1 of 1\n")
check(too-wide STDIN "P4 1057 1\n" STATUS 1
  ERR "graster: standard input: picture is 1057 pixels wide; the terminal's raster holds at most 1056; --fit scales it down\n")
check(rows-end-early STDIN "P1 8 4\n11111111\n11111111\n1111" STATUS 1 OUT_ANY
  ERR "graster: standard input: picture ends in row 3 of 4\n")
