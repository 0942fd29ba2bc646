#pragma once

#include <windows.h>

// The start-up floors' window: the panel's frame style, titled as the panel is before load, its
// client area the given size in pixels, centred on the work area frame included.
namespace norvu::bench {

inline constexpr DWORD floorWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_BORDER;

inline int screenDotsPerInch() {
    HDC screen = GetDC(nullptr);
    const int dotsPerInch = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dotsPerInch;
}

inline HWND createCentredWindow(HINSTANCE instance, const wchar_t* windowClass, int clientWidth,
                                int clientHeight) {
    RECT frame{0, 0, clientWidth, clientHeight};
    AdjustWindowRectEx(&frame, floorWindowStyle, FALSE, 0);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    return CreateWindowExW(0, windowClass, L"Norvu 2.7 for Windows ", floorWindowStyle,
                           work.left + (work.right - work.left - width) / 2,
                           work.top + (work.bottom - work.top - height) / 2, width, height, nullptr,
                           nullptr, instance, nullptr);
}

}  // namespace norvu::bench
