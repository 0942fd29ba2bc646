# The Windows side of a Linux build: this project configured again with the mingw-w64 toolchain, in
# build/<preset>/win64, and only the targets the Linux build needs built there. Their sources,
# defines and options are those of the targets themselves.
include(ExternalProject)

set(NORVU_WIN64_DIR ${CMAKE_BINARY_DIR}/win64)
set(win64_targets)
set(win64_programs)
if(NORVU_BUILD_DEMO)
  list(APPEND win64_targets norvu_standin)
  list(APPEND win64_programs ${NORVU_WIN64_DIR}/demo/norvu.exe)
endif()
if(BUILD_TESTING)
  list(APPEND win64_targets probe_tool lingerer norvuctl waiting_proxy console_driver)
  list(APPEND win64_programs ${NORVU_WIN64_DIR}/tests/platform/probe_tool.exe
    ${NORVU_WIN64_DIR}/tests/platform/lingerer.exe
    ${NORVU_WIN64_DIR}/cli/norvuctl.exe ${NORVU_WIN64_DIR}/tests/cli/waiting_proxy.exe
    ${NORVU_WIN64_DIR}/tests/platform/console_driver.exe)
endif()

ExternalProject_Add(win64_build
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${NORVU_WIN64_DIR}
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-w64.cmake
    -DCMAKE_BUILD_TYPE=RelWithDebInfo
    -DNORVU_WERROR=${NORVU_WERROR}
    -DNORVU_BUILD_WINDOW=OFF
    -DNORVU_BUILD_DEMO=${NORVU_BUILD_DEMO}
    -DBUILD_TESTING=${BUILD_TESTING}
    -DNORVU_SOURCE_DATE_EPOCH=${NORVU_SOURCE_DATE_EPOCH}
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target ${win64_targets}
  BUILD_BYPRODUCTS ${win64_programs}
  # The sub-build's own dependency check decides what is out of date.
  BUILD_ALWAYS ON
  INSTALL_COMMAND "")
