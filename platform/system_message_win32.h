#pragma once

#include <windows.h>

#include <string>

namespace norvu {

/// The system's message for a Win32 error code, on one line, in UTF-8, with no trailing blank;
/// empty when the system has no message for it.
[[nodiscard]] std::string systemMessage(DWORD error);

}  // namespace norvu
