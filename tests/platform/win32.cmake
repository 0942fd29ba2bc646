# The Windows side of the platform tests, included from CMakeLists.txt beside it.
if(WIN32)
  # The shared behaviour tests on Win32, and real launches by the system's cmd.exe. Cross-built,
  # they run under Wine (the toolchain's emulator), in the build tree's own prefix.
  add_executable(platform_tests
    ${platform_behaviour_tests}
    test_fs_win32.cpp
    launcher_win32_test.cpp)
  target_link_libraries(platform_tests PRIVATE platform norvu_options GTest::gtest_main)
  gtest_discover_tests(platform_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS wine)
elseif(NOT CMAKE_CROSSCOMPILING)
  # The hidden mark across the two layers, on one file of the test prefix's drive C:. The Win32
  # side is probe_tool.exe, cross-built here from the Win32 sources with mingw-w64.
  find_program(NORVU_MINGW_CXX x86_64-w64-mingw32-g++-posix REQUIRED)
  # The Win32 sources and the platform-neutral ones beside them (no *_posix.cpp).
  file(GLOB win32_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/platform/*.cpp)
  list(FILTER win32_sources EXCLUDE REGEX "_posix\\.cpp$")
  file(GLOB win32_headers CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/platform/*.h ${PROJECT_SOURCE_DIR}/panel/*.h)
  set(probe_tool ${CMAKE_CURRENT_BINARY_DIR}/probe_tool.exe)
  add_custom_command(
    OUTPUT ${probe_tool}
    COMMAND ${NORVU_MINGW_CXX} -std=c++20 -O1
            "$<TARGET_PROPERTY:norvu_options,INTERFACE_COMPILE_OPTIONS>"
            -DUNICODE -D_UNICODE -DWIN32_LEAN_AND_MEAN -DNOMINMAX
            -I${PROJECT_SOURCE_DIR}/panel -I${PROJECT_SOURCE_DIR}/platform -static
            ${CMAKE_CURRENT_SOURCE_DIR}/probe_tool_win32.cpp ${win32_sources} -o ${probe_tool}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/probe_tool_win32.cpp ${win32_sources} ${win32_headers}
    COMMENT "Cross-building probe_tool.exe with mingw-w64"
    COMMAND_EXPAND_LISTS
    VERBATIM)
  add_custom_target(probe_tool ALL DEPENDS ${probe_tool})

  add_executable(wine_cross_test wine_cross_test.cpp)
  add_dependencies(wine_cross_test probe_tool)
  target_compile_definitions(wine_cross_test PRIVATE NORVU_PROBE_TOOL="${probe_tool}")
  target_link_libraries(wine_cross_test PRIVATE platform norvu_options GTest::gtest_main)
  add_test(NAME wine_cross_test COMMAND wine_cross_test)
  norvu_needs_wine_prefix(wine_cross_test)
endif()
