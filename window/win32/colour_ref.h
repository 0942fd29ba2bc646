#pragma once

#include <windows.h>

#include "window/core/form.h"

namespace norvu {

/// A colour of the form as GDI takes it.
[[nodiscard]] inline COLORREF toColorRef(Colour colour) {
    return RGB(colour.red, colour.green, colour.blue);
}

}  // namespace norvu
