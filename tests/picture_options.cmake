# SPDX-License-Identifier: MIT
# The options a golden picture is converted with: the words of its
# tests/golden/NAME.args, split as a shell splits them, or none when the
# picture has no such file. Included by the golden and round-trip scripts.
function(picture_options file out)
  set(words)
  if(file AND EXISTS "${file}")
    file(READ "${file}" text)
    separate_arguments(words UNIX_COMMAND "${text}")
  endif()
  set(${out} ${words} PARENT_SCOPE)
endfunction()
