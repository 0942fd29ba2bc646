#pragma once

#include <windows.h>

#include "window/win32/font_set.h"

namespace norvu {

// The form's seven controls as child windows: owner-drawn command buttons and centred labels,
// each with the control ID of the form. The panel's window and the benchmarks' static window of
// the same form are both built from it.
class FormControls {
public:
    /// Creates the controls in `window`, in tab order, which is the order keyboard navigation
    /// follows; FormControls::layOut gives them their places.
    static void create(HWND window, HINSTANCE instance);
    /// Places each control of `window` at `dotsPerInch` and gives it its font from `fonts`.
    static void layOut(HWND window, FontSet& fonts, int dotsPerInch);
};

}  // namespace norvu
