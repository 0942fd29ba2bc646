#include "window/win32/form_controls.h"

#include <string>

#include "platform/unicode_win32.h"
#include "window/core/form.h"

namespace norvu {

void FormControls::create(HWND window, HINSTANCE instance) {
    // USER32's own BUTTON and STATIC: the process's activation context has no Common Controls 6,
    // whose versions would only cost memory here, as the buttons draw themselves. `install` and
    // `uninstall` share one place but are never both shown.
    for (const ControlSpec* entry : Form::tabOrder()) {
        const std::wstring caption = toWide(entry->caption);
        const bool isButton = entry->kind == ControlKind::Button;
        const DWORD style = WS_CHILD | WS_VISIBLE |
                            (isButton ? WS_TABSTOP | BS_OWNERDRAW : SS_CENTER | SS_NOPREFIX);
        CreateWindowExW(0, isButton ? L"BUTTON" : L"STATIC", caption.c_str(), style, 0, 0, 0, 0,
                        window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(entry->id)), instance,
                        nullptr);
    }
}

void FormControls::layOut(HWND window, FontSet& fonts, int dotsPerInch) {
    for (const ControlSpec& entry : Form::controls()) {
        const TwipRect& rect = entry.rect;
        HWND child = GetDlgItem(window, entry.id);
        MoveWindow(child, Form::pixels(rect.left, dotsPerInch), Form::pixels(rect.top, dotsPerInch),
                   Form::pixels(rect.width, dotsPerInch), Form::pixels(rect.height, dotsPerInch),
                   FALSE);
        SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(fonts.font(entry.font)), FALSE);
    }
}

}  // namespace norvu
