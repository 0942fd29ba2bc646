#pragma once

#include <QColor>
#include <QPushButton>

namespace norvu {

// A command button in graphical style whose face is a flat fill: one colour while enabled, another
// while disabled, a raised border and the caption centred in the style's button text colour
// (dimmed when disabled). Never a default button; Enter and Space click it while it has focus.
class FlatFillButton : public QPushButton {
    Q_OBJECT

public:
    FlatFillButton(const QString& caption, QColor face, QColor disabledFace, QWidget* parent);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QColor face_;
    QColor disabledFace_;
};

}  // namespace norvu
