#pragma once

#include <windows.h>

#include "window/core/form.h"

// The start-up floors' window: the panel's frame style, titled as the panel is before load, its
// client area the given size in pixels, centred on the work area frame included; and its message
// loop.
namespace norvu::bench {

using norvu::Form;

inline constexpr DWORD floorWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_BORDER;

inline int screenDotsPerInch() {
    HDC screen = GetDC(nullptr);
    const int dotsPerInch = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dotsPerInch;
}

/// Registers the class `name` with the arrow cursor and `background` (null when the procedure
/// erases it); true when it could.
inline bool registerFloorClass(HINSTANCE instance, const wchar_t* name, WNDPROC procedure,
                               HBRUSH background) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    windowClass.hbrBackground = background;
    windowClass.lpszClassName = name;
    return RegisterClassExW(&windowClass) != 0;
}

/// The floor's window of class `windowClass`, its client area the form's at `dotsPerInch`.
inline HWND createCentredWindow(HINSTANCE instance, const wchar_t* windowClass, int dotsPerInch) {
    RECT frame{0, 0, Form::pixels(Form::clientWidth, dotsPerInch),
               Form::pixels(Form::clientHeight, dotsPerInch)};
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

/// What a floor's window does with the messages it does not handle itself: it ends the program
/// when it is destroyed.
inline LRESULT CALLBACK floorProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

/// Runs the thread's messages until WM_QUIT, through `dialog`'s keyboard handling when it is
/// given; the exit code WM_QUIT carried.
inline int runMessageLoop(HWND dialog = nullptr) {
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (dialog == nullptr || IsDialogMessageW(dialog, &message) == 0) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    return static_cast<int>(message.wParam);
}

}  // namespace norvu::bench
