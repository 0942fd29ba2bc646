#pragma once

#include <windows.h>

#include <memory>
#include <optional>

#include "window/win32/font_set.h"

namespace norvu {

// What a window built by FormControls draws: the form's background, its owner-drawn buttons and
// its labels' text, with the controls' fonts at the window's DPI. The panel's window and the
// benchmarks' static window of the same form both hand it their messages, so that they draw alike.
class FormPainter {
public:
    FormPainter();
    FormPainter(const FormPainter&) = delete;
    FormPainter& operator=(const FormPainter&) = delete;
    ~FormPainter();

    /// Places the controls of `window` at `dotsPerInch`, each with its font made for that DPI;
    /// the fonts of the previous layout go once no control uses them.
    void layOut(HWND window, int dotsPerInch);
    /// The answer to WM_ERASEBKGND, WM_DRAWITEM or WM_CTLCOLORSTATIC of the form's window; none
    /// for any other message, or a control that is not the form's, which the window handles.
    [[nodiscard]] std::optional<LRESULT> answer(HWND window, UINT message, WPARAM wParam,
                                                LPARAM lParam);

private:
    HBRUSH background_;
    std::unique_ptr<FontSet> fonts_;
};

}  // namespace norvu
