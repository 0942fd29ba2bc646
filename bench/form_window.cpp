// The truer floor for the Qt panel's start-up: the window `Norvu` as the form description gives
// it, with the same button widget and labels, fonts, colours and captions, in the state the panel
// shows after load with nothing installed, and nothing else: no controller, no probes, no title
// step, no platform layer.

#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <string_view>

#include "flat_fill_button.h"
#include "form.h"

namespace {

using norvu::Button;
using norvu::ControlKind;
using norvu::ControlSpec;
using norvu::FamilyHint;
using norvu::FlatFillButton;
using norvu::FontSpec;
using norvu::Form;

constexpr int pixels(int twips) {
    return Form::pixels(twips, 96);
}

QRect rectOf(const ControlSpec& entry) {
    return {pixels(entry.rect.left), pixels(entry.rect.top), pixels(entry.rect.width),
            pixels(entry.rect.height)};
}

QColor colourOf(norvu::Colour colour) {
    return {colour.red, colour.green, colour.blue};
}

QString textOf(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QFont fontOf(const FontSpec& fontSpec) {
    QFont font(textOf(fontSpec.family));
    font.setStyleHint(fontSpec.hint == FamilyHint::Swiss   ? QFont::SansSerif
                      : fontSpec.hint == FamilyHint::Roman ? QFont::Serif
                                                           : QFont::TypeWriter);
    font.setPointSizeF(fontSpec.points);
    font.setWeight(static_cast<QFont::Weight>(fontSpec.weight));
    return font;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window(nullptr, Qt::Window | Qt::MSWindowsFixedSizeDialogHint |
                                Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    window.setWindowTitle(QStringLiteral("Norvu 2.7 for Windows "));
    window.setFixedSize(pixels(Form::clientWidth), pixels(Form::clientHeight));
    QPalette background = window.palette();
    background.setColor(QPalette::Window, colourOf(Form::background));
    window.setPalette(background);
    window.setAutoFillBackground(true);

    for (const ControlSpec* entry : Form::tabOrder()) {
        QWidget* control = nullptr;
        if (entry->kind == ControlKind::Button) {
            control = new FlatFillButton(textOf(entry->caption), colourOf(entry->face),
                                         colourOf(entry->disabledFace), &window);
        } else {
            auto* label = new QLabel(textOf(entry->caption), &window);
            label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
            QPalette colours = label->palette();
            colours.setColor(QPalette::WindowText, colourOf(entry->text));
            label->setPalette(colours);
            control = label;
        }
        control->setGeometry(rectOf(*entry));
        control->setFont(fontOf(entry->font));
        control->setObjectName(textOf(entry->name));
    }
    // The state after load with nothing installed.
    const auto button = [&window](Button which) {
        return window.findChild<QWidget*>(textOf(Form::control(which).name));
    };
    button(Button::Apply)->setEnabled(false);
    button(Button::Uninstall)->setEnabled(false);
    button(Button::Uninstall)->hide();
    button(Button::Reset)->setEnabled(false);

    window.move(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, window.size(),
                                    window.screen()->availableGeometry())
                    .topLeft());
    window.show();
    button(Button::Exit)->setFocus();
    return QApplication::exec();
}
