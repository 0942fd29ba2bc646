#include "window/win32/font_set.h"

#include <cmath>
#include <string>

#include "platform/unicode_win32.h"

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

FontSet::~FontSet() {
    for (const Made& made : fonts_) {
        if (made.font != nullptr) {
            DeleteObject(made.font);
        }
    }
}

HFONT FontSet::font(const FontSpec& fontSpec) {
    for (const Made& made : fonts_) {
        if (sameFont(made.fontSpec, fontSpec)) {
            return made.font;
        }
    }
    // A negative height asks for the character height, which is what a point size measures.
    const int height = -static_cast<int>(std::lround(fontSpec.points * dotsPerInch_ / 72.0));
    LOGFONTW description{};
    description.lfHeight = height;
    description.lfWeight = fontSpec.weight;
    description.lfCharSet = static_cast<BYTE>(fontSpec.charset);
    description.lfOutPrecision = OUT_DEFAULT_PRECIS;
    description.lfClipPrecision = CLIP_DEFAULT_PRECIS;
    description.lfQuality = DEFAULT_QUALITY;
    // The family hint lets the font mapper fall back on a face of the same kind.
    description.lfPitchAndFamily = static_cast<BYTE>(DEFAULT_PITCH | familyBits(fontSpec.hint));
    const std::wstring family = toWide(fontSpec.family);
    family.copy(description.lfFaceName, LF_FACESIZE - 1);
    HFONT made = CreateFontIndirectW(&description);
    fonts_.push_back({fontSpec, made});
    return made;
}

}  // namespace norvu
