// The real Norvu window on Qt's offscreen platform, wired to the real controller over real files.

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "panel/layout.h"
#include "tests/support/native_files.h"
#include "tests/window_qt/message_box_answer.h"
#include "tests/window_qt/window_fixture.h"
#include "window/core/form.h"
#include "window/core/window_session.h"

using namespace Qt::StringLiterals;
using norvu::Form;
using norvu::MainWindow;
using norvu::testing::dominantColour;
using norvu::testing::holdsColour;
using norvu::testing::Panel;
using Sandbox = norvu::testing::WindowSandbox;

namespace {

// The trailing space is part of the title even when no version text follows: the rows without a
// usable version file expect exactly this string, and the others append their text to it.
const QString prefix = QStringLiteral("Norvu 2.7 for Windows ");
// A disabled button's face has this same colour, so such a button is told from the form only by
// its border and its dimmed caption.
const QColor background(209, 224, 228);
const QColor face(183, 204, 215);
// The order counts: the key test keeps one click spy per name and reads index 0 as install.
constexpr const char* buttonNames[] = {"install", "uninstall", "reset", "Apply", "Command2"};

// Twips as pixels at 96 dots per inch, 15 to a pixel, to the nearest pixel.
constexpr int pixels(int twips) {
    // Adding 720, half of 1440, before the integer division turns cutting off into rounding. 2363
    // twips give (226848 + 720) / 1440 = 158, where plain division would give 157. This holds for
    // values from zero up, as the division cuts toward zero.
    return (twips * 96 + 720) / 1440;
}
// Position and size are rounded separately, so a button keeps its size wherever it stands. Exit at
// (2363, 1545), 1095 by 495 twips, becomes (158, 103), 73 by 33 pixels.
QRect fromTwips(int left, int top, int width, int height) {
    return {pixels(left), pixels(top), pixels(width), pixels(height)};
}

// The inside of a button, clear of its border.
QRect face_area(const QWidget* button) {
    // The result is in the window's coordinates, because geometry() is relative to the parent. It
    // fits a grab of the whole window; a grab of the button alone needs rect() instead.
    return button->geometry().adjusted(3, 3, -3, -3);
}

// Ids of what a version-file row puts at "norvu\system32\norvu.dll".
enum class Version { None, File, Hidden, BesideExecutable, OtherCase };

}  // namespace

// This lets Version serve as a column type in the title table. The macro specialises a Qt template
// and so must stand at global scope, which is why the anonymous namespace is closed before it.
Q_DECLARE_METATYPE(Version)

class MainWindowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void createdAsLaidOut_data();
    void createdAsLaidOut();
    void frame();
    void facesAndLabelsAsDrawn();
    void keyboardFocusLeavesTheFaceColour();
    void statusLineFitsOnOneLine();
    void title_data();
    void title();
    void tabOrderAndFocus_data();
    void tabOrderAndFocus();
    void escapeClicksNothingEnterClicksTheFocusedButton();
    void pointerMovesRefreshOverExitOnly();
    void accessibleNamesFollowCaptions();
    void exitEndsAtOnceWithoutUnload();
    void closingUnloadsThenTerminates();
    void confirmAsksYesOrNoWithNoAsDefault_data();
    void confirmAsksYesOrNoWithNoAsDefault();
    void informShowsPlainTextWithOk();
    void doubleClickOnYesLeavesTheNextQuestionOpen();
    void boxTakesNoClickUntilAMomentAfterItIsShown();
    void boxIgnoresAClickAt400MsAndTakesOneAt600Ms();
};

// Each control as the window's design gives it, written out here rather than taken from Form:
// geometry in twips, font, and colours (a button's face enabled and disabled, a label's text).
void MainWindowTest::createdAsLaidOut_data() {
    // The values streamed into a row must follow the order and types of these columns. The row's
    // name has a second use: the test looks up the control by it, so it must be the control's
    // object name.
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("family");
    QTest::addColumn<qreal>("points");
    QTest::addColumn<int>("weight");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<QColor>("disabledColour");
    const QColor facePicture(183, 204, 215);
    const QColor exitFacePicture(183, 204, 215);
    const QColor disabledPicture(209, 224, 228);
    // The caption is the one before loading. Once a stopped installation is found, the same button
    // reads Start, as the test of accessible names shows.
    QTest::newRow("reset") << u"Reset"_s << fromTwips(2400, 720, 1095, 495) << u"Verdana"_s << 8.25
                           << 700 << facePicture << disabledPicture;
    QTest::newRow("install") << u"Install"_s << fromTwips(600, 720, 1095, 495) << u"Verdana"_s
                             << 8.25 << 700 << facePicture << disabledPicture;
    // Uninstall takes exactly the place of install. Both count as visible until the panel is
    // loaded; from then on a refresh decides which of the two is shown.
    QTest::newRow("uninstall") << u"Uninstall"_s << fromTwips(600, 720, 1095, 495) << u"Verdana"_s
                               << 8.25 << 700 << facePicture << disabledPicture;
    QTest::newRow("Command2") << u"Exit"_s << fromTwips(2363, 1545, 1095, 495) << u"Verdana"_s
                              << 8.25 << 700 << exitFacePicture << disabledPicture;
    QTest::newRow("Apply") << u"Apply"_s << fromTwips(563, 1545, 1095, 495) << u"Verdana"_s << 8.25
                           << 700 << facePicture << disabledPicture;
    // The label starts empty, and the invalid last colour is only a filler: the label branch of
    // the test does not read the disabled colour.
    QTest::newRow("Label2") << QString() << fromTwips(143, 2280, 3735, 375) << u"Courier New"_s
                            << 9.0 << 700 << QColor(255, 0, 0) << QColor();
    QTest::newRow("Label1") << u"Norvu Installation Utility"_s << fromTwips(240, 120, 3375, 375)
                            << u"Bookman Old Style"_s << 11.25 << 600 << QColor(0, 0, 255)
                            << QColor();
}

// The panel is built but not loaded, so this checks the controls as constructed, before any look
// at the files changes a caption, hides a button or disables one.
void MainWindowTest::createdAsLaidOut() {
    QFETCH(QString, caption);
    QFETCH(QRect, geometry);
    QFETCH(QString, family);
    QFETCH(qreal, points);
    QFETCH(int, weight);
    QFETCH(QColor, colour);
    QFETCH(QColor, disabledColour);
    Sandbox box;
    Panel panel(box);
    QWidget* control = panel.control(QTest::currentDataTag());
    QVERIFY(control != nullptr);
    QCOMPARE(control->geometry(), geometry);
    QVERIFY(control->isEnabled());
    // The window is not on screen here, so isVisible() would be false for each control.
    // isVisibleTo() asks instead whether the control would appear if the window were shown.
    QVERIFY(control->isVisibleTo(&panel.window));
    const QFont font = control->font();
    // QFont reports the family that was asked for, not the one found to draw with, so this passes
    // on a machine without the font.
    QCOMPARE(font.family(), family);
    QCOMPARE(font.pointSizeF(), points);
    QCOMPARE(static_cast<int>(font.weight()), weight);
    QVERIFY(!font.italic());
    QVERIFY(!font.underline());
    QVERIFY(!font.strikeOut());
    if (auto* button = qobject_cast<QPushButton*>(control)) {
        QCOMPARE(button->text(), caption);
        // With neither flag set, no button answers Enter on behalf of the others; only the one
        // with the focus does.
        QVERIFY(!button->isDefault());
        QVERIFY(!button->autoDefault());
        QVERIFY(button->toolTip().isEmpty());
        QCOMPARE(button->cursor().shape(), Qt::ArrowCursor);
        // The face as the button draws it, clear of its border and away from its caption.
        const QRect inside = button->rect().adjusted(3, 3, -3, -3);
        // grab() draws the button without showing it. Of the 73 by 33 pixels, 67 by 27 remain
        // inside the border, and the caption's strokes cover fewer of them than the face does, so
        // the commonest colour is the face.
        QCOMPARE(dominantColour(button->grab().toImage(), inside), colour);
        // Disabling the button directly, without the controller, tests the painting alone; the
        // second grab draws it anew in its new state.
        button->setEnabled(false);
        QCOMPARE(dominantColour(button->grab().toImage(), inside), disabledColour);
    } else {
        auto* label = qobject_cast<QLabel*>(control);
        QVERIFY(label != nullptr);
        QCOMPARE(label->text(), caption);
        // The colour is read from the palette because Label2 has no text yet, so its picture would
        // hold no red pixel to find.
        QCOMPARE(label->palette().color(QPalette::WindowText), colour);
        QVERIFY(label->alignment() & Qt::AlignHCenter);
        // Without a fill of its own, the label lets the form's background show through round its
        // text.
        QVERIFY(!label->autoFillBackground());
        QCOMPARE(label->focusPolicy(), Qt::NoFocus);
    }
}

void MainWindowTest::frame() {
    Sandbox box;
    Panel panel(box);
    MainWindow& window = panel.window;
    QCOMPARE(window.objectName(), QStringLiteral("Norvu"));
    QCOMPARE(window.windowTitle(), prefix);
    // 4020 by 2865 twips come to 268 by 191 pixels. Equal minimum and maximum sizes below keep the
    // user from resizing the window.
    const QSize client(pixels(4020), pixels(2865));
    QCOMPARE(window.size(), client);
    QCOMPARE(window.minimumSize(), client);
    QCOMPARE(window.maximumSize(), client);
    QCOMPARE(window.palette().color(QPalette::Window), QColor(209, 224, 228));
    QVERIFY(window.autoFillBackground());
    const Qt::WindowFlags flags = window.windowFlags();
    QVERIFY(flags & Qt::WindowTitleHint);
    QVERIFY(flags & Qt::WindowSystemMenuHint);
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    // This flag turns off the platform's default title bar hints, so only those named explicitly
    // apply and the minimise and maximise buttons stay away.
    QVERIFY(flags & Qt::CustomizeWindowHint);
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    // An icon of exactly this size must be there; otherwise the pixmap taken next could come from
    // another size, and the two pixel positions would mean nothing.
    QVERIFY(window.windowIcon().availableSizes().contains(QSize(16, 16)));
    const QImage icon = window.windowIcon().pixmap(16, 16).toImage();
    // One pixel outside the drawing must be fully transparent, and one inside must match in colour
    // and also be opaque, since comparing QColor values includes alpha.
    QCOMPARE(icon.pixelColor(0, 0).alpha(), 0);
    QCOMPARE(icon.pixelColor(2, 8), QColor(0, 102, 0));

    // The place on screen can be judged only once the window is shown, because the frame that the
    // window system adds counts in frameGeometry().
    QVERIFY(panel.showLoaded());
    const QRect screen = window.screen()->availableGeometry();
    // One pixel of slack allows for whole-number rounding: a frame of even width cannot sit
    // exactly in the middle of a screen of odd width.
    QVERIFY(qAbs(window.frameGeometry().center().x() - screen.center().x()) <= 1);
    QVERIFY(qAbs(window.frameGeometry().center().y() - screen.center().y()) <= 1);
}

void MainWindowTest::facesAndLabelsAsDrawn() {
    Sandbox box;
    Panel panel(box);
    panel.load();  // nothing installed: install enabled, reset and Apply disabled
    // Label2 is empty after loading, so it is given a text here; without one, the search for red
    // pixels at the end would find nothing.
    panel.window.setStatusText("Installation Directory Not Found.");
    const QImage image = panel.window.grab().toImage();
    QWidget* install = panel.control("install");
    QWidget* reset = panel.control("reset");
    QWidget* apply = panel.control("Apply");
    QWidget* exit = panel.control("Command2");

    // Both points lie clear of the controls. The leftmost control starts at x = 10, and the status
    // label, the lowest one, ends at x = 258 and y = 176 in a client area of 268 by 191.
    QCOMPARE(image.pixelColor(3, 40), background);
    QCOMPARE(image.pixelColor(264, 187), background);
    QCOMPARE(dominantColour(image, face_area(install)), face);
    QCOMPARE(dominantColour(image, face_area(exit)), face);
    QCOMPARE(dominantColour(image, face_area(reset)), background);
    QCOMPARE(dominantColour(image, face_area(apply)), background);
    // Captions in the style's button text colours, dimmed when disabled.
    const QPalette palette = install->palette();
    // The match must be exact, but one pixel is enough: smoothed glyph edges are blends of text
    // and face, while a fully covered pixel has the pure text colour.
    QVERIFY(holdsColour(image, face_area(install),
                        palette.color(QPalette::Active, QPalette::ButtonText)));
    QVERIFY(holdsColour(image, face_area(reset),
                        palette.color(QPalette::Disabled, QPalette::ButtonText)));
    // Finding the dimmed colour is not enough by itself; the absence of the normal text colour
    // shows that the caption was not drawn in both.
    QVERIFY(!holdsColour(image, face_area(reset),
                         palette.color(QPalette::Active, QPalette::ButtonText)));
    // A border around each face.
    QVERIFY(image.pixelColor(reset->geometry().bottomRight()) != background);
    QVERIFY(image.pixelColor(install->geometry().topLeft()) != face);

    // Labels: transparent, red and blue text.
    const QRect label1 = panel.control("Label1")->geometry();
    const QRect label2 = panel.control("Label2")->geometry();
    // A corner of each label, away from the centred text, must show the form's colour. A label
    // that filled its own rectangle with another colour would fail here.
    QCOMPARE(image.pixelColor(label1.topLeft()), background);
    QCOMPARE(image.pixelColor(label2.bottomLeft()), background);
    QCOMPARE(dominantColour(image, label1), background);
    QVERIFY(holdsColour(image, label1, QColor(0, 0, 255)));
    QVERIFY(holdsColour(image, label2, QColor(255, 0, 0)));
}

void MainWindowTest::keyboardFocusLeavesTheFaceColour() {
    Sandbox box;
    Panel panel(box);
    panel.load();  // nothing installed: Exit has the focus, Install comes next
    panel.window.show();
    panel.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&panel.window));
    QWidget* install = panel.control("install");
    // In the tab order uninstall comes between Exit and install, but it is hidden now, so a single
    // Tab reaches install.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), install);
    const QImage image = panel.window.grab().toImage();
    // The focus shows as a frame inside the border, and the face keeps its colour all round it.
    QCOMPARE(dominantColour(image, face_area(install)), face);
    // Six pixels in from the button's edge in all, which is just inside the focus frame. With
    // install at (40, 48), 73 by 33 pixels, the two points tested are (46, 64) and (76, 54).
    const QRect inside = face_area(install).adjusted(3, 3, -3, -3);
    QCOMPARE(image.pixelColor(inside.left(), inside.center().y()), face);
    QCOMPARE(image.pixelColor(inside.center().x(), inside.top()), face);
    // A strip one pixel high, 60 wide, where the top of the focus frame runs. A solid frame makes
    // another colour prevail in it; a dotted one may leave the face in the majority, so a black
    // pixel is accepted too.
    const QRect frameLine(install->geometry().topLeft() + QPoint(4, 4), QSize(60, 1));
    QVERIFY2(dominantColour(image, frameLine) != face || holdsColour(image, frameLine, Qt::black),
             "no focus frame drawn");
}

void MainWindowTest::statusLineFitsOnOneLine() {
    Sandbox box;  // no bundle directory beside the panel
    Panel panel(box);
    panel.load();
    // The message comes from a real click that finds nothing to install from, so this covers the
    // way from the controller to the label as well as the fit.
    QTest::mouseClick(panel.control("install"), Qt::LeftButton);
    auto* label = panel.control<QLabel>("Label2");
    const QString text = QStringLiteral("Installation Directory Not Found.");
    QCOMPARE(label->text(), text);
    const QFontMetrics metrics(label->font());
    // The text is measured in the label's own font against the room inside its margins. If it were
    // wider, it would be cut off or need a second line.
    QVERIFY2(metrics.horizontalAdvance(text) <= label->contentsRect().width(),
             qPrintable(QStringLiteral("%1 px of text in %2 px")
                            .arg(metrics.horizontalAdvance(text))
                            .arg(label->contentsRect().width())));
    QVERIFY(metrics.height() <= label->height());

    // Drawn on one line, centred: the red pixels lie within one line's height and balance.
    const QImage image = panel.window.grab(label->geometry()).toImage();
    // The bounds start inverted, so the first red pixel sets all four. If no pixel is red, right
    // stays at -1, and the check after the loop catches that before the bounds are used.
    int left = image.width();
    int right = -1;
    int top = image.height();
    int bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The limits also take in edge pixels that are about half covered. Red mixed evenly
            // with the background gives roughly (232, 112, 114), which passes, while the
            // background itself fails with a green of 224.
            if (c.red() > 200 && c.green() < 120 && c.blue() < 120) {
                left = qMin(left, x);
                right = qMax(right, x);
                top = qMin(top, y);
                bottom = qMax(bottom, y);
            }
        }
    }
    QVERIFY(right >= 0);
    QVERIFY(bottom - top < metrics.height());
    // The left margin is compared with the right one. In a picture 249 wide with red from 9 to
    // 239, both are 9, as 249 - 1 - 239 = 9. Three pixels of slack allow for rounding and the
    // shapes of the outer letters.
    QVERIFY(qAbs(left - (image.width() - 1 - right)) <= 3);
}

// What the version file's bytes and attributes make of the title is the version-file table's and
// the bad-input battery's; here is what the window adds: the title reaches the window system as
// the title step made it, from the working directory the panel runs in.
void MainWindowTest::title_data() {
    QTest::addColumn<Version>("version");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no file") << Version::None << QByteArray() << prefix;
    // The line break at the end must not count as starting another, empty line, or the title would
    // be the bare prefix.
    QTest::newRow("last line") << Version::File << QByteArray("first\r\nRelease 2.7.1\r\n")
                               << prefix + u"Release 2.7.1"_s;
    // The byte 0x80 is the telling one: it is the euro sign in Windows-1252 but a control
    // character in Latin-1, and 0xE9 is the same letter in both.
    QTest::newRow("Windows-1252") << Version::File << QByteArray("Caf\xe9 \x80")
                                  << prefix + QString::fromUtf8("Caf\u00e9 \u20ac");
    // Qt takes [*] in a window title as the place for its mark of unsaved changes and drops it
    // while nothing is modified, so the text survives only if it is escaped on the way.
    QTest::newRow("Qt's modified mark shown as written")
        << Version::File << QByteArray("build [*] 7") << prefix + u"build [*] 7"_s;
    // A hidden file counts as missing, so its content must not reach the title.
    QTest::newRow("hidden file") << Version::Hidden << QByteArray("hidden") << prefix;
    QTest::newRow("beside the executable only")
        << Version::BesideExecutable << QByteArray("beside") << prefix;
    // The file is created with other capitals than the path the panel asks for. On a file system
    // that tells case apart, it is found only by a lookup that ignores case, as on Windows.
    QTest::newRow("name in another case")
        << Version::OtherCase << QByteArray("cased") << prefix + u"cased"_s;
}

void MainWindowTest::title() {
    QFETCH(Version, version);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    Sandbox box;
    const auto file = norvu::layout::versionFile;
    const std::string_view content(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    std::string besideExecutable;
    // One case writes beside the test program, where the sandbox's own removal does not reach. A
    // failed QVERIFY returns from the test at once, so the removal sits in a guard that runs on
    // each way out; in the other cases the path stays empty and nothing is removed.
    auto cleanUp = qScopeGuard([&] {
        if (!besideExecutable.empty()) {
            norvu::testing::removeAll(besideExecutable);
        }
    });
    switch (version) {
        case Version::None:
            break;
        case Version::File:
            box.makeFile(file, content);
            break;
        case Version::Hidden:
            box.makeFile(file, content);
            box.setAttributes(file, {.hidden = true});
            break;
        case Version::BesideExecutable: {
            const std::string exeDir = QCoreApplication::applicationDirPath().toStdString();
            besideExecutable = norvu::testing::join(exeDir, "norvu");
            QVERIFY(norvu::testing::kind(besideExecutable) == norvu::testing::Kind::Missing);
            QVERIFY(norvu::testing::makeFile(norvu::testing::join(exeDir, file), content));
            // If the two directories were the same, the panel would rightly find the file through
            // its working directory, and the row would prove nothing.
            QVERIFY(std::filesystem::path(exeDir) != std::filesystem::current_path());
            break;
        }
        case Version::OtherCase:
            box.makeFile("NORVU\\System32\\Norvu.DLL", content);
            break;
    }

    Panel panel(box);
    panel.load();
    // Asking for the id creates the native window without showing it; until then windowHandle() is
    // null.
    panel.window.winId();  // the title as the window system is given it
    // The title is read from the QWindow because the widget's windowTitle() gives back the string
    // as it was set, with the placeholder or its escape still in it.
    QCOMPARE(panel.window.windowHandle()->title(), expected);
}

void MainWindowTest::tabOrderAndFocus_data() {
    QTest::addColumn<bool>("installed");
    QTest::addColumn<QStringList>("cycle");
    // The cycle begins with the button focused at the start and ends with it again, which proves
    // that Tab wraps round. Hidden and disabled buttons are passed over, so only Exit and install
    // take part here.
    QTest::newRow("nothing installed")
        << false << QStringList{u"Command2"_s, u"install"_s, u"Command2"_s};
    QTest::newRow("installed, stopped")
        << true << QStringList{u"Command2"_s, u"uninstall"_s, u"reset"_s, u"Command2"_s};
}

void MainWindowTest::tabOrderAndFocus() {
    QFETCH(bool, installed);
    QFETCH(QStringList, cycle);
    Sandbox box;
    if (installed) {
        // This one directory on drive C: is enough for the panel to count as installed, with the
        // proxy stopped.
        box.makeDir("C:\\norvu\\etc");
    }
    Panel panel(box);
    MainWindow& window = panel.window;

    QStringList chain;
    // The focus chain is a ring through the window itself, so the walk ends on coming back to it.
    // It includes hidden and disabled widgets, unlike the Tab key, and the policy test leaves out
    // the labels.
    for (QWidget* w = window.nextInFocusChain(); w != &window; w = w->nextInFocusChain()) {
        if (w->focusPolicy() & Qt::TabFocus) {
            chain << w->objectName();
        }
    }
    QCOMPARE(chain,
             (QStringList{u"Apply"_s, u"Command2"_s, u"uninstall"_s, u"install"_s, u"reset"_s}));

    panel.load();
    window.show();
    window.activateWindow();
    // Without an active window there is no focus widget, and the key presses below would have no
    // target.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QStringList visited;
    for (qsizetype i = 0; i < cycle.size(); ++i) {
        QWidget* focused = QApplication::focusWidget();
        QVERIFY(focused != nullptr);
        // The name is noted before Tab is pressed, so the first entry is the initial focus and the
        // effect of the last key press is not looked at.
        visited << focused->objectName();
        QTest::keyClick(focused, Qt::Key_Tab);
    }
    QCOMPARE(visited, cycle);
}

void MainWindowTest::escapeClicksNothingEnterClicksTheFocusedButton() {
    Sandbox box;
    // This is the directory beside the panel that install needs. Without it, the click would only
    // put a message in the status label, and no norvu.bat would appear.
    box.makeDir("norvu\\sbin");
    Panel panel(box);
    panel.load();
    panel.window.show();
    panel.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&panel.window));
    // QSignalSpy is a QObject and can be neither copied nor moved, so the vector holds pointers to
    // the spies.
    std::vector<std::unique_ptr<QSignalSpy>> clicks;
    for (const char* name : buttonNames) {
        clicks.push_back(
            std::make_unique<QSignalSpy>(panel.control<QPushButton>(name), &QPushButton::clicked));
    }
    // Exit has the focus when Escape is pressed, so a key that clicked either the focused button
    // or the one that ends the program would show up in the counts.
    QCOMPARE(QApplication::focusWidget(), panel.control("Command2"));

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    for (const auto& spy : clicks) {
        QCOMPARE(spy->count(), 0);
    }
    QCOMPARE(panel.programEnd.ends, 0);

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);  // to install
    // Return has to work although no button is a default or auto-default one, and it must reach
    // only the focused button.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(clicks[0]->count(), 1);
    QVERIFY(panel.probe.fileExists("norvu.bat"));
    for (std::size_t i = 1; i < clicks.size(); ++i) {
        QCOMPARE(clicks[i]->count(), 0);
    }
}

void MainWindowTest::pointerMovesRefreshOverExitOnly() {
    Sandbox box;
    Panel panel(box);
    panel.load();  // nothing installed: install shown, uninstall hidden
    MainWindow& window = panel.window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QWidget* install = panel.control("install");
    QWidget* uninstall = panel.control("uninstall");
    // The moves go to the native window, so Qt itself finds the widget under the pointer as it
    // would for a real mouse. The positions are in the window's coordinates, as are the controls'
    // geometries.
    QWindow* handle = window.windowHandle();

    // The proxy has run since load: a refresh would swap Install for Uninstall.
    const auto accessLog = norvu::layout::accessLog;
    box.makeFile(accessLog);
    for (const char* name : {"install", "reset", "Apply", "Label1", "Label2"}) {
        const QRect area = panel.control(name)->geometry();
        QTest::mouseMove(handle, area.center());
        // A second move within the same control covers movement over it as well as entry into it.
        QTest::mouseMove(handle, area.center() + QPoint(2, 1));
    }
    QTest::mouseMove(handle, QPoint(3, 40));
    // This point lies below the status label, which ends at y = 176, so it is bare form, like the
    // one before it at the left edge.
    QTest::mouseMove(handle, QPoint(250, 180));
    QVERIFY(install->isVisible());
    QVERIFY(!uninstall->isVisible());

    const QRect exit = panel.control("Command2")->geometry();
    QTest::mouseMove(handle, exit.center());
    // The file was there during the earlier moves too, so the swap now can come only from the move
    // over Exit.
    QVERIFY(!install->isVisible());
    QVERIFY(uninstall->isVisible());
    QVERIFY(uninstall->isEnabled());

    // Every move over Exit probes afresh.
    box.remove(accessLog);
    // The pointer has not left Exit since the last move, so the change back shows that moving
    // refreshes, not just entering.
    QTest::mouseMove(handle, exit.center() + QPoint(3, 2));
    QVERIFY(install->isVisible());
    QVERIFY(!uninstall->isVisible());
}

void MainWindowTest::accessibleNamesFollowCaptions() {
    Sandbox box;
    box.makeDir("C:\\norvu\\etc");  // installed, proxy stopped
    Panel panel(box);
    panel.load();
    panel.window.setStatusText("Installation Directory Not Found.");
    // The fallback text turns a missing accessibility interface into a readable mismatch instead
    // of a null dereference.
    auto name = [&](const char* control) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(panel.control(control));
        return face != nullptr ? face->text(QAccessible::Name) : QStringLiteral("<none>");
    };
    QCOMPARE(name("install"), QStringLiteral("Install"));
    QCOMPARE(name("uninstall"), QStringLiteral("Uninstall"));
    // Loading has changed this button's caption from Reset to Start, and a screen reader must be
    // told the new one.
    QCOMPARE(name("reset"), QStringLiteral("Start"));
    QCOMPARE(name("Apply"), QStringLiteral("Apply"));
    QCOMPARE(name("Command2"), QStringLiteral("Exit"));
    QCOMPARE(name("Label1"), QStringLiteral("Norvu Installation Utility"));
    QCOMPARE(name("Label2"), QStringLiteral("Installation Directory Not Found."));
    // The interface can fall back on the button's text when no name is set, so the property is
    // checked by itself as well.
    QCOMPARE(panel.control("reset")->accessibleName(), QStringLiteral("Start"));
    QCOMPARE(QAccessible::queryAccessibleInterface(panel.control("reset"))->role(),
             QAccessible::Button);
}

void MainWindowTest::exitEndsAtOnceWithoutUnload() {
    Sandbox box;
    box.makeDir("norvu\\sbin");
    Panel panel(box);
    QVERIFY(panel.showLoaded());
    // Install leaves a script waiting to be run, which gives Exit something to clean up.
    // fileExists() sees it although it is hidden, while plainTest() does not.
    QTest::mouseClick(panel.control("install"), Qt::LeftButton);
    QVERIFY(panel.probe.fileExists("norvu.bat"));
    QVERIFY(!panel.probe.plainTest("norvu.bat"));  // pending and hidden

    int closeEvents = 0;
    struct CloseCounter : QObject {
        explicit CloseCounter(int& n) : count(n) {}
        // The filter only counts and returns false, so a close event would still take its normal
        // course. The counter is declared after the panel and so is destroyed first; Qt then drops
        // it from the window's filters.
        bool eventFilter(QObject*, QEvent* event) override {
            count += event->type() == QEvent::Close ? 1 : 0;
            return false;
        }
        int& count;
    } counter(closeEvents);
    panel.window.installEventFilter(&counter);

    QTest::mouseClick(panel.control("Command2"), Qt::LeftButton);
    QCOMPARE(panel.programEnd.ends, 1);
    QVERIFY(!panel.probe.fileExists("norvu.bat"));
    QCOMPARE(closeEvents, 0);
}

void MainWindowTest::closingUnloadsThenTerminates() {
    Sandbox box;
    Panel panel(box);
    QVERIFY(norvu::testing::leavePendingScript(box));

    // Both flags start at the value that fails, so the test also fails if the end is not reached
    // and the callback does not run.
    bool scriptAtEnd = true;
    bool shownAtEnd = true;
    // The state is taken at the moment the program ends, because looking after the session could
    // not tell whether the script and the window went before the end or after it.
    panel.programEnd.onEnd = [&] {
        scriptAtEnd = panel.probe.fileExists("norvu.bat");
        shownAtEnd = panel.window.isVisible();
    };
    bool closed = false;
    // The close is queued before the session starts and runs only once an event loop is turning,
    // so the window is closed from inside the session.
    QTimer::singleShot(0, &panel.window, [&] { closed = panel.window.close(); });
    norvu::runWindowSession(panel.window, panel.controller, panel.probe, panel.reader,
                            [] { return QApplication::exec(); });
    QVERIFY(closed);
    QCOMPARE(panel.programEnd.ends, 1);
    QVERIFY(!scriptAtEnd);
    QVERIFY(!shownAtEnd);
}

void MainWindowTest::confirmAsksYesOrNoWithNoAsDefault_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("confirmed");
    QTest::newRow("Yes") << int(QMessageBox::Yes) << true;
    QTest::newRow("No") << int(QMessageBox::No) << false;
    // -1 and -2 are codes of this test for the two keys, chosen to differ from the button values
    // that the other rows pass.
    QTest::newRow("Escape") << -1 << false;
    QTest::newRow("Enter takes the default") << -2 << false;
}

void MainWindowTest::confirmAsksYesOrNoWithNoAsDefault() {
    QFETCH(int, answer);
    QFETCH(bool, confirmed);
    Sandbox box;
    Panel panel(box);
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons;
    // The icon and the default button start at values other than the expected ones, so the
    // comparisons fail if the box is not seen.
    QMessageBox::Icon icon = QMessageBox::Warning;
    // Read while the box is up: its buttons go with it.
    QMessageBox::StandardButton defaultButton = QMessageBox::Yes;
    // The handler must be set before confirm() is called, as that call returns only when the box
    // has been answered.
    norvu::testing::whenMessageBoxShows([&](QMessageBox* shown) {
        title = shown->windowTitle();
        text = shown->text();
        buttons = shown->standardButtons();
        icon = shown->icon();
        defaultButton = shown->standardButton(shown->defaultButton());
        if (answer == -1) {
            QTest::keyClick(shown, Qt::Key_Escape);
        } else if (answer == -2) {
            QTest::keyClick(shown, Qt::Key_Return);
        } else {
            shown->button(static_cast<QMessageBox::StandardButton>(answer))->click();
        }
    });
    const bool result = panel.window.confirm(
        norvu::Question::ClearLog, "Do You Want to Clear Log ?", "Confirm Log Clear/Reset");
    QCOMPARE(result, confirmed);
    QCOMPARE(title, QStringLiteral("Confirm Log Clear/Reset"));
    QCOMPARE(text, QStringLiteral("Do You Want to Clear Log ?"));
    QCOMPARE(buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(icon, QMessageBox::NoIcon);
    QCOMPARE(defaultButton, QMessageBox::No);
}

void MainWindowTest::informShowsPlainTextWithOk() {
    Sandbox box;
    Panel panel(box);
    QString title;
    QString text;
    Qt::TextFormat format = Qt::RichText;
    QMessageBox::StandardButtons buttons;
    QMessageBox::Icon icon = QMessageBox::Warning;
    norvu::testing::whenMessageBoxShows([&](QMessageBox* shown) {
        title = shown->windowTitle();
        text = shown->text();
        format = shown->textFormat();
        buttons = shown->standardButtons();
        icon = shown->icon();
        shown->button(QMessageBox::Ok)->click();
    });
    // The tags are there on purpose: a message box left to guess the format could take them for
    // markup and show bold text, so they have to come through as written.
    panel.window.inform("Could not start norvu.bat.\n<b>wine</b> not found", "Norvu Utility");
    QCOMPARE(title, QStringLiteral("Norvu Utility"));
    QCOMPARE(text, QStringLiteral("Could not start norvu.bat.\n<b>wine</b> not found"));
    QCOMPARE(format, Qt::PlainText);
    QCOMPARE(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(icon, QMessageBox::NoIcon);
}

// Reset, Apply, and a double click on Yes in "Do You Want to Clear Log ?": the link question comes
// up at once, and the second click lands on its Yes at the first chance. That click answers
// nothing; the question waits for an answer of its own.
void MainWindowTest::doubleClickOnYesLeavesTheNextQuestionOpen() {
    Sandbox box;
    box.makeDir("C:\\norvu\\etc");
    box.makeFile("C:\\norvu\\var\\logs\\norvu.pid", "42");
    Panel panel(box);
    panel.links.link = "C:\\norvu\\var\\logs\\linkdir";
    QVERIFY(panel.showLoaded());
    auto* apply = panel.control<QPushButton>("Apply");
    // Choosing Reset changes no file yet; it enables Apply, whose click further down brings up the
    // questions.
    panel.control<QPushButton>("reset")->click();
    QVERIFY(apply->isEnabled());

    const auto clickOn = [](QAbstractButton* button) {
        QTest::mouseClick(button, Qt::LeftButton, Qt::KeyboardModifiers(), button->rect().center());
    };
    QString second;              // the question the second click landed on
    bool secondHeldOut = false;  // still up once its buttons took input again
    norvu::testing::whenMessageBoxShows([&](QMessageBox* first) {
        // The timer has to outlive this handler, so it is made on the heap, captured by pointer
        // value, and deletes itself once the second question has been found.
        auto* follow = new QTimer;
        QObject::connect(follow, &QTimer::timeout, follow, [&, follow] {
            auto* up = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // The first box may still be the active one when the timer fires, so the second is
            // known by its text, and the timer simply tries again until it appears.
            if (up == nullptr || !up->text().contains(u" is a link."_s)) {
                return;
            }
            // The timer is stopped before the click, so events handled during it cannot start this
            // step a second time.
            follow->stop();
            follow->deleteLater();
            second = up->text();
            clickOn(up->button(QMessageBox::Yes));
            norvu::testing::whenMessageBoxShows([&](QMessageBox* still) {
                secondHeldOut = still->text() == second;
                still->button(QMessageBox::No)->click();
            });
        });
        // The timer must be running before Yes is clicked, because the second question follows
        // from that click and is to be hit at the first turn of the event loop.
        follow->start(0);
        clickOn(first->button(QMessageBox::Yes));
    });
    // This returns only when both questions are answered, so the variables captured by reference
    // outlive their use in the handlers.
    apply->click();
    QCOMPARE(second,
             u"C:\\norvu\\var\\logs\\linkdir is a link.\nnorvu.bat may delete or overwrite "
             u"what it points to.\nRun it anyway?"_s);
    QVERIFY(secondHeldOut);
    // The only answer that counted was No, so nothing may have been started. Had the early click
    // been taken as Yes, the launcher would have recorded a run.
    QVERIFY(panel.launcher.launched.empty());
    QVERIFY(!apply->isEnabled());
}

namespace {

// Holds a message box back as it is about to be shown, for as long as its buttons' idle (or until
// they take input, when that moment was counted from before): a loaded machine may take that long
// to bring a box up. Then, as soon as the box is shown, clicks OK once.
class SlowBoxShow : public QObject {
public:
    // Installed on the application, this sees the events of all its objects, so anything but a
    // message box is passed on at once. Show is used to delay the box and ShowToParent, which
    // follows it, to act once the box is up.
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* box = qobject_cast<QMessageBox*>(watched);
        if (box == nullptr) {
            return false;
        }
        if (event->type() == QEvent::Show && !held) {
            // The flag is set before the wait because the wait handles events itself and could
            // lead back here.
            held = true;
            // The wait ends early if a button is enabled and otherwise lasts twice the idle time,
            // about a second for an idle of half a second. An idle counted from before the show
            // would run out within it and give true.
            heldUntilEnabled = QTest::qWaitFor([box] { return enabled(box); },
                                               2 * Form::boxButtonsIdleMilliseconds);
            // The clock starts after the delay, so it measures time since the box was let through,
            // not since it was created.
            shownAt.start();
        } else if (event->type() == QEvent::ShowToParent && held && !clicked) {
            clicked = true;
            enabledWhenShown = enabled(box);
            // The click waits for the next turn of the event loop, when showing has finished. With
            // the box as context, it is dropped if the box is gone by then.
            QTimer::singleShot(0, box, [this, box] {
                clickedWithinIdle = shownAt.elapsed() < Form::boxButtonsIdleMilliseconds;
                QAbstractButton* ok = box->button(QMessageBox::Ok);
                QTest::mouseClick(ok, Qt::LeftButton, Qt::KeyboardModifiers(), ok->rect().center());
                // A click that is taken closes the box, so a box still visible means the click was
                // ignored.
                firstClickTaken = !box->isVisible();
                if (!firstClickTaken) {
                    // The second click comes when the helper finds the box ready for input. It
                    // also closes the box, without which inform() would not return.
                    norvu::testing::whenMessageBoxShows([this](QMessageBox* shown) {
                        QAbstractButton* again = shown->button(QMessageBox::Ok);
                        QTest::mouseClick(again, Qt::LeftButton, Qt::KeyboardModifiers(),
                                          again->rect().center());
                        secondClickTaken = !shown->isVisible();
                    });
                }
            });
        }
        return false;
    }

    static bool enabled(const QMessageBox* box) {
        return std::ranges::any_of(box->buttons(),
                                   [](const QAbstractButton* b) { return b->isEnabled(); });
    }

    bool held = false;
    bool heldUntilEnabled = false;  // the buttons took input before the box was shown
    bool clicked = false;
    // This flag and firstClickTaken start at the failing value, so a step that did not run cannot
    // pass for a good result.
    bool enabledWhenShown = true;
    bool clickedWithinIdle = false;
    bool firstClickTaken = true;
    bool secondClickTaken = false;
    QElapsedTimer shownAt;
};

}  // namespace

// The box's half second of no input counts from when it is shown, not from before: a click just
// after it has come up is ignored however long it took to come, and one after the idle is taken.
void MainWindowTest::boxTakesNoClickUntilAMomentAfterItIsShown() {
    Sandbox box;
    Panel panel(box);
    QVERIFY(panel.showLoaded());
    SlowBoxShow slow;
    // The filter goes on the application because the box does not exist until inform() creates it.
    qApp->installEventFilter(&slow);
    panel.window.inform("File does not exist.", "Norvu Utility");
    qApp->removeEventFilter(&slow);
    QVERIFY(slow.clicked);
    QVERIFY2(!slow.heldUntilEnabled, "the box took input before it was shown");
    QVERIFY2(!slow.enabledWhenShown, "the box took input as soon as it was shown");
    // On a slow machine the first click may fall after the idle, when the box is right to take it.
    // The result then says nothing either way, so the test is skipped rather than failed.
    if (!slow.clickedWithinIdle) {
        QSKIP("the first click came only after the idle: the machine is too busy to tell");
    }
    QVERIFY2(!slow.firstClickTaken, "a click just after the box was shown answered it");
    QVERIFY(slow.secondClickTaken);
}

namespace {

// Clicks Yes of the first box shown at about 400 ms after it is shown, and again at about 600 ms.
// Both moments are counted from the box's show event, where the guard starts its idle, and on
// the same clock: timers of this thread's event loop, started as that event arrives (this filter,
// the application's, sees it before the box's own filters, where the guard's timer is started).
// The loop fires its due timers in the order they fall due, so however late a loaded machine runs
// them, the click at 400 ms comes before the guard's timer at 500 ms releases the buttons, and
// the click at 600 ms after it has. QTest's clicks are handled as they are sent.
class IdleClicks : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* box = qobject_cast<QMessageBox*>(watched);
        if (box == nullptr || event->type() != QEvent::Show || shown.isValid()) {
            return false;
        }
        shown.start();
        // The half second of the guard, as an operator is promised it: not the form's constant,
        // so that a change to it fails here.
        QTimer::singleShot(400, Qt::PreciseTimer, box, [this, box] {
            earlyAt = shown.elapsed();
            earlyYesEnabled = box->button(QMessageBox::Yes)->isEnabled();
            clickYes(box);
            upAfterEarly = box->isVisible();
        });
        QTimer::singleShot(600, Qt::PreciseTimer, box, [this, box] {
            lateAt = shown.elapsed();
            lateYesEnabled = box->button(QMessageBox::Yes)->isEnabled();
            clickYes(box);
            upAfterLate = box->isVisible();
            if (upAfterLate) {
                box->done(QMessageBox::No);  // so that the test ends
            }
        });
        return false;
    }

    static void clickYes(QMessageBox* box) {
        QAbstractButton* yes = box->button(QMessageBox::Yes);
        QTest::mouseClick(yes, Qt::LeftButton, Qt::KeyboardModifiers(), yes->rect().center());
    }

    QElapsedTimer shown;
    qint64 earlyAt = -1;  // milliseconds after the box was shown, as the clicks came
    qint64 lateAt = -1;
    bool earlyYesEnabled = true;
    bool upAfterEarly = false;
    bool lateYesEnabled = false;
    bool upAfterLate = true;
};

}  // namespace

// The guard's half second, pinned both ways: a click on Yes at about 400 ms after the box is
// shown answers nothing, and one at about 600 ms answers it.
void MainWindowTest::boxIgnoresAClickAt400MsAndTakesOneAt600Ms() {
    Sandbox box;
    Panel panel(box);
    QVERIFY(panel.showLoaded());
    IdleClicks clicks;
    qApp->installEventFilter(&clicks);
    const bool yes = panel.window.confirm(norvu::Question::ClearLog, "Do You Want to Clear Log ?",
                                          "Confirm Log Clear/Reset");
    qApp->removeEventFilter(&clicks);
    QVERIFY2(clicks.earlyAt >= 0, "the box was not shown");
    const QByteArray early = QByteArray::number(clicks.earlyAt) + " ms";
    QVERIFY2(!clicks.earlyYesEnabled, early.constData());
    QVERIFY2(clicks.upAfterEarly, ("the click at " + early + " answered the box").constData());
    const QByteArray late = QByteArray::number(clicks.lateAt) + " ms";
    QVERIFY2(clicks.lateYesEnabled, late.constData());
    QVERIFY2(!clicks.upAfterLate, ("the click at " + late + " was not taken").constData());
    QVERIFY(yes);
}

// This supplies main() with a QApplication and runs the slots. The test class is declared in a
// source file, so the moc output for its Q_OBJECT has to be included after it.
QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
