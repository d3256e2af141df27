# SPDX-License-Identifier: MIT
# One library a module, each in a room of its own: a module sees the
# headers of the modules it links and nothing else, so that an include the
# module map (docs/DEVELOPING.md) does not allow fails to compile, and a
# call into a module it does not link fails to link.
#
# All of src/ shares one folder, so no include folder of the source tree
# holds one module alone. Each module therefore gets a room in the build
# tree, modules/NAME/, of symbolic links to its own files:
#   modules/NAME/include/   its headers (a folder module's folder, as
#                           stream/ -> src/stream; a top-level module's
#                           NAME.h), the include folder its users get;
#   modules/NAME/src/       a top-level module's sources. A quoted include
#                           is looked up first beside the file that makes
#                           it, and beside src/run.cpp lies all of src/:
#                           compiled from its room, run.cpp sees run.h alone
#                           there. A folder module's sources stay where
#                           they are: beside them lies their own module.
# The rooms are links, not copies: an edit of a source is an edit of the
# file the build compiles.

set(GRASTER_MODULE_ROOMS ${PROJECT_BINARY_DIR}/modules)

# Makes LINK a symbolic link to TARGET, unless it already is one.
function(graster_module_link target link)
  if(IS_SYMLINK ${link})
    file(READ_SYMLINK ${link} current)
    if(current STREQUAL target)
      return()
    endif()
  endif()
  get_filename_component(folder ${link} DIRECTORY)
  file(MAKE_DIRECTORY ${folder})
  file(CREATE_LINK ${target} ${link} SYMBOLIC)
endfunction()

# graster_module(NAME
#   [FOLDER path]        a folder module (src/stream, input): its headers
#                        are the folder's, included as "stream/NAME.h"
#   [HEADERS file...]    a top-level module's headers, by their path under
#                        src/ (picture/samples.h), or absolute for a
#                        generated one
#   [SOURCES file...]    its sources: under the folder, or under src/ for a
#                        top-level module; none makes a library of headers
#   [PUBLIC module...]   the modules its headers include: its users see them
#   [PRIVATE module...]) the modules only its sources include
# Every module the map lets it include, it links; a single header of a
# module (picture/samples.h) is a header-only module of its own.
function(graster_module name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "FOLDER" "HEADERS;SOURCES;PUBLIC;PRIVATE")
  set(room ${GRASTER_MODULE_ROOMS}/${name})
  set(sources)
  if(arg_FOLDER)
    get_filename_component(folder ${arg_FOLDER} ABSOLUTE BASE_DIR ${PROJECT_SOURCE_DIR})
    get_filename_component(folder_name ${folder} NAME)
    graster_module_link(${folder} ${room}/include/${folder_name})
    foreach(source ${arg_SOURCES})
      list(APPEND sources ${folder}/${source})
    endforeach()
  else()
    foreach(header ${arg_HEADERS})
      if(IS_ABSOLUTE ${header})
        get_filename_component(header_name ${header} NAME)
        graster_module_link(${header} ${room}/include/${header_name})
      else()
        graster_module_link(${PROJECT_SOURCE_DIR}/src/${header} ${room}/include/${header})
      endif()
    endforeach()
    foreach(source ${arg_SOURCES})
      get_filename_component(source_name ${source} NAME)
      graster_module_link(${PROJECT_SOURCE_DIR}/src/${source} ${room}/src/${source_name})
      list(APPEND sources ${room}/src/${source_name})
    endforeach()
  endif()
  file(MAKE_DIRECTORY ${room}/include)

  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${room}/include)
    target_compile_options(${name} PRIVATE ${GRASTER_WARNINGS})
    target_link_libraries(${name} PUBLIC ${arg_PUBLIC} PRIVATE ${arg_PRIVATE} graster_hardening_compile)
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${room}/include)
    target_link_libraries(${name} INTERFACE ${arg_PUBLIC} ${arg_PRIVATE})
  endif()
  set_property(GLOBAL APPEND PROPERTY GRASTER_MODULES ${name})
  # Its name in the module map: a folder's with a slash (stream/), a
  # single header's path (picture/samples.h), or the top-level module's.
  list(LENGTH arg_HEADERS header_count)
  if(arg_FOLDER)
    set(map_name ${folder_name}/)
  elseif(header_count EQUAL 1 AND arg_HEADERS MATCHES "/" AND NOT IS_ABSOLUTE ${arg_HEADERS})
    set(map_name ${arg_HEADERS})
  else()
    set(map_name ${name})
  endif()
  set_property(GLOBAL PROPERTY GRASTER_MODULE_MAP_NAME_${name} ${map_name})
  set_property(GLOBAL PROPERTY GRASTER_MODULE_LINKS_${name} ${arg_PUBLIC} ${arg_PRIVATE})
endfunction()

# The modules each module links, held to the module map of
# docs/DEVELOPING.md (the table headed "| module | includes |", which
# tests/module_map.py reads too): configuring fails on a link the map does
# not allow, so that the rooms let a module see no more than the map says.
function(graster_modules_follow_map)
  file(READ ${PROJECT_SOURCE_DIR}/docs/DEVELOPING.md text)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/DEVELOPING.md)
  # One list element a line: no character of the text may split or join them.
  string(REGEX REPLACE "[][;]" "," text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(inside OFF)
  set(rows)
  foreach(line ${lines})
    if(NOT inside)
      if(line MATCHES "^\\| *module *\\| *includes *\\|")
        set(inside ON)
      endif()
      continue()
    endif()
    if(NOT line MATCHES "^\\|")
      break()
    endif()
    if(line MATCHES "^\\| *`([^`]+)` *\\|([^|]*)\\|")
      set(row ${CMAKE_MATCH_1})
      string(REGEX MATCHALL "`[^`]+`" allowed "${CMAKE_MATCH_2}")
      string(REPLACE "`" "" allowed "${allowed}")
      set(allowed_${row} ${allowed})
      list(APPEND rows ${row})
    endif()
  endforeach()
  if(NOT rows)
    message(FATAL_ERROR "docs/DEVELOPING.md has no table headed | module | includes |")
  endif()
  get_property(modules GLOBAL PROPERTY GRASTER_MODULES)
  foreach(name ${modules})
    get_property(map_name GLOBAL PROPERTY GRASTER_MODULE_MAP_NAME_${name})
    get_property(links GLOBAL PROPERTY GRASTER_MODULE_LINKS_${name})
    if(NOT map_name IN_LIST rows)
      if(links OR NOT map_name MATCHES "/.")
        message(FATAL_ERROR "The module ${map_name} is not in the module map of docs/DEVELOPING.md")
      endif()
      continue()
    endif()
    foreach(link ${links})
      if(link IN_LIST modules)
        get_property(link_map_name GLOBAL PROPERTY GRASTER_MODULE_MAP_NAME_${link})
        # A header of its own folder (picture/ links picture/samples.h).
        string(FIND "${link_map_name}" "${map_name}" own)
        if(NOT link_map_name IN_LIST allowed_${map_name} AND NOT (map_name MATCHES "/$" AND own EQUAL 0))
          message(FATAL_ERROR "The module ${map_name} links ${link_map_name}, which the module map of "
            "docs/DEVELOPING.md does not let it include")
        endif()
      endif()
    endforeach()
  endforeach()
endfunction()

# Each module linked alone: a program of nothing but the whole of the
# module's library (every object in it, used or not) and the modules it
# links, so that a call into a module it does not link is an undefined
# symbol, and an error, as a program allows none (modules/NAME/links_alone,
# never run). In the test builds without link-time optimisation: with it,
# the objects hold no code yet, and what no program calls would be dropped
# before the linker looked for what it calls.
function(graster_modules_link_alone)
  if(NOT BUILD_TESTING OR CMAKE_INTERPROCEDURAL_OPTIMIZATION)
    return()
  endif()
  add_library(graster_link_alone_main OBJECT ${PROJECT_SOURCE_DIR}/cmake/link_alone.cpp)
  get_property(modules GLOBAL PROPERTY GRASTER_MODULES)
  foreach(name ${modules})
    get_target_property(type ${name} TYPE)
    if(type STREQUAL "STATIC_LIBRARY")
      add_executable(${name}_links_alone)
      target_link_libraries(${name}_links_alone PRIVATE graster_link_alone_main
        "$<LINK_LIBRARY:WHOLE_ARCHIVE,${name}>")
      # In the module's room, not beside the programs.
      set_target_properties(${name}_links_alone PROPERTIES
        RUNTIME_OUTPUT_DIRECTORY ${GRASTER_MODULE_ROOMS}/${name} OUTPUT_NAME links_alone)
    endif()
  endforeach()
endfunction()
