#include "font_set_win32.h"

#include <cmath>
#include <string>

#include "unicode_win32.h"

namespace norvu {

namespace {

BYTE familyBits(FamilyHint hint) {
    switch (hint) {
        case FamilyHint::Swiss:
            return FF_SWISS;
        case FamilyHint::Roman:
            return FF_ROMAN;
        case FamilyHint::Modern:
            return FF_MODERN;
    }
    return FF_DONTCARE;
}

bool sameFont(const FontSpec& a, const FontSpec& b) {
    return a.family == b.family && a.points == b.points && a.weight == b.weight &&
           a.charset == b.charset && a.hint == b.hint;
}

}  // namespace

Win32FontSet::~Win32FontSet() {
    for (const Made& made : fonts_) {
        if (made.font != nullptr) {
            DeleteObject(made.font);
        }
    }
}

HFONT Win32FontSet::font(const FontSpec& spec) {
    for (const Made& made : fonts_) {
        if (sameFont(made.spec, spec)) {
            return made.font;
        }
    }
    // A negative height asks for the character height, which is what a point size measures.
    const int height = -static_cast<int>(std::lround(spec.points * dotsPerInch_ / 72.0));
    LOGFONTW description{};
    description.lfHeight = height;
    description.lfWeight = spec.weight;
    description.lfCharSet = static_cast<BYTE>(spec.charset);
    description.lfOutPrecision = OUT_DEFAULT_PRECIS;
    description.lfClipPrecision = CLIP_DEFAULT_PRECIS;
    description.lfQuality = DEFAULT_QUALITY;
    // The family hint lets the font mapper fall back on a face of the same kind.
    description.lfPitchAndFamily = static_cast<BYTE>(DEFAULT_PITCH | familyBits(spec.hint));
    const std::wstring family = toWide(spec.family);
    family.copy(description.lfFaceName, LF_FACESIZE - 1);
    HFONT made = CreateFontIndirectW(&description);
    fonts_.push_back({spec, made});
    return made;
}

}  // namespace norvu
