# package_check.cmake: norvuctl.exe in the Windows package as a user gets it: beside
# norvu-panel.exe, a console program that imports system DLLs only, whose manifest asks for no
# elevation, and that runs (under Wine through EMULATOR, off Windows). Both programs carry the
# eight version strings, the product version that of the fixed version, VERSION, and are at most
# SIZE_BOUND bytes each (512 KiB unless given); the licence, the runtime's notices and the schema
# of norvuctl's JSON lie beside them.
#   cmake -DZIP=... -DWORK=... -DOBJDUMP=... -DWINDRES=... -DVERSION=... [-DEMULATOR=...]
#     [-DSIZE_BOUND=...] -P package_check.cmake
cmake_minimum_required(VERSION 3.25)
foreach(variable ZIP WORK OBJDUMP WINDRES VERSION)
  if(NOT ${variable})
    message(FATAL_ERROR "${variable} is not set")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${ZIP} WORKING_DIRECTORY ${WORK}
  RESULT_VARIABLE unpacked)
if(NOT unpacked EQUAL 0)
  message(FATAL_ERROR "cannot unpack ${ZIP}")
endif()
file(GLOB folder LIST_DIRECTORIES true ${WORK}/*)
set(program ${folder}/norvuctl.exe)
foreach(file norvu-panel.exe norvuctl.exe)
  if(NOT EXISTS ${folder}/${file})
    message(FATAL_ERROR "the package holds no ${file} in ${folder}")
  endif()
endforeach()

foreach(file LICENSE.txt THIRD-PARTY-NOTICES.txt norvuctl.schema.json)
  if(NOT EXISTS ${folder}/${file})
    message(FATAL_ERROR "the package holds no ${file} in ${folder}")
  endif()
endforeach()
# Read on Windows: CR LF line ends, which file(READ) would not show.
file(READ ${folder}/LICENSE.txt licence LIMIT 13 HEX)
file(READ ${folder}/THIRD-PARTY-NOTICES.txt notices)
if(NOT licence STREQUAL "4d4954204c6963656e73650d0a" OR NOT notices MATCHES "winpthreads" OR
   NOT notices MATCHES "GCC RUNTIME LIBRARY EXCEPTION")
  message(FATAL_ERROR "LICENSE.txt or THIRD-PARTY-NOTICES.txt is not the licence or the notices")
endif()

# The version resources as windres reads them back out of each program.
foreach(file norvu-panel.exe norvuctl.exe)
  execute_process(COMMAND ${WINDRES} -i ${folder}/${file} -O rc
    OUTPUT_VARIABLE resources RESULT_VARIABLE read ERROR_VARIABLE why)
  if(NOT read EQUAL 0)
    message(FATAL_ERROR "${WINDRES} cannot read ${file}: ${why}")
  endif()
  string(REGEX MATCH "PRODUCTVERSION ([0-9]+), ([0-9]+), ([0-9]+), ([0-9]+)" fixed "${resources}")
  set(fixed "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.${CMAKE_MATCH_3}.${CMAKE_MATCH_4}")
  if(NOT fixed STREQUAL "${VERSION}.0")
    message(FATAL_ERROR "${file}'s fixed product version is ${fixed}, not ${VERSION}.0")
  endif()
  foreach(key CompanyName FileDescription FileVersion InternalName LegalCopyright
      OriginalFilename ProductName ProductVersion)
    if(NOT resources MATCHES "VALUE \"${key}\", \"([^\"]+)\"")
      message(FATAL_ERROR "${file} has no version string ${key}")
    endif()
    set(${key} "${CMAKE_MATCH_1}")
  endforeach()
  if(NOT ProductVersion STREQUAL fixed OR NOT FileVersion STREQUAL fixed OR
     NOT OriginalFilename STREQUAL file)
    message(FATAL_ERROR "${file}: ProductVersion ${ProductVersion}, FileVersion ${FileVersion}, "
      "OriginalFilename ${OriginalFilename}; the fixed version is ${fixed}")
  endif()
endforeach()

# As stripped as the package holds them.
if(NOT SIZE_BOUND)
  set(SIZE_BOUND 524288)
endif()
foreach(file norvu-panel.exe norvuctl.exe)
  file(SIZE ${folder}/${file} size)
  if(size GREATER SIZE_BOUND)
    message(FATAL_ERROR "${file} is ${size} bytes, more than its bound of ${SIZE_BOUND}")
  endif()
  message(STATUS "${file}: ${size} bytes, of at most ${SIZE_BOUND}")
endforeach()

execute_process(COMMAND ${OBJDUMP} -p ${program} OUTPUT_VARIABLE headers RESULT_VARIABLE read)
if(NOT read EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} cannot read ${program}")
endif()
if(NOT headers MATCHES "Subsystem[\t ]+00000003")
  message(FATAL_ERROR "norvuctl.exe is not a console program")
endif()
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${headers}")
set(system_dlls kernel32.dll advapi32.dll msvcrt.dll ucrtbase.dll)
foreach(import IN LISTS imports)
  string(REPLACE "DLL Name: " "" dll "${import}")
  string(TOLOWER "${dll}" dll)
  if(NOT dll IN_LIST system_dlls AND NOT dll MATCHES "^api-ms-win-")
    message(FATAL_ERROR "norvuctl.exe imports ${dll}, which is no system DLL")
  endif()
endforeach()

file(STRINGS ${program} manifest REGEX "requestedExecutionLevel")
if(NOT manifest MATCHES "level=\"asInvoker\"")
  message(FATAL_ERROR "norvuctl.exe's manifest does not ask for asInvoker: ${manifest}")
endif()

execute_process(COMMAND ${EMULATOR} ${program} --version OUTPUT_VARIABLE version
  RESULT_VARIABLE ran)
if(NOT ran EQUAL 0 OR NOT version STREQUAL "norvuctl ${VERSION}\n")
  message(FATAL_ERROR "norvuctl.exe --version gave ${ran}: ${version}")
endif()
message(STATUS "${program} imports ${imports}")
