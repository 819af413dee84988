# Checks that built programs and libraries load no window library: neither
# QtWidgets nor QtGui, nor orvi_lib that holds the windows. It reads the whole
# tree of shared libraries that each file loads (ldd), not only the ones it
# names itself, so a library that reaches a window library through another
# one fails too.
#
#   cmake -P cmake/checkwindowless.cmake -- <file>...
#
# Ends with an error that lists every file and what it loads; silent
# otherwise.

cmake_minimum_required(VERSION 3.16)

set(files "")
set(take OFF)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE ${last})
  if(take)
    list(APPEND files "${CMAKE_ARGV${i}}")
  elseif(CMAKE_ARGV${i} STREQUAL "--")
    set(take ON)
  endif()
endforeach()
if(NOT files)
  message(FATAL_ERROR "no file to check")
endif()

find_program(LDD ldd)
if(NOT LDD)
  message(FATAL_ERROR "ldd is needed to read what a file loads")
endif()

set(forbidden "libQt5Widgets\\.so" "libQt5Gui\\.so" "liborvi\\.so")
set(faults "")
foreach(file IN LISTS files)
  if(NOT EXISTS "${file}")
    list(APPEND faults "${file} is not built")
    continue()
  endif()
  execute_process(COMMAND ${LDD} "${file}" OUTPUT_VARIABLE loads RESULT_VARIABLE failed
    ERROR_VARIABLE error)
  if(failed)
    list(APPEND faults "${file}: ldd failed: ${error}")
    continue()
  endif()
  string(REPLACE "\n" ";" lines "${loads}")
  foreach(line IN LISTS lines)
    if(line MATCHES "not found")
      string(STRIP "${line}" line)
      list(APPEND faults "${file} loads a library that is not found: ${line}")
    endif()
    foreach(name IN LISTS forbidden)
      if(line MATCHES "^[ \t]*(${name}[^ \t]*)")
        list(APPEND faults "${file} loads ${CMAKE_MATCH_1}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults)
  list(LENGTH faults n)
  string(REPLACE ";" "\n  " text "${faults}")
  message(FATAL_ERROR "${n} fault(s) against the windowless libraries:\n  ${text}")
endif()
