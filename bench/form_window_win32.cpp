// The truer floor for the Windows panel's start-up: the window `Norvu` built by the Win32 view's
// own pieces (FormControls, FacePainter, FontSet), in the state after load with nothing installed,
// and nothing else: no controller, no probes, no title step, no platform layer.

#include <windows.h>

#include <memory>

#include "bench/centred_window_win32.h"
#include "window/core/form.h"
#include "window/win32/colour_ref.h"
#include "window/win32/face_painter.h"
#include "window/win32/font_set.h"
#include "window/win32/form_controls.h"

namespace {

using norvu::Button;
using norvu::ControlSpec;
using norvu::FacePainter;
using norvu::Form;
using norvu::FormControls;

std::unique_ptr<norvu::FontSet> fonts;

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_DRAWITEM: {
            const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
            const ControlSpec* entry = Form::controlWithId(static_cast<int>(item.CtlID));
            if (entry == nullptr) {
                break;
            }
            FacePainter::paint(item, *entry, fonts->font(entry->font));
            return TRUE;
        }
        case WM_CTLCOLORSTATIC: {
            const ControlSpec* entry =
                Form::controlWithId(GetDlgCtrlID(reinterpret_cast<HWND>(lParam)));
            if (entry == nullptr) {
                break;
            }
            return reinterpret_cast<LRESULT>(
                FacePainter::prepareLabel(reinterpret_cast<HDC>(wParam), *entry));
        }
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            break;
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
    windowClass.lpszClassName = L"NorvuFormWindow";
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
    FormControls::create(window, instance);
    fonts = std::make_unique<norvu::FontSet>(dotsPerInch);
    FormControls::layOut(window, *fonts, dotsPerInch);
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

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (!IsDialogMessageW(window, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    return static_cast<int>(message.wParam);
}
