# The time the build stamps into what it makes (PE headers, archive entries), as
# SOURCE_DATE_EPOCH: the one given in the environment, else the time of the commit that is built,
# so that one commit gives the same bytes wherever and whenever it is built. The Windows sub-build
# is handed this value and does not look again (cmake/Win64Build.cmake).
if(NOT DEFINED NORVU_SOURCE_DATE_EPOCH)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(epoch $ENV{SOURCE_DATE_EPOCH})
  else()
    find_package(Git QUIET)
    set(epoch)
    if(Git_FOUND)
      execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
        OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    endif()
  endif()
  if(NOT epoch MATCHES "^[0-9]+$")
    message(STATUS "No SOURCE_DATE_EPOCH and no git commit: the packages carry the build's time")
    set(epoch "")
  endif()
  set(NORVU_SOURCE_DATE_EPOCH "${epoch}")
  if(Git_FOUND AND epoch)
    # A new commit configures again, and so takes its own time.
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --absolute-git-dir
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE git_dir OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(EXISTS ${git_dir}/logs/HEAD)
      set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
        ${git_dir}/logs/HEAD)
    endif()
  endif()
endif()
