// The truer floor for the Qt panel's start-up: the window `Norvu` built by the Qt view's own
// FormWidgets (the same buttons and labels, fonts, colours and captions), in the state the panel
// shows after load with nothing installed, and nothing else: no controller, no probes, no title
// step, no platform layer.

#include <QApplication>
#include <QScreen>
#include <QStyle>
#include <QWidget>

#include "panel/texts.h"
#include "window/core/form.h"
#include "window/qt/form_widgets.h"

namespace {

using norvu::Button;
using norvu::Form;
using norvu::FormWidgets;

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window(nullptr, FormWidgets::windowFlags);
    window.setWindowTitle(FormWidgets::text(norvu::texts::titlePrefix));
    FormWidgets::build(window);
    // The state after load with nothing installed.
    const auto button = [&window](Button which) {
        return window.findChild<QWidget*>(FormWidgets::text(Form::control(which).name));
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
