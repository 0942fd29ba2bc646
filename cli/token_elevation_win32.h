#pragma once

#include <windows.h>

namespace norvu {

/// How a token's information is asked for: GetTokenInformation, or a test's own answers.
using TokenInformationQuery = BOOL(WINAPI*)(HANDLE token, TOKEN_INFORMATION_CLASS asked,
                                            LPVOID answer, DWORD size, PDWORD needed);

/// True when `token` runs with its administrator rights, not merely as a member of the
/// administrators whose rights UAC has filtered out. Only TokenElevation says so: the elevation
/// type of a filtered administrator (limited) is not zero either.
[[nodiscard]] bool tokenElevated(HANDLE token, TokenInformationQuery query = GetTokenInformation);

}  // namespace norvu
