# One INTERFACE target carries the warnings and defines every target of ours builds with.
add_library(norvu_options INTERFACE)

if(MSVC)
  target_compile_options(norvu_options INTERFACE /W4 /permissive- /utf-8)
  if(NORVU_WERROR)
    target_compile_options(norvu_options INTERFACE /WX)
  endif()
else()
  target_compile_options(norvu_options INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
    -Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual -Wimplicit-fallthrough)
  if(NORVU_WERROR)
    target_compile_options(norvu_options INTERFACE -Werror)
  endif()
endif()
target_compile_definitions(norvu_options INTERFACE
  QT_NO_CAST_FROM_ASCII QT_NO_CONTEXTLESS_CONNECT QT_NO_KEYWORDS)
if(WIN32)
  target_compile_definitions(norvu_options INTERFACE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
endif()

# What is compiled names the source and build folders by relative paths (in debug information,
# __FILE__ and the build-ids made over them), so that two folders build the same bytes. The build
# folder's map comes last, as it lies inside the source folder and the last match wins.
# Every target's: Qt's generated resource targets too.
if(NOT MSVC)
  add_compile_options(
    -ffile-prefix-map=${PROJECT_SOURCE_DIR}/=
    -ffile-prefix-map=${CMAKE_BINARY_DIR}/=)
endif()

# The Windows programs are linked statically, the C++ runtime included: each function and datum is
# compiled into a section of its own, so that the linker leaves out every one that nothing reaches,
# in every build type, so that the tests run the code that ships. (The Windows code keeps clear of
# std::filesystem, whose path code reaches the runtime's locale machinery, about 600 KiB.)
if(MINGW)
  add_compile_options(-ffunction-sections -fdata-sections)
  add_link_options(-Wl,--gc-sections)
endif()

include(${CMAKE_CURRENT_LIST_DIR}/SourceDateEpoch.cmake)
if(NORVU_SOURCE_DATE_EPOCH)
  # The tools that stamp a time read SOURCE_DATE_EPOCH: the linker the PE header's, Qt's rcc the
  # resources' (else a file's modification time, which a checkout sets), CPack the archives'.
  set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${NORVU_SOURCE_DATE_EPOCH})
  set_property(GLOBAL PROPERTY RULE_LAUNCH_CUSTOM
    "${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${NORVU_SOURCE_DATE_EPOCH}")
endif()

# Linux release builds of what the packages ship are hardened as Debian builds its programs: the
# flags of dpkg-buildflags (stack protector, fortified functions, read-only relocations bound at
# start) and PIE, carried by norvu_hardening, which packaging/ gives the shipped programs and their
# libraries. Its -g, -O and path maps are left to the build type and the maps above. Sanitizer
# builds are left alone.
add_library(norvu_hardening INTERFACE)
if(NOT WIN32 AND CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$" AND
   NOT CMAKE_CXX_FLAGS MATCHES "sanitize")
  find_program(DPKG_BUILDFLAGS dpkg-buildflags)
  if(DPKG_BUILDFLAGS)
    foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
      execute_process(
        COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
          ${DPKG_BUILDFLAGS} --get ${kind}
        OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
      separate_arguments(flags UNIX_COMMAND "${flags}")
      list(FILTER flags EXCLUDE REGEX "^-(g|O[0-9s]?|ffile-prefix-map=.*|fdebug-prefix-map=.*)$")
      set(hardening_${kind} ${flags})
    endforeach()
  else()
    set(hardening_CPPFLAGS -D_FORTIFY_SOURCE=2)
    set(hardening_CXXFLAGS -fstack-protector-strong -Wformat -Werror=format-security)
    set(hardening_LDFLAGS -Wl,-z,relro -Wl,-z,now)
  endif()
  target_compile_options(norvu_hardening INTERFACE ${hardening_CPPFLAGS} ${hardening_CXXFLAGS})
  target_link_options(norvu_hardening INTERFACE ${hardening_LDFLAGS})
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  include(CheckPIESupported)
  check_pie_supported(LANGUAGES CXX)
endif()

# The version for the Windows resources, from project(VERSION): norvu_version.h in
# NORVU_VERSION_INCLUDE_DIR, and the manifests' version, four parts as Windows writes it.
set(NORVU_VERSION_INCLUDE_DIR ${PROJECT_BINARY_DIR}/version)
configure_file(${CMAKE_CURRENT_LIST_DIR}/norvu_version.h.in
  ${NORVU_VERSION_INCLUDE_DIR}/norvu_version.h @ONLY)
set(NORVU_MANIFEST_VERSION
  ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0)
