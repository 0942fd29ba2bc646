# The Windows side of the platform tests, included from CMakeLists.txt beside it.
if(WIN32)
  # The shared behaviour tests on Win32, and real launches by the system's cmd.exe. Cross-built,
  # they run under Wine (the toolchain's emulator), in the build tree's own prefix.
  add_executable(platform_tests
    ${platform_behaviour_tests}
    platform_under_test_win32.cpp
    launcher_win32_test.cpp
    link_finder_win32_test.cpp)
  # ntdll: the launcher tests read the command line of the interpreter they started.
  target_link_libraries(platform_tests PRIVATE window_core platform norvu_test_support
    norvu_options GTest::gtest_main ntdll)
  add_dependencies(platform_tests lingerer)
  # Without a display: there a failed run's console waits for a key.
  gtest_discover_tests(platform_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS wine
    ENVIRONMENT_MODIFICATION "DISPLAY=unset:")
  # The Win32 side of the hidden-mark check across the two layers (wine_cross_test below).
  add_executable(probe_tool probe_tool_win32.cpp)
  target_link_libraries(probe_tool PRIVATE platform norvu_options)
  # What the launcher tests' scripts leave running: beside the Win32 tests, and for the Linux ones
  # from the Windows sub-build.
  add_executable(lingerer lingerer_win32.cpp)
  target_link_libraries(lingerer PRIVATE norvu_options)
  target_link_options(lingerer PRIVATE $<$<CXX_COMPILER_ID:GNU>:-municode>)
  # An operator at the console window of a running script, for the tests of the consoles.
  add_executable(console_driver console_driver_win32.cpp)
  target_link_libraries(console_driver PRIVATE norvu_options)
  target_link_options(console_driver PRIVATE $<$<CXX_COMPILER_ID:GNU>:-municode>)
elseif(NOT CMAKE_CROSSCOMPILING)
  # The hidden mark across the two layers, on one file of the test prefix's drive C:. The Win32
  # side is probe_tool.exe, from the Windows sub-build (cmake/Win64Build.cmake).
  add_executable(wine_cross_test wine_cross_test.cpp)
  add_dependencies(wine_cross_test win64_build)
  target_compile_definitions(wine_cross_test PRIVATE
    NORVU_PROBE_TOOL="${NORVU_WIN64_DIR}/tests/platform/probe_tool.exe")
  target_link_libraries(wine_cross_test PRIVATE platform norvu_test_support norvu_options
    GTest::gtest_main)
  add_test(NAME wine_cross_test COMMAND wine_cross_test)
  norvu_needs_wine_prefix(wine_cross_test)
endif()
