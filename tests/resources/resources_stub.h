#pragma once

#include <windows.h>

#include <string>

namespace norvu::testing {

/// norvu_resources_stub.exe beside the running test, which carries the panel's resources.
inline std::wstring resourcesStubPath() {
    wchar_t self[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self, length);
    return path.substr(0, path.find_last_of(L'\\') + 1) + L"norvu_resources_stub.exe";
}

}  // namespace norvu::testing
