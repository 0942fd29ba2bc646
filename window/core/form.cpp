/*
 * Keeps the window's controls as one compile-time table and answers questions about it by button,
 * ID or tab position. Two helpers build the rows and fill in the fields that a kind of control
 * shares. Static assertions check the tab indices and IDs while compiling, so tabOrder can use an
 * index without a check of its own. The lookups hand out references or pointers into the table,
 * which stay valid for the whole run.
 */
#include "window/core/form.h"

#include "window/core/resource.h"

namespace norvu {

namespace {

constexpr FontSpec buttonFont{"Verdana", 8.25, 700, 0, FamilyHint::Swiss};
constexpr Colour red{255, 0, 0};
constexpr Colour blue{0, 0, 255};
// Fills the colour fields a kind of control does not use. It is plain black, so code must go by
// the control's kind and cannot tell an unused field by its value.
constexpr Colour none{0, 0, 0};

// The views in the row do not own their text: pass string literals, or other storage that lives as
// long as the table.
constexpr ControlSpec button(std::string_view name, int id, std::string_view caption, TwipRect rect,
                             int tabIndex, Colour face) {
    return {.name = name,
            .id = id,
            .kind = ControlKind::Button,
            .caption = caption,
            .rect = rect,
            .tabIndex = tabIndex,
            .font = buttonFont,
            .text = none,
            .face = face,
            .disabledFace = Form::disabledFace};
}

constexpr ControlSpec label(std::string_view name, int id, std::string_view caption, TwipRect rect,
                            int tabIndex, FontSpec font, Colour text) {
    return {.name = name,
            .id = id,
            .kind = ControlKind::Label,
            .caption = caption,
            .rect = rect,
            .tabIndex = tabIndex,
            .font = font,
            .text = text,
            .face = none,
            .disabledFace = none};
}

// The form's own order of its controls; the views create them in tab order (Form::tabOrder).
constexpr std::array<ControlSpec, Form::controlCount> table{
    button("reset", IDC_RESET, "Reset", {2400, 720, 1095, 495}, 6, Form::face),
    button("install", IDC_INSTALL, "Install", {600, 720, 1095, 495}, 5, Form::face),
    button("uninstall", IDC_UNINSTALL, "Uninstall", {600, 720, 1095, 495}, 4, Form::face),
    button("Command2", IDC_EXIT, "Exit", {2363, 1545, 1095, 495}, 1, Form::face),
    button("Apply", IDC_APPLY, "Apply", {563, 1545, 1095, 495}, 0, Form::face),
    label("Label2", IDC_STATUS_LABEL, "", {143, 2280, 3735, 375}, 3,
          {"Courier New", 9.0, 700, 0, FamilyHint::Modern}, red),
    label("Label1", IDC_TITLE_LABEL, "Norvu Installation Utility", {240, 120, 3375, 375}, 2,
          {"Bookman Old Style", 11.25, 600, 0, FamilyHint::Roman}, blue),
};

// The control names of the buttons, which are the enumerators' own names.
constexpr std::string_view nameOf(Button which) {
    // Lookups compare these strings with the table's names exactly, case included, so a name
    // changed in one place must change in the other.
    switch (which) {
        case Button::Install:
            return "install";
        case Button::Uninstall:
            return "uninstall";
        case Button::Reset:
            return "reset";
        case Button::Apply:
            return "Apply";
        case Button::Exit:
            return "Command2";
    }
    return "Command2";
}

// Every tab index from 0 to 6 once, so that the tab order is a permutation of the table.
constexpr bool tabIndicesComplete() {
    std::array<bool, Form::controlCount> seen{};
    for (const ControlSpec& each : table) {
        // The range is tested first, so a bad index never reaches `seen`. Seven controls with
        // seven different indices in 0 to 6 leave no index unused.
        if (each.tabIndex < 0 || each.tabIndex >= Form::controlCount ||
            seen[static_cast<std::size_t>(each.tabIndex)]) {
            return false;
        }
        seen[static_cast<std::size_t>(each.tabIndex)] = true;
    }
    return true;
}
static_assert(tabIndicesComplete());

// No two controls share an ID.
constexpr bool idsDistinct() {
    for (std::size_t i = 0; i < table.size(); ++i) {
        // Starting past i compares each pair once, 21 pairs for seven controls, and never a
        // control with itself.
        for (std::size_t j = i + 1; j < table.size(); ++j) {
            if (table[i].id == table[j].id) {
                return false;
            }
        }
    }
    return true;
}
static_assert(idsDistinct());

}  // namespace

const std::array<ControlSpec, Form::controlCount>& Form::controls() {
    return table;
}

std::array<const ControlSpec*, Form::controlCount> Form::tabOrder() {
    std::array<const ControlSpec*, controlCount> order{};
    for (const ControlSpec& each : table) {
        // Places each row by its index instead of sorting: Apply, fifth in the table, has index 0
        // and comes first. A gap in the indices would leave a null pointer here, which the static
        // assertion rules out.
        order[static_cast<std::size_t>(each.tabIndex)] = &each;
    }
    return order;
}

const ControlSpec& Form::control(Button which) {
    const std::string_view wanted = nameOf(which);
    for (const ControlSpec& each : table) {
        if (each.name == wanted) {
            return each;
        }
    }
    // Not reached while every name from nameOf is in the table; a renamed row would silently yield
    // the Reset button.
    return table.front();
}

const ControlSpec* Form::controlWithId(int id) {
    for (const ControlSpec& each : table) {
        if (each.id == id) {
            return &each;
        }
    }
    return nullptr;
}

const ControlSpec& Form::statusLabel() {
    for (const ControlSpec& each : table) {
        if (each.name == "Label2") {
            return each;
        }
    }
    return table.back();
}

}  // namespace norvu
