// The truer floor for the Windows panel's start-up: the window `Norvu` built and drawn by the
// Win32 view's own pieces (FormControls, FormPainter), in the state after load with nothing
// installed, and nothing else: no controller, no probes, no title step, no platform layer.

#include <windows.h>

#include <optional>

#include "bench/centred_window_win32.h"
#include "window/core/form.h"
#include "window/win32/form_controls.h"
#include "window/win32/form_painter.h"

namespace {

using norvu::Button;
using norvu::Form;
using norvu::FormControls;

norvu::FormPainter* painter = nullptr;

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (painter != nullptr) {
        if (const std::optional<LRESULT> painted =
                painter->answer(window, message, wParam, lParam)) {
            return *painted;
        }
    }
    return norvu::bench::floorProcedure(window, message, wParam, lParam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
    norvu::FormPainter formPainter;
    painter = &formPainter;
    const wchar_t* const name = L"NorvuFormWindow";
    if (!norvu::bench::registerFloorClass(instance, name, windowProcedure, nullptr)) {
        return 1;
    }
    const int dotsPerInch = norvu::bench::screenDotsPerInch();
    HWND window = norvu::bench::createCentredWindow(instance, name, dotsPerInch);
    if (window == nullptr) {
        return 1;
    }
    FormControls::create(window, instance);
    formPainter.layOut(window, dotsPerInch);
    // The state after load with nothing installed.
    const auto control = [window](Button which) {
        return GetDlgItem(window, Form::control(which).id);
    };
    EnableWindow(control(Button::Apply), FALSE);
    EnableWindow(control(Button::Uninstall), FALSE);
    ShowWindow(control(Button::Uninstall), SW_HIDE);
    EnableWindow(control(Button::Reset), FALSE);

    ShowWindow(window, show);
    SetFocus(control(Button::Exit));
    UpdateWindow(window);
    return norvu::bench::runMessageLoop(window);
}
