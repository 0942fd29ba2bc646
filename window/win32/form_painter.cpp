/*
 * Answers the drawing messages of the form's window, using one background brush kept for the
 * object's life and a font set replaced at each layout. An empty answer leaves the message to the
 * caller's own handling. Buttons can be painted only after the first layout, as they take their
 * font from that set.
 */
#include "window/win32/form_painter.h"

#include <utility>

#include "window/core/form.h"
#include "window/win32/colour_ref.h"
#include "window/win32/face_painter.h"
#include "window/win32/form_controls.h"

namespace norvu {

FormPainter::FormPainter() : background_(CreateSolidBrush(toColorRef(Form::background))) {}

FormPainter::~FormPainter() {
    DeleteObject(background_);
}

void FormPainter::layOut(HWND window, int dotsPerInch) {
    auto fonts = std::make_unique<FontSet>(dotsPerInch);
    FormControls::layOut(window, *fonts, dotsPerInch);
    // The old set is deleted only here, after every control has been given its new font; replacing
    // it earlier would leave controls holding deleted fonts.
    fonts_ = std::move(fonts);
}

std::optional<LRESULT> FormPainter::answer(HWND window, UINT message, WPARAM wParam,
                                           LPARAM lParam) {
    switch (message) {
        case WM_ERASEBKGND: {
            RECT client{};
            GetClientRect(window, &client);
            FillRect(reinterpret_cast<HDC>(wParam), &client, background_);
            // Nonzero tells Windows that the background is already erased.
            return 1;
        }
        case WM_DRAWITEM: {
            const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
            const ControlSpec* entry = Form::controlWithId(static_cast<int>(item.CtlID));
            if (entry == nullptr || fonts_ == nullptr) {
                return std::nullopt;
            }
            FacePainter::paint(item, *entry, fonts_->font(entry->font));
            return TRUE;
        }
        case WM_CTLCOLORSTATIC: {
            // For this message `lParam` carries the label's window handle and `wParam` its device
            // context.
            const ControlSpec* entry =
                Form::controlWithId(GetDlgCtrlID(reinterpret_cast<HWND>(lParam)));
            if (entry == nullptr) {
                return std::nullopt;
            }
            return reinterpret_cast<LRESULT>(
                FacePainter::prepareLabel(reinterpret_cast<HDC>(wParam), *entry));
        }
        default:
            return std::nullopt;
    }
}

}  // namespace norvu
