// The floors for the panel's start-up: a bare Qt window of the form's client size, built by the
// same build with the same Qt; with --label it also shows the form's title label as a plain
// one-line text, which is what brings in the toolkit's font machinery.

#include <QApplication>
#include <QLabel>
#include <QWidget>
#include <cstring>

#include "window/core/form.h"
#include "window/core/resource.h"
#include "window/qt/form_widgets.h"

int main(int argc, char** argv) {
    using norvu::Form;
    using norvu::FormWidgets;
    QApplication app(argc, argv);
    QWidget window;
    window.setFixedSize(FormWidgets::pixels(Form::clientWidth),
                        FormWidgets::pixels(Form::clientHeight));
    if (argc > 1 && std::strcmp(argv[1], "--label") == 0) {
        const norvu::ControlSpec& title = *Form::controlWithId(IDC_TITLE_LABEL);
        auto* label = new QLabel(FormWidgets::text(title.caption), &window);
        label->setGeometry(FormWidgets::rect(title.rect));
    }
    window.show();
    return QApplication::exec();
}
