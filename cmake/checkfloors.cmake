# Checks that no file of src/ includes a folder above its own floor (the
# list of cmake/floors.cmake): neither a source or header by "#include" nor
# a form by the header of one of its widgets. Every folder of src/ must be a
# floor, and includes name their folder from src/, never by "..".
#
#   cmake -DORVI_SOURCE_DIR=<the project's folder> -P cmake/checkfloors.cmake
#
# Ends with an error that lists every fault; silent otherwise.

cmake_minimum_required(VERSION 3.16)
include(${CMAKE_CURRENT_LIST_DIR}/floors.cmake)
if(NOT ORVI_SOURCE_DIR)
  get_filename_component(ORVI_SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
endif()
set(src ${ORVI_SOURCE_DIR}/src)
if(NOT IS_DIRECTORY ${src})
  message(FATAL_ERROR "no folder ${src}")
endif()

set(faults "")

file(GLOB entries LIST_DIRECTORIES true RELATIVE ${src} ${src}/*)
foreach(entry IN LISTS entries)
  if(IS_DIRECTORY ${src}/${entry} AND NOT entry IN_LIST ORVI_FLOORS)
    list(APPEND faults "src/${entry}/ is in no floor of cmake/floors.cmake")
  endif()
endforeach()

# The folder that an included path names: what stands before its first
# slash; empty for a path without one (a generated ui_ header, a file of
# the compiler's own folders).
function(named_folder path result)
  set(${result} "" PARENT_SCOPE)
  if(path MATCHES "^([^/]+)/")
    set(${result} ${CMAKE_MATCH_1} PARENT_SCOPE)
  endif()
endfunction()

set(include_line "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]+)[\">]")
set(own_level 0)
foreach(own IN LISTS ORVI_FLOORS)
  file(GLOB_RECURSE files RELATIVE ${src} ${src}/${own}/*.h ${src}/${own}/*.cpp ${src}/${own}/*.ui)
  foreach(file IN LISTS files)
    set(paths "")
    if(file MATCHES "\\.ui$")
      file(STRINGS ${src}/${file} lines REGEX "<header>")
      foreach(line IN LISTS lines)
        string(REGEX MATCHALL "<header>[^<]*</header>" headers "${line}")
        foreach(header IN LISTS headers)
          string(REGEX REPLACE "<header>[ \t]*([^< \t]*)[ \t]*</header>" "\\1" path "${header}")
          list(APPEND paths ${path})
        endforeach()
      endforeach()
    else()
      file(STRINGS ${src}/${file} lines REGEX "${include_line}")
      foreach(line IN LISTS lines)
        string(REGEX REPLACE "${include_line}.*" "\\1" path "${line}")
        list(APPEND paths ${path})
      endforeach()
    endif()
    foreach(path IN LISTS paths)
      named_folder(${path} folder)
      if(folder STREQUAL "..")
        list(APPEND faults "src/${file} includes ${path}: name the folder from src/")
        continue()
      endif()
      list(FIND ORVI_FLOORS "${folder}" level)
      if(level GREATER own_level)
        list(APPEND faults "src/${file} includes ${path}: ${folder}/ is a floor above ${own}/")
      endif()
    endforeach()
  endforeach()
  math(EXPR own_level "${own_level} + 1")
endforeach()

if(faults)
  list(LENGTH faults n)
  string(REPLACE ";" "\n  " text "${faults}")
  message(FATAL_ERROR "${n} fault(s) against the floors:\n  ${text}")
endif()
