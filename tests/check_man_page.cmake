# SPDX-License-Identifier: MIT
# Formats a manual page with every groff warning on and fails on any output.
#   cmake -DGROFF=... -DPAGE=docs/x.1 -P check_man_page.cmake
execute_process(
  COMMAND ${GROFF} -man -ww -z ${PAGE}
  OUTPUT_VARIABLE said
  ERROR_VARIABLE said
  RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT said STREQUAL "")
  message(FATAL_ERROR "groff -man -ww on ${PAGE} (status ${status}):\n${said}")
endif()
