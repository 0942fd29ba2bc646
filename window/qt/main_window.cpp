#include "window/qt/main_window.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QFont>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QSocketNotifier>
#include <QStyle>
#include <QTimer>
#include <QWindow>
#include <exception>
#include <system_error>
#include <utility>

#include "panel/panel_controller.h"
#include "panel/texts.h"
#include "window/core/form.h"
#include "window/core/title_step.h"
#include "window/qt/flat_fill_button.h"
#include "window/qt/form_widgets.h"

namespace norvu {

namespace {

// "[*]" in a window title is Qt's placeholder for the modified mark; doubling it shows it as is.
QString literalTitle(const std::string& title) {
    return QString::fromStdString(title).replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
}

// The box's buttons take no input until a moment after it has been shown: `shown` starts that
// moment when the box's show event reaches it, however long the box took to come up.
void holdBackButtons(QMessageBox& box, QObject& shown) {
    for (QAbstractButton* button : box.buttons()) {
        button->setEnabled(false);
    }
    box.installEventFilter(&shown);
}

// Then the default button (or the only one) gets the focus, as it would have had from the start.
void releaseButtonsLater(QMessageBox& box) {
    QTimer::singleShot(Form::boxButtonsIdleMilliseconds, &box, [&box] {
        const QList<QAbstractButton*> buttons = box.buttons();
        for (QAbstractButton* button : buttons) {
            button->setEnabled(true);
        }
        if (QPushButton* standard = box.defaultButton()) {
            standard->setFocus();
        } else if (!buttons.isEmpty()) {
            buttons.front()->setFocus();
        }
    });
}

}  // namespace

MainWindow::MainWindow() : QWidget(nullptr, FormWidgets::windowFlags) {
    setObjectName(FormWidgets::text(Form::name));
    setWindowTitle(FormWidgets::text(texts::titlePrefix));
    setWindowIcon(QIcon(QStringLiteral(":/norvu-panel.png")));
    FormWidgets::build(*this);
    for (const Button which : allButtons) {
        buttons_.at(indexOf(which)) =
            findChild<FlatFillButton*>(FormWidgets::text(Form::control(which).name));
    }
    status_ = findChild<QLabel*>(FormWidgets::text(Form::statusLabel().name));

    // Only the Exit button reports pointer moves without a mouse button held.
    button(Button::Exit)->setMouseTracking(true);
}

MainWindow::~MainWindow() {
    if (check_.joinable()) {
        check_.join();
    }
}

void MainWindow::attach(PanelController& controller) {
    controller_ = &controller;
    for (const Button which : allButtons) {
        connect(button(which), &QPushButton::clicked, this,
                [&controller, which] { controller.onClick(which); });
    }
    button(Button::Exit)->installEventFilter(this);
}

void MainWindow::load(const FileProbe& probe, TextReader& reader) {
    setWindowTitle(literalTitle(TitleStep::title(probe, reader)));
    controller_->onLoad();
}

void MainWindow::setCaption(Button which, std::string_view caption) {
    FlatFillButton* target = button(which);
    const QString text = FormWidgets::text(caption);
    target->setText(text);
    target->setAccessibleName(text);
}

void MainWindow::setEnabled(Button which, bool enabled) {
    button(which)->setEnabled(enabled);
}

void MainWindow::setVisible(Button which, bool visible) {
    button(which)->setVisible(visible);
}

bool MainWindow::isEnabled(Button which) const {
    return button(which)->isEnabled();
}

void MainWindow::setStatusText(std::string_view text) {
    status_->setText(FormWidgets::text(text));
    status_->setAccessibleName(status_->text());
}

void MainWindow::watchRunEnd(std::intptr_t waitable) {
    // The same run watched again, from within the notifier's own event: it is switched back on.
    if (runEnd_ != nullptr && runEnd_->socket() == static_cast<qintptr>(waitable)) {
        runEnd_->setEnabled(true);
        return;
    }
    delete runEnd_;
    // A descriptor that turns readable when the run ends; it stays so, hence the notifier is
    // switched off before the event is raised.
    runEnd_ = new QSocketNotifier(static_cast<qintptr>(waitable), QSocketNotifier::Read, this);
    connect(runEnd_, &QSocketNotifier::activated, this, [this] {
        runEnd_->setEnabled(false);
        runHasEnded();
    });
}

void MainWindow::runHasEnded() {
    // One check at a time: the controller refuses a new run until the last one's check is done.
    if (controller_ == nullptr || check_.joinable()) {
        return;
    }
    const std::optional<PanelController::ServiceQuestion> question =
        controller_->questionAfterRun();
    if (!question) {
        controller_->onRunEnded(std::nullopt);
        return;
    }
    try {
        check_ = std::thread([this, asked = *question] {
            std::optional<ServiceWord> word;
            try {
                word = asked.ask();
            } catch (const std::exception&) {
                // Reported as a check that could not be made.
            }
            QMetaObject::invokeMethod(
                this,
                [this, answer = std::move(word)]() mutable { checkAnswered(std::move(answer)); },
                Qt::QueuedConnection);
        });
    } catch (const std::system_error&) {
        // No thread to be had: the check is made here, as it has to be made.
        controller_->onRunEnded();
    }
}

void MainWindow::checkAnswered(std::optional<ServiceWord> word) {
    // The thread has posted its last word and only ends now.
    check_.join();
    if (controller_ != nullptr && !closed_) {
        controller_->onRunEnded(std::move(word));
    }
}

bool MainWindow::confirm(Question /*question*/, std::string_view prompt, std::string_view title) {
    QMessageBox box(QMessageBox::NoIcon, FormWidgets::text(title), FormWidgets::text(prompt),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::No);
    holdBackButtons(box, *this);
    return box.exec() == QMessageBox::Yes;
}

void MainWindow::inform(std::string_view prompt, std::string_view title) {
    QMessageBox box(QMessageBox::NoIcon, FormWidgets::text(title), FormWidgets::text(prompt),
                    QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    holdBackButtons(box, *this);
    box.exec();
}

void MainWindow::comeForward() {
    showNormal();
    raise();
    activateWindow();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (controller_ != nullptr) {
        controller_->onUnload();
    }
    closed_ = true;
    event->accept();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show) {
        if (auto* box = qobject_cast<QMessageBox*>(watched)) {
            box->removeEventFilter(this);
            releaseButtonsLater(*box);
        }
    }
    if (watched == windowHandle() && !frameCentred_ &&
        (event->type() == QEvent::Move || event->type() == QEvent::Expose) &&
        !windowHandle()->frameMargins().isNull()) {
        centreFrame();
    }
    if (watched == button(Button::Exit) && event->type() == QEvent::MouseMove) {
        controller_->onPointerMoveOverExit();
    }
    return QWidget::eventFilter(watched, event);
}

void MainWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    closed_ = false;
    if (shownBefore_) {
        return;
    }
    shownBefore_ = true;
    centreFrame();
    // A window manager frames the window after this first show and tells the frame's extents
    // only then: the frame is centred again, once, as soon as they are known.
    if (!frameCentred_ && windowHandle() != nullptr) {
        windowHandle()->installEventFilter(this);
    }
    // The first control in tab order that can take the focus gets it.
    if (focusWidget() == nullptr) {
        focusNextChild();
    }
}

void MainWindow::centreFrame() {
    // Centred by the window itself: there may be no window manager to place it.
    QWindow* window = windowHandle();
    const QScreen* where = screen();
    if (window == nullptr || where == nullptr) {
        return;
    }
    const QMargins frame = window->frameMargins();
    frameCentred_ = !frame.isNull();
    const QRect outer = QStyle::alignedRect(layoutDirection(), Qt::AlignCenter,
                                            size().grownBy(frame), where->availableGeometry());
    // The client area's place, which window managers honour as asked; a frame corner they may
    // read against a frame they have not made yet.
    window->setPosition(outer.topLeft() + QPoint(frame.left(), frame.top()));
}

FlatFillButton* MainWindow::button(Button which) const {
    return buttons_.at(indexOf(which));
}

}  // namespace norvu
