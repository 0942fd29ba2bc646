# Fails when the program's run-time library search path has an empty entry: the loader reads one
# as the current directory, so the program would load a library planted where it is started.
# Usage: cmake -DPROGRAM=<file> -P search_path_check.cmake
execute_process(COMMAND readelf -d ${PROGRAM} OUTPUT_VARIABLE dynamic RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "readelf could not read ${PROGRAM}")
endif()
string(REGEX MATCH "R(UN)?PATH\\)[^[]*\\[([^]]*)\\]" entry "${dynamic}")
if(entry)
  set(path ":${CMAKE_MATCH_2}:")
  if(path MATCHES "::")
    message(FATAL_ERROR "${PROGRAM} searches the current directory for libraries: [${CMAKE_MATCH_2}]")
  endif()
  message(STATUS "library search path: [${CMAKE_MATCH_2}]")
else()
  message(STATUS "no library search path")
endif()
