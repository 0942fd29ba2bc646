/*
 * Turns the form's control descriptions into Qt widgets inside a given window. `build` sizes and
 * colours the window, then walks the tab order and hands each control to `makeButton` or
 * `makeLabel`, which convert its text, place, font and colours through the `FormWidgets` helpers.
 * The window becomes the parent of the new widgets and so deletes them.
 */
#include "window/qt/form_widgets.h"

#include <QLabel>
#include <QPalette>
#include <QWidget>

#include "window/qt/flat_fill_button.h"

namespace norvu {

namespace {

QFont::StyleHint styleHint(FamilyHint hint) {
    switch (hint) {
        case FamilyHint::Swiss:
            return QFont::SansSerif;
        case FamilyHint::Roman:
            return QFont::Serif;
        case FamilyHint::Modern:
            return QFont::TypeWriter;
    }
    // Reached only by a value outside the three hints; Qt then picks a substitute font without a
    // preferred style.
    return QFont::AnyStyle;
}

void makeButton(const ControlSpec& control, QWidget& parent) {
    auto* button =
        new FlatFillButton(FormWidgets::text(control.caption), FormWidgets::colour(control.face),
                           FormWidgets::colour(control.disabledFace), &parent);
    // `MainWindow` finds its buttons and its status label by these object names, so they must be
    // set before it searches.
    button->setObjectName(FormWidgets::text(control.name));
    button->setGeometry(FormWidgets::rect(control.rect));
    button->setFont(FormWidgets::font(control.font));
}

void makeLabel(const ControlSpec& control, QWidget& parent) {
    auto* label = new QLabel(FormWidgets::text(control.caption), &parent);
    label->setObjectName(FormWidgets::text(control.name));
    label->setGeometry(FormWidgets::rect(control.rect));
    label->setFont(FormWidgets::font(control.font));
    // Without this, Qt would guess the format and could read a caption that looks like markup as
    // rich text.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setWordWrap(false);
    label->setAutoFillBackground(false);
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, FormWidgets::colour(control.text));
    label->setPalette(colours);
    label->setAccessibleName(label->text());
}

}  // namespace

QFont FormWidgets::font(const FontSpec& fontSpec) {
    QFont font(text(fontSpec.family));
    font.setStyleHint(styleHint(fontSpec.hint));
    font.setPointSizeF(fontSpec.points);
    // The number is passed on unconverted, so it must already be on QFont's weight scale.
    font.setWeight(static_cast<QFont::Weight>(fontSpec.weight));
    font.setItalic(false);
    font.setUnderline(false);
    font.setStrikeOut(false);
    return font;
}

void FormWidgets::build(QWidget& window) {
    window.setFixedSize(pixels(Form::clientWidth), pixels(Form::clientHeight));
    QPalette colours = window.palette();
    colours.setColor(QPalette::Window, colour(Form::background));
    window.setPalette(colours);
    window.setAutoFillBackground(true);

    // The labels never take the focus. `install` and `uninstall` share one place but are never
    // both shown, so which lies above the other does not matter.
    for (const ControlSpec* control : Form::tabOrder()) {
        // A control of any other kind becomes a label.
        if (control->kind == ControlKind::Button) {
            makeButton(*control, window);
        } else {
            makeLabel(*control, window);
        }
    }
}

}  // namespace norvu
