/*
 * Shows the panel as a fixed-size Qt window and links it to its controller in both directions.
 * Clicks, pointer moves over Exit and closing go to the controller, which sets captions, states
 * and the status line and asks its questions through the methods here. The constructor builds the
 * widgets; after that attach must come before load, since load calls the controller through the
 * pointer that attach stores. Showing the window for the first time centres it and settles the
 * focus.
 */
#include "main_window.h"

#include <QCloseEvent>
#include <QFont>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QStyle>
#include <QWindow>

#include "flat_fill_button.h"
#include "layout.h"
#include "norvu_icon.h"
#include "panel_controller.h"
#include "title_step.h"

namespace norvu {

namespace {

// Geometry is laid out in twips; at 96 dots per inch 15 twips make one pixel, and Qt's high-DPI
// scaling maps these logical pixels onto other densities.
constexpr int twipsPerPixel = 15;

// Rounds a non-negative length to the nearest pixel: 563 twips are 37.5 pixels, and (563 + 7) / 15
// gives 38. Plain division would give 37.
constexpr int pixels(int twips) {
    return (twips + twipsPerPixel / 2) / twipsPerPixel;
}

QRect fromTwips(int left, int top, int width, int height) {
    return {pixels(left), pixels(top), pixels(width), pixels(height)};
}

constexpr int clientWidthTwips = 4020;
constexpr int clientHeightTwips = 2865;

const QColor background(209, 224, 228);
const QColor face(183, 204, 215);
const QColor labelRed(255, 0, 0);
const QColor labelBlue(0, 0, 255);

// Takes the size as a real number because the form uses 8.25 and 11.25 points, which whole-point
// sizes cannot express.
QFont fontOf(const char* family, qreal points, QFont::Weight weight) {
    QFont font(QString::fromLatin1(family));
    font.setPointSizeF(points);
    font.setWeight(weight);
    font.setItalic(false);
    font.setUnderline(false);
    font.setStrikeOut(false);
    return font;
}

// Passes the length along, since a string_view need not end in a null character.
QString toQString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// "[*]" in a window title is Qt's placeholder for the modified mark; doubling it shows it as is.
QString literalTitle(const std::string& title) {
    return QString::fromStdString(title).replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
}

// Copies the icon pixel by pixel into an image with straight, not premultiplied, alpha. It makes a
// QPixmap, so the QApplication must already exist.
QIcon drawnIcon() {
    const IconPixels pixels = NorvuIcon::trueColour();
    QImage image(iconSize, iconSize, QImage::Format_ARGB32);
    for (int y = 0; y < iconSize; ++y) {
        for (int x = 0; x < iconSize; ++x) {
            const IconPixel p = pixels[static_cast<std::size_t>(y * iconSize + x)];
            image.setPixel(x, y, qRgba(p.red, p.green, p.blue, p.alpha));
        }
    }
    return QIcon(QPixmap::fromImage(image));
}

// The parent owns the button and deletes it, so the pointers kept by the window need no cleanup.
FlatFillButton* makeButton(const char* name, const char* caption, QRect geometry, QWidget* parent) {
    auto* button = new FlatFillButton(QString::fromLatin1(caption), face, background, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(geometry);
    button->setFont(fontOf("Verdana", 8.25, QFont::Bold));
    return button;
}

QLabel* makeLabel(const char* name, const char* caption, QRect geometry, QFont font, QColor colour,
                  QWidget* parent) {
    auto* label = new QLabel(QString::fromLatin1(caption), parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(geometry);
    label->setFont(font);
    // Plain text keeps Qt from reading a text that looks like markup as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setWordWrap(false);
    label->setAutoFillBackground(false);
    QPalette colours = label->palette();
    // A label draws its text in the WindowText colour, so the palette is enough and no style sheet
    // is needed.
    colours.setColor(QPalette::WindowText, colour);
    label->setPalette(colours);
    label->setAccessibleName(label->text());
    return label;
}

}  // namespace

MainWindow::MainWindow()
    : QWidget(nullptr, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                           Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("Norvu"));
    // Stands until load puts the completed title in its place.
    setWindowTitle(toQString(texts::titlePrefix));
    setWindowIcon(drawnIcon());
    // 4020 by 2865 twips make 268 by 191 pixels, not counting the frame.
    setFixedSize(pixels(clientWidthTwips), pixels(clientHeightTwips));
    QPalette colours = palette();
    colours.setColor(QPalette::Window, background);
    setPalette(colours);
    setAutoFillBackground(true);

    // Created in tab order, which makes it the focus chain: Apply, Command2, Label1 and Label2
    // (which never take the focus), uninstall, install, reset. `install` and `uninstall` share one
    // place but are never both shown, so which lies above the other does not matter.
    apply_ = makeButton("Apply", "Apply", fromTwips(563, 1545, 1095, 495), this);
    command2_ = makeButton("Command2", "Exit", fromTwips(2363, 1545, 1095, 495), this);
    label1_ = makeLabel("Label1", "Norvu Installation Utility", fromTwips(240, 120, 3375, 375),
                        fontOf("Bookman Old Style", 11.25, QFont::DemiBold), labelBlue, this);
    label2_ = makeLabel("Label2", "", fromTwips(143, 2280, 3735, 375),
                        fontOf("Courier New", 9.0, QFont::Bold), labelRed, this);
    uninstall_ = makeButton("uninstall", "Uninstall", fromTwips(600, 720, 1095, 495), this);
    install_ = makeButton("install", "Install", fromTwips(600, 720, 1095, 495), this);
    reset_ = makeButton("reset", "Reset", fromTwips(2400, 720, 1095, 495), this);

    // Only the Exit button reports pointer moves without a mouse button held.
    command2_->setMouseTracking(true);
}

// Call it once, before load: each further call would add a second set of connections, and one
// click would then reach the controller twice. The controller is kept by address and must outlive
// its use here.
void MainWindow::attach(PanelController& controller) {
    controller_ = &controller;
    connect(install_, &QPushButton::clicked, this, [&controller] { controller.onInstallClick(); });
    connect(uninstall_, &QPushButton::clicked, this,
            [&controller] { controller.onUninstallClick(); });
    connect(reset_, &QPushButton::clicked, this, [&controller] { controller.onResetClick(); });
    connect(apply_, &QPushButton::clicked, this, [&controller] { controller.onApplyClick(); });
    connect(command2_, &QPushButton::clicked, this, [&controller] { controller.onExitClick(); });
    command2_->installEventFilter(this);
}

// Sets the title before the controller's load step. Both run before the window is shown, so a
// button that the controller hides here does not appear when the window does.
void MainWindow::load(const FileProbe& probe, TextReader& reader) {
    setWindowTitle(literalTitle(TitleStep::title(probe, reader)));
    controller_->onLoad();
}

void MainWindow::setCaption(Button which, std::string_view caption) {
    FlatFillButton* target = button(which);
    const QString text = toQString(caption);
    target->setText(text);
    // The accessible name is set explicitly, so it must follow every change of caption, or a
    // screen reader would announce the old one.
    target->setAccessibleName(text);
}

void MainWindow::setEnabled(Button which, bool enabled) {
    button(which)->setEnabled(enabled);
}

void MainWindow::setVisible(Button which, bool visible) {
    button(which)->setVisible(visible);
}

// Asks the widget itself, so there is no second record of the state to keep in step.
bool MainWindow::isEnabled(Button which) const {
    return button(which)->isEnabled();
}

void MainWindow::setStatusText(std::string_view text) {
    label2_->setText(toQString(text));
    label2_->setAccessibleName(label2_->text());
}

// Blocks in the box's own event loop until it is answered. Only Yes returns true; any other way of
// ending the box counts as No.
bool MainWindow::confirm(std::string_view prompt, std::string_view title) {
    QMessageBox box(QMessageBox::NoIcon, toQString(title), toQString(prompt),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setTextFormat(Qt::PlainText);
    // Enter pressed straight away answers No, so agreeing takes a deliberate choice.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void MainWindow::inform(std::string_view prompt, std::string_view title) {
    QMessageBox box(QMessageBox::NoIcon, toQString(title), toQString(prompt), QMessageBox::Ok,
                    this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // A window that was never attached can still be closed. The controller hears of the unload
    // before the event is accepted, while the window still exists.
    if (controller_ != nullptr) {
        controller_->onUnload();
    }
    event->accept();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    // The filter is installed in attach, after the controller is stored, so the pointer needs no
    // null test here. The move is only observed: the base class call lets it go on to the button.
    if (watched == command2_ && event->type() == QEvent::MouseMove) {
        controller_->onPointerMoveOverExit();
    }
    return QWidget::eventFilter(watched, event);
}

void MainWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Later shows, such as after the window was hidden, leave its position and focus as they are.
    if (shownBefore_) {
        return;
    }
    shownBefore_ = true;
    // Centred by the window itself: there may be no window manager to place it. The frame counts
    // where the window system already knows it; move() places the frame's corner.
    if (const QScreen* where = screen()) {
        const QMargins frame =
            windowHandle() != nullptr ? windowHandle()->frameMargins() : QMargins();
        // With a frame of 2 pixels at the sides and bottom and 30 on top, 268 by 191 grows to 272
        // by 223, and that outer size is what gets centred. Without a window handle the margins
        // are zero.
        const QSize outer = size().grownBy(frame);
        move(QStyle::alignedRect(layoutDirection(), Qt::AlignCenter, outer,
                                 where->availableGeometry())
                 .topLeft());
    }
    // The first control in tab order that can take the focus gets it.
    if (focusWidget() == nullptr) {
        focusNextChild();
    }
}

FlatFillButton* MainWindow::button(Button which) const {
    switch (which) {
        case Button::install:
            return install_;
        case Button::uninstall:
            return uninstall_;
        case Button::reset:
            return reset_;
        case Button::Apply:
            return apply_;
        case Button::Command2:
            return command2_;
    }
    // Follows a switch that returns for each button it names; any other value falls back to Exit,
    // so callers can use the result without a null test.
    return command2_;
}

}  // namespace norvu
