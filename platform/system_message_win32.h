#pragma once

#include <windows.h>

#include <string>

namespace norvu {

/// The system's message for a Win32 error code, on one line, in UTF-8, with no trailing blank;
/// empty when the system has no message for it.
[[nodiscard]] std::string systemMessage(DWORD error);

/// The system's message for a Win32 error code as a sentence, "Windows error N." when it has none.
[[nodiscard]] std::string describeError(DWORD error);

/// The same without its full stop, for the end of a line that is not a sentence of its own.
[[nodiscard]] std::string describeErrorInLine(DWORD error);

}  // namespace norvu
