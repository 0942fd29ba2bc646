#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "panel/panel_view.h"

namespace norvu {

// An RGB colour.
struct Colour {
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;

    friend constexpr bool operator==(Colour, Colour) = default;
};

enum class ControlKind { Button, Label };

// What kind of face to fall back on where the family itself is not installed.
enum class FamilyHint { Swiss, Roman, Modern };

// A font as the form asks for it; never italic, underlined or struck through.
struct FontSpec {
    std::string_view family;
    double points;
    int weight;   // 100 to 900; 400 normal, 700 bold
    int charset;  // 0: ANSI
    FamilyHint hint;
};

// A rectangle in twips from the top-left corner of the client area.
struct TwipRect {
    int left;
    int top;
    int width;
    int height;
};

// One control of the window. A button's caption is drawn in the system's button text colour, so
// `text` is a label's only; `face` and `disabledFace` are a button's only. Every caption and label
// text is centred, so no control carries an alignment of its own.
struct ControlSpec {
    std::string_view name;
    int id;  // its Win32 child-window ID, from resource.h
    ControlKind kind;
    std::string_view caption;  // at creation
    TwipRect rect;
    int tabIndex;
    FontSpec font;
    Colour text;
    Colour face;
    Colour disabledFace;
};

// The window `Norvu` as data: every geometry, font, colour and caption that both views draw.
class Form {
public:
    static constexpr std::string_view name = "Norvu";
    /// The Win32 window class of the top-level window; a driver program finds the panel by it.
    static constexpr std::string_view windowClass = "NorvuPanel";
    static constexpr int clientWidth = 4020;   // twips
    static constexpr int clientHeight = 2865;  // twips
    static constexpr int twipsPerInch = 1440;
    static constexpr int controlCount = 7;
    /// How long a message box's buttons take no input once it has appeared, so that the second
    /// click of a double click cannot answer a question that has only just come up.
    static constexpr int boxButtonsIdleMilliseconds = 500;

    /// The colours of the pictures, each a flat fill; Exit's face has the other buttons' colour.
    static constexpr Colour background{209, 224, 228};
    static constexpr Colour face{183, 204, 215};
    static constexpr Colour disabledFace{209, 224, 228};

    /// The seven controls in the form's own order.
    [[nodiscard]] static const std::array<ControlSpec, controlCount>& controls();
    /// The seven controls in tab order, which is also the order both views create them in, so that
    /// the window system's focus order follows it.
    [[nodiscard]] static std::array<const ControlSpec*, controlCount> tabOrder();
    /// The control of a command button.
    [[nodiscard]] static const ControlSpec& control(Button button);
    /// `Label2`, whose text is the status line.
    [[nodiscard]] static const ControlSpec& statusLabel();
    /// The control whose Win32 child-window ID is `id`, or none.
    [[nodiscard]] static const ControlSpec* controlWithId(int id);
    /// Twips to device pixels at `dotsPerInch`, rounded to the nearest pixel.
    [[nodiscard]] static constexpr int pixels(int twips, int dotsPerInch) {
        return (twips * dotsPerInch + twipsPerInch / 2) / twipsPerInch;
    }
};

}  // namespace norvu
