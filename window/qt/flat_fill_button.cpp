#include "window/qt/flat_fill_button.h"

#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

namespace norvu {

FlatFillButton::FlatFillButton(const QString& caption, QColor face, QColor disabledFace,
                               QWidget* parent)
    : QPushButton(caption, parent), face_(face), disabledFace_(disabledFace) {
    setAutoDefault(false);
    setDefault(false);
    setAccessibleName(caption);
}

bool FlatFillButton::event(QEvent* event) {
    const bool handled = QPushButton::event(event);
    // Styles turn on hover repaints when they polish a button; this face does not change on
    // hover, so the repaints would be wasted.
    if (event->type() == QEvent::Polish) {
        setAttribute(Qt::WA_Hover, false);
    }
    return handled;
}

void FlatFillButton::keyPressEvent(QKeyEvent* event) {
    // A button that is not auto-default ignores Enter; a focused command button takes it as a
    // click.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && (event->modifiers() & ~Qt::KeyboardModifiers(Qt::KeypadModifier)) == 0) {
        if (!event->isAutoRepeat()) {
            click();
        }
        event->accept();
        return;
    }
    QPushButton::keyPressEvent(event);
}

void FlatFillButton::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    const QRect area = rect();
    const bool enabled = isEnabled();
    const QPalette& colours = palette();
    painter.fillRect(area, enabled ? face_ : disabledFace_);

    // A Windows-style bevel: light above and left, shadow below and right; sunken while down.
    const bool down = isDown();
    const QColor outerLight =
        down ? colours.color(QPalette::Shadow) : colours.color(QPalette::Light);
    const QColor outerDark =
        down ? colours.color(QPalette::Light) : colours.color(QPalette::Shadow);
    const QColor innerDark = colours.color(QPalette::Dark);
    const int right = area.right();
    const int bottom = area.bottom();
    painter.setPen(outerLight);
    painter.drawLine(0, 0, right - 1, 0);
    painter.drawLine(0, 0, 0, bottom - 1);
    painter.setPen(outerDark);
    painter.drawLine(0, bottom, right, bottom);
    painter.drawLine(right, 0, right, bottom);
    if (!down) {
        painter.setPen(innerDark);
        painter.drawLine(1, bottom - 1, right - 1, bottom - 1);
        painter.drawLine(right - 1, 1, right - 1, bottom - 1);
    }

    QStyleOptionButton option;
    initStyleOption(&option);
    const QRect captionArea = down ? area.translated(1, 1) : area;
    style()->drawItemText(&painter, captionArea, Qt::AlignCenter | Qt::TextSingleLine,
                          option.palette, enabled, text(), QPalette::ButtonText);

    // A dotted frame inside the border shows the focus. The style's own focus frame fills the
    // rectangle with a tint of the highlight colour, which would change the face.
    if (hasFocus()) {
        QPen dotted(colours.color(QPalette::ButtonText), 1, Qt::DotLine);
        painter.setPen(dotted);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(area.adjusted(4, 4, -5, -5));
    }
}

}  // namespace norvu
