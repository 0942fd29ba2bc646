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
