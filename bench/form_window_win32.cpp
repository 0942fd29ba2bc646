// The truer floor for the Windows panel's start-up: the window `Norvu` as the form description
// gives it, drawn with plain USER32/GDI32 (owner-drawn flat buttons, transparent coloured labels,
// the form's three fonts), in the state after load with nothing installed, and nothing else: no
// controller, no probes, no title step, no platform layer.

#include <windows.h>

#include <array>
#include <cmath>
#include <string>

#include "centred_window_win32.h"
#include "form.h"

namespace {

using norvu::Button;
using norvu::Colour;
using norvu::ControlKind;
using norvu::ControlSpec;
using norvu::FamilyHint;
using norvu::Form;

COLORREF colourOf(Colour colour) {
    return RGB(colour.red, colour.green, colour.blue);
}

std::wstring wide(std::string_view text) {
    return {text.begin(), text.end()};  // the form's texts are ASCII
}

const ControlSpec* specOf(HWND control) {
    for (const ControlSpec& entry : Form::controls()) {
        if (entry.id == GetDlgCtrlID(control)) {
            return &entry;
        }
    }
    return nullptr;
}

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_DRAWITEM: {
            const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
            const ControlSpec* entry = specOf(item.hwndItem);
            const bool disabled = (item.itemState & ODS_DISABLED) != 0;
            HBRUSH face = CreateSolidBrush(colourOf(disabled ? entry->disabledFace : entry->face));
            RECT rect = item.rcItem;
            FillRect(item.hDC, &rect, face);
            DeleteObject(face);
            DrawEdge(item.hDC, &rect, EDGE_RAISED, BF_RECT);
            wchar_t caption[32]{};
            GetWindowTextW(item.hwndItem, caption, 32);
            SetBkMode(item.hDC, TRANSPARENT);
            SetTextColor(item.hDC, GetSysColor(disabled ? COLOR_GRAYTEXT : COLOR_BTNTEXT));
            DrawTextW(item.hDC, caption, -1, &rect, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
            return TRUE;
        }
        case WM_CTLCOLORSTATIC: {
            const ControlSpec* entry = specOf(reinterpret_cast<HWND>(lParam));
            auto* context = reinterpret_cast<HDC>(wParam);
            SetBkMode(context, TRANSPARENT);
            SetTextColor(context, colourOf(entry->text));
            return reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
        }
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(window, message, wParam, lParam);
    }
}

HFONT fontOf(const ControlSpec& entry, int dotsPerInch) {
    const BYTE family = entry.font.hint == FamilyHint::Swiss   ? FF_SWISS
                        : entry.font.hint == FamilyHint::Roman ? FF_ROMAN
                                                               : FF_MODERN;
    const int height = -static_cast<int>(std::lround(entry.font.points * dotsPerInch / 72.0));
    return CreateFontW(height, 0, 0, 0, entry.font.weight, FALSE, FALSE, FALSE,
                       static_cast<BYTE>(entry.font.charset), OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, family | DEFAULT_PITCH,
                       wide(entry.font.family).c_str());
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = windowProcedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
    windowClass.hbrBackground = CreateSolidBrush(colourOf(Form::background));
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

    for (const ControlSpec* entry : Form::tabOrder()) {
        const bool button = entry->kind == ControlKind::Button;
        HWND control = CreateWindowExW(
            0, button ? L"BUTTON" : L"STATIC", wide(entry->caption).c_str(),
            WS_CHILD | WS_VISIBLE | (button ? WS_TABSTOP | BS_OWNERDRAW : SS_CENTER),
            Form::pixels(entry->rect.left, dotsPerInch), Form::pixels(entry->rect.top, dotsPerInch),
            Form::pixels(entry->rect.width, dotsPerInch),
            Form::pixels(entry->rect.height, dotsPerInch), window,
            reinterpret_cast<HMENU>(static_cast<INT_PTR>(entry->id)), instance, nullptr);
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(fontOf(*entry, dotsPerInch)),
                     FALSE);
    }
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
