// The floors for the Windows panel's start-up: a bare Win32 window with the panel's frame, client
// size (4020 x 2865 twips at the display's DPI) and background colour, centred on the work area,
// and nothing in it; with --label it also shows one line of text, which is what brings in the
// system's font machinery. Built by the same cross build, static, as the panel is.

#include <windows.h>

#include <cwchar>

#include "centred_window_win32.h"

namespace {

constexpr int clientWidthTwips = 4020;
constexpr int clientHeightTwips = 2865;

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

int twipsToPixels(int twips, int dotsPerInch) {
    return MulDiv(twips, dotsPerInch, 1440);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = windowProcedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
    windowClass.hbrBackground = CreateSolidBrush(RGB(209, 224, 228));
    windowClass.lpszClassName = L"NorvuBareWindow";
    if (RegisterClassExW(&windowClass) == 0) {
        return 1;
    }

    const int dotsPerInch = norvu::bench::screenDotsPerInch();
    HWND window = norvu::bench::createCentredWindow(instance, windowClass.lpszClassName,
                                                    twipsToPixels(clientWidthTwips, dotsPerInch),
                                                    twipsToPixels(clientHeightTwips, dotsPerInch));
    if (window == nullptr) {
        return 1;
    }
    if (std::wcsstr(GetCommandLineW(), L"--label") != nullptr) {
        CreateWindowExW(0, L"STATIC", L"Norvu Installation Utility",
                        WS_CHILD | WS_VISIBLE | SS_CENTER, 16, 8, 225, 25, window, nullptr,
                        instance, nullptr);
    }
    ShowWindow(window, show);
    UpdateWindow(window);

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
}
