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

using norvu::Form;

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
    const wchar_t* const name = L"NorvuBareWindow";
    if (!norvu::bench::registerFloorClass(instance, name, norvu::bench::floorProcedure,
                                          CreateSolidBrush(norvu::toColorRef(Form::background)))) {
        return 1;
    }
    const int dotsPerInch = norvu::bench::screenDotsPerInch();
    HWND window = norvu::bench::createCentredWindow(instance, name, dotsPerInch);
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

    return norvu::bench::runMessageLoop();
}
