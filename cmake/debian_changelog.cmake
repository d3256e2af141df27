# SPDX-License-Identifier: MIT
# CHANGELOG.md as a Debian changelog, for the package's changelog.gz:
#   cmake -DCHANGELOG=CHANGELOG.md -DOUTPUT=changelog -DPACKAGE=graster
#         "-DMAINTAINER=Name <address>" -P debian_changelog.cmake
# or, to check that the newest release in CHANGELOG.md is the build's
# version (a test, so that a forgotten entry fails CI but no user's build):
#   cmake -DCHANGELOG=CHANGELOG.md -DEXPECT_VERSION=1.2.3 -P debian_changelog.cmake
#
# CHANGELOG.md holds one section per release, newest first:
#
#   ## 1.1.0 - 2027-03-01
#
# A time of day in UTC may follow the date (2027-03-01 14:30), for a day
# with more than one release: Debian wants every entry later than the one
# before it.
#   - A change, on as many lines as it takes, each continuation indented
#     by two spaces.
#     - A detail of it, indented by two more.
#
# Text outside the sections (the title and its paragraph) is not taken, and
# a section without a date (## Unreleased) is left out: it describes no
# package. Every item is filled again to the width Debian's tools expect,
# so CHANGELOG.md's lines may be as long as Markdown allows.

# Debian's changelog lines stay within 80 columns.
set(LINE_WIDTH 79)
set(MONTH_NAMES Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
set(DAY_NAMES Sun Mon Tue Wed Thu Fri Sat)

if(NOT EXISTS "${CHANGELOG}")
  message(FATAL_ERROR "debian_changelog: no CHANGELOG at '${CHANGELOG}'")
endif()
file(READ "${CHANGELOG}" text)

# "2026-12-14" as Debian's "Mon, 14 Dec 2026"; the day of the week from the
# days since 1970-01-01, a Thursday.
function(changelog_date iso out)
  string(REGEX MATCH "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$" _ "${iso}")
  set(year ${CMAKE_MATCH_1})
  set(month_text ${CMAKE_MATCH_2})
  set(day_text ${CMAKE_MATCH_3})
  # math(EXPR) would read a leading zero as octal.
  string(REGEX REPLACE "^0" "" month "${month_text}")
  string(REGEX REPLACE "^0" "" day "${day_text}")
  # Days from the civil date, counting years from March so that the leap
  # day comes last.
  if(month LESS_EQUAL 2)
    math(EXPR y "${year} - 1")
    math(EXPR shifted_month "${month} + 9")
  else()
    set(y ${year})
    math(EXPR shifted_month "${month} - 3")
  endif()
  math(EXPR era "${y} / 400")
  math(EXPR year_of_era "${y} - ${era} * 400")
  math(EXPR day_of_year "(153 * ${shifted_month} + 2) / 5 + ${day} - 1")
  math(EXPR day_of_era
    "${year_of_era} * 365 + ${year_of_era} / 4 - ${year_of_era} / 100 + ${day_of_year}")
  math(EXPR days "${era} * 146097 + ${day_of_era} - 719468")
  math(EXPR weekday "(${days} % 7 + 11) % 7")
  math(EXPR month_index "${month} - 1")
  list(GET DAY_NAMES ${weekday} day_name)
  list(GET MONTH_NAMES ${month_index} month_name)
  set(${out} "${day_name}, ${day_text} ${month_name} ${year}" PARENT_SCOPE)
endfunction()

# One item filled to LINE_WIDTH: `first` before its first line, `rest`
# before the others. Words are split at single spaces only, so a word that
# holds a semicolon or a bracket goes through whole.
function(changelog_fill words first rest out)
  string(REGEX REPLACE "  +" " " words "${words}")
  string(STRIP "${words}" words)
  set(filled "")
  set(line "${first}")
  string(LENGTH "${first}" prefix_length)
  set(line_length ${prefix_length})
  set(line_empty TRUE)
  while(NOT words STREQUAL "")
    string(FIND "${words}" " " space)
    if(space EQUAL -1)
      set(word "${words}")
      set(words "")
    else()
      string(SUBSTRING "${words}" 0 ${space} word)
      math(EXPR after "${space} + 1")
      string(SUBSTRING "${words}" ${after} -1 words)
    endif()
    string(LENGTH "${word}" word_length)
    math(EXPR with_word "${line_length} + 1 + ${word_length}")
    if(line_empty)
      string(APPEND line "${word}")
      math(EXPR line_length "${line_length} + ${word_length}")
      set(line_empty FALSE)
    elseif(with_word GREATER LINE_WIDTH)
      string(APPEND filled "${line}\n")
      set(line "${rest}${word}")
      string(LENGTH "${line}" line_length)
    else()
      string(APPEND line " ${word}")
      set(line_length ${with_word})
    endif()
  endwhile()
  if(NOT line_empty)
    string(APPEND filled "${line}\n")
  endif()
  set(${out} "${filled}" PARENT_SCOPE)
endfunction()

# Walks the file line by line (never as a CMake list, which would split at
# semicolons and join at brackets), filling `result` with the Debian
# entries and `newest` with the first dated version.
set(result "")
set(newest "")
set(in_release FALSE)
set(item "")
set(item_depth 0)
set(entry_items "")
set(entry_head "")
set(entry_date "")

macro(changelog_flush_item)
  if(NOT item STREQUAL "")
    if(item_depth EQUAL 0)
      changelog_fill("${item}" "  * " "    " filled)
    else()
      changelog_fill("${item}" "    - " "      " filled)
    endif()
    string(APPEND entry_items "${filled}")
  endif()
  set(item "")
endmacro()

macro(changelog_flush_entry)
  changelog_flush_item()
  if(in_release)
    if(entry_items STREQUAL "")
      message(FATAL_ERROR "debian_changelog: ${CHANGELOG}: the release ${entry_version} lists no change")
    endif()
    string(APPEND result "${entry_head}\n\n${entry_items}\n -- ${MAINTAINER}  ${entry_date}\n\n")
  endif()
  set(entry_items "")
  set(in_release FALSE)
endmacro()

string(APPEND text "\n")
while(NOT text STREQUAL "")
  string(FIND "${text}" "\n" end)
  string(SUBSTRING "${text}" 0 ${end} line)
  math(EXPR after "${end} + 1")
  string(SUBSTRING "${text}" ${after} -1 text)
  string(REGEX REPLACE "[ \t\r]+$" "" line "${line}")

  if(line MATCHES "^## +\\[?([0-9][0-9A-Za-z.+~]*)\\]? +[-(]+ *([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])( ([0-2][0-9]:[0-5][0-9]))?\\)?$")
    changelog_flush_entry()
    set(entry_version "${CMAKE_MATCH_1}")
    set(entry_time "${CMAKE_MATCH_4}")
    if(entry_time STREQUAL "")
      set(entry_time "00:00")
    endif()
    changelog_date("${CMAKE_MATCH_2}" day)
    if(newest STREQUAL "")
      set(newest "${entry_version}")
    endif()
    set(entry_head "${PACKAGE} (${entry_version}) unstable; urgency=medium")
    set(entry_date "${day} ${entry_time}:00 +0000")
    set(in_release TRUE)
  elseif(line MATCHES "^## +\\[?[0-9]")
    message(FATAL_ERROR "debian_changelog: ${CHANGELOG}: '${line}' is not '## VERSION - YYYY-MM-DD [HH:MM]'")
  elseif(line MATCHES "^#")
    changelog_flush_entry()
  elseif(NOT in_release)
  elseif(line STREQUAL "")
    changelog_flush_item()
  elseif(line MATCHES "^[-*+] +(.*)$")
    changelog_flush_item()
    set(item "${CMAKE_MATCH_1}")
    set(item_depth 0)
  elseif(line MATCHES "^  +[-*+] +(.*)$")
    changelog_flush_item()
    set(item "${CMAKE_MATCH_1}")
    set(item_depth 1)
  elseif(NOT item STREQUAL "")
    string(APPEND item " ${line}")
  else()
    # A paragraph in a release's section is an item of its own.
    string(STRIP "${line}" item)
    set(item_depth 0)
  endif()
endwhile()
changelog_flush_entry()

if(newest STREQUAL "")
  message(FATAL_ERROR "debian_changelog: ${CHANGELOG} holds no release ('## VERSION - YYYY-MM-DD')")
endif()

if(DEFINED EXPECT_VERSION)
  if(NOT newest STREQUAL EXPECT_VERSION)
    message(FATAL_ERROR "debian_changelog: the newest release in ${CHANGELOG} is ${newest}, "
      "but project() says ${EXPECT_VERSION}: add its entry, or set the version")
  endif()
  return()
endif()

# The last entry ends without a blank line after it.
string(REGEX REPLACE "\n+$" "\n" result "${result}")
file(WRITE "${OUTPUT}" "${result}")
