#pragma once

#include <string>
#include <string_view>

namespace norvu {

/// UTF-8 to UTF-16 for the wide Win32 calls; invalid bytes become U+FFFD.
[[nodiscard]] std::wstring toWide(std::string_view utf8);
/// UTF-16 from the wide Win32 calls to UTF-8; unpaired surrogates become U+FFFD.
[[nodiscard]] std::string toUtf8(std::wstring_view wide);
/// Bytes in the system's ANSI code page to UTF-16.
[[nodiscard]] std::wstring fromAnsi(std::string_view bytes);

}  // namespace norvu
