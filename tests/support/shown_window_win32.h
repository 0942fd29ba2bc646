#pragma once

#include <windows.h>

#include <string_view>

namespace norvu::testing {

/// The first shown top-level window of `processId` with the class `className`, or null.
inline HWND shownWindowOf(DWORD processId, std::wstring_view className) {
    struct Search {
        DWORD processId;
        std::wstring_view className;
        HWND found;
    } search{processId, className, nullptr};
    EnumWindows(
        [](HWND window, LPARAM parameter) -> BOOL {
            auto& wanted = *reinterpret_cast<Search*>(parameter);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            wchar_t name[64]{};
            GetClassNameW(window, name, 64);
            if (owner == wanted.processId && IsWindowVisible(window) != 0 &&
                std::wstring_view(name) == wanted.className) {
                wanted.found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

/// True once `window`'s thread has handled what was sent before: the window is idle.
inline bool answers(HWND window) {
    DWORD_PTR result = 0;
    return SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 10'000, &result) != 0;
}

}  // namespace norvu::testing
