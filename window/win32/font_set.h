#pragma once

#include <windows.h>

#include <vector>

#include "window/core/form.h"

namespace norvu {

// The GDI fonts of the form's controls at one DPI. Controls that ask for the same font share one.
class FontSet {
public:
    FontSet(const FontSet&) = delete;
    FontSet& operator=(const FontSet&) = delete;
    ~FontSet();

    /// Fonts made for `dotsPerInch`; a new DPI gets a new set, so that the old fonts live until
    /// the controls have been given the new ones.
    explicit FontSet(int dotsPerInch) : dotsPerInch_(dotsPerInch) {}
    /// The font for `fontSpec` at the current DPI, made on first use.
    [[nodiscard]] HFONT font(const FontSpec& fontSpec);

private:
    struct Made {
        FontSpec fontSpec;
        HFONT font;
    };

    int dotsPerInch_;
    std::vector<Made> fonts_;
};

}  // namespace norvu
