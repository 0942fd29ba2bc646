#pragma once

#include <windows.h>

#include "form.h"

namespace norvu {

// Draws an owner-drawn command button: a flat face, a raised border (sunken while pressed), the
// caption centred in the system's button text colour or its dimmed text, and the focus rectangle.
class FacePainter {
public:
    static void paint(const DRAWITEMSTRUCT& item, const ControlSpec& control, HFONT font);
};

}  // namespace norvu
