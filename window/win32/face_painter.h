#pragma once

#include <windows.h>

#include "window/core/form.h"

namespace norvu {

// Draws the form's controls. A command button is owner-drawn: a flat face, a raised border (sunken
// while pressed), the caption centred in the system's button text colour or its dimmed text, and
// the focus rectangle. A label draws its own text, in its colour, over the window's background.
class FacePainter {
public:
    static void paint(const DRAWITEMSTRUCT& item, const ControlSpec& control, HFONT font);
    /// Sets `dc` up for `label`'s text and returns the brush for its background, a hollow one:
    /// the answer to WM_CTLCOLORSTATIC.
    [[nodiscard]] static HBRUSH prepareLabel(HDC dc, const ControlSpec& label);
};

}  // namespace norvu
