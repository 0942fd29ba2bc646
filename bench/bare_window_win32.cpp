// The floors for the Windows panel's start-up: a bare Win32 window with the panel's frame, the
// form's client size at the display's DPI and its background colour, centred on the work area,
// and nothing in it; with --label it also shows the form's title label as a plain one-line text,
// which is what brings in the system's font machinery. Built by the same cross build, static, as
// the panel is.

#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <iterator>

#include "bench/centred_window_win32.h"
#include "window/core/form.h"
#include "window/core/resource.h"
#include "window/win32/colour_ref.h"

namespace {

using norvu::Form;

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = windowProcedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
    windowClass.hbrBackground = CreateSolidBrush(norvu::toColorRef(Form::background));
    windowClass.lpszClassName = L"NorvuBareWindow";
    if (RegisterClassExW(&windowClass) == 0) {
        return 1;
    }

    const int dotsPerInch = norvu::bench::screenDotsPerInch();
    HWND window = norvu::bench::createCentredWindow(instance, windowClass.lpszClassName,
                                                    Form::pixels(Form::clientWidth, dotsPerInch),
                                                    Form::pixels(Form::clientHeight, dotsPerInch));
    if (window == nullptr) {
        return 1;
    }
    if (std::wcsstr(GetCommandLineW(), L"--label") != nullptr) {
        const norvu::ControlSpec& label = *Form::controlWithId(IDC_TITLE_LABEL);
        wchar_t caption[64]{};  // the form's texts are ASCII
        std::copy_n(label.caption.begin(), std::min(label.caption.size(), std::size(caption) - 1),
                    caption);
        CreateWindowExW(
            0, L"STATIC", caption, WS_CHILD | WS_VISIBLE | SS_CENTER,
            Form::pixels(label.rect.left, dotsPerInch), Form::pixels(label.rect.top, dotsPerInch),
            Form::pixels(label.rect.width, dotsPerInch),
            Form::pixels(label.rect.height, dotsPerInch), window, nullptr, instance, nullptr);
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
