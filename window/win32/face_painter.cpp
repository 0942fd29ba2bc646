/*
 * Paints an owner-drawn button from the state flags in its draw request, and sets up the device
 * context for a label that then draws its own text. Both work on a context lent by the caller.
 * Painting a button puts back the context's settings, while the label's stay set for the drawing
 * that follows.
 */
#include "window/win32/face_painter.h"

#include <string>

#include "window/win32/colour_ref.h"

namespace norvu {

namespace {

std::wstring captionOf(HWND button) {
    // One more than the text length, as GetWindowTextW also writes a terminating null: a caption
    // of 4 characters needs 5, and the resize below cuts it back to 4.
    std::wstring caption(static_cast<std::size_t>(GetWindowTextLengthW(button)) + 1, L'\0');
    const int length = GetWindowTextW(button, caption.data(), static_cast<int>(caption.size()));
    caption.resize(static_cast<std::size_t>(length > 0 ? length : 0));
    return caption;
}

}  // namespace

void FacePainter::paint(const DRAWITEMSTRUCT& item, const ControlSpec& control, HFONT font) {
    HDC dc = item.hDC;
    RECT area = item.rcItem;
    const bool disabled = (item.itemState & ODS_DISABLED) != 0;
    const bool down = (item.itemState & ODS_SELECTED) != 0;

    HBRUSH fill = CreateSolidBrush(toColorRef(disabled ? control.disabledFace : control.face));
    FillRect(dc, &area, fill);
    DeleteObject(fill);
    DrawEdge(dc, &area, down ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);

    RECT captionArea = area;
    if (down) {
        // The caption moves one pixel right and down with the sunken edge, so the face seems
        // pressed in.
        OffsetRect(&captionArea, 1, 1);
    }
    const int savedMode = SetBkMode(dc, TRANSPARENT);
    const COLORREF savedColour =
        SetTextColor(dc, GetSysColor(disabled ? COLOR_GRAYTEXT : COLOR_BTNTEXT));
    HGDIOBJ savedFont = SelectObject(dc, font);
    const std::wstring caption = captionOf(item.hwndItem);
    DrawTextW(dc, caption.c_str(), static_cast<int>(caption.size()), &captionArea,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    // The button's font must not stay selected in a context this code does not own.
    SelectObject(dc, savedFont);
    SetTextColor(dc, savedColour);
    SetBkMode(dc, savedMode);

    // The dotted focus rectangle inverts only its own line, never the face inside it.
    if ((item.itemState & ODS_FOCUS) != 0 && (item.itemState & ODS_NOFOCUSRECT) == 0) {
        RECT focus = area;
        InflateRect(&focus, -4, -4);
        DrawFocusRect(dc, &focus);
    }
}

HBRUSH FacePainter::prepareLabel(HDC dc, const ControlSpec& label) {
    SetTextColor(dc, toColorRef(label.text));
    SetBkMode(dc, TRANSPARENT);
    // A stock brush belongs to the system, so nobody has to delete it.
    return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
}

}  // namespace norvu
