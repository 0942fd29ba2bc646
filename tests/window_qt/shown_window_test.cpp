// The Norvu window shown on a real X server (Xvfb, no window manager): where it lands, what the
// screen shows, real pointer moves, and the close box's message.
#include <xcb/xcb.h>

#include <QApplication>
#include <QCursor>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "panel/layout.h"
#include "tests/window_qt/window_fixture.h"
#include "window/core/window_session.h"

using namespace Qt::StringLiterals;
using norvu::MainWindow;
using norvu::testing::dominantColour;
using norvu::testing::Panel;
using Sandbox = norvu::testing::WindowSandbox;

namespace {

// Compared for exact equality with pixels read back from the screen, so even one step of
// difference in a channel fails a check.
const QColor background(209, 224, 228);
const QColor face(183, 204, 215);

// A connection of our own to the X server, to see and do what any other X client could.
class X11 {
public:
    // A null display name makes xcb take the display from DISPLAY. xcb_connect returns an object
    // even on failure, which is why ok() asks for the error state instead of testing the pointer.
    X11() : connection_(xcb_connect(nullptr, nullptr)) {}
    ~X11() { xcb_disconnect(connection_); }
    X11(const X11&) = delete;
    X11& operator=(const X11&) = delete;

    [[nodiscard]] bool ok() const { return xcb_connection_has_error(connection_) == 0; }

    // Where the X server has put the window's top-left corner, on the root window.
    QPoint positionOf(xcb_window_t window) {
        // Translates the window's own (0, 0) to root coordinates, so a window inside a window
        // manager's frame still gives the corner of its client area. Without a reply the result is
        // (-1, -1).
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        auto* reply = xcb_translate_coordinates_reply(
            connection_, xcb_translate_coordinates(connection_, window, screen->root, 0, 0),
            nullptr);
        const QPoint at = reply != nullptr ? QPoint(reply->dst_x, reply->dst_y) : QPoint(-1, -1);
        std::free(reply);
        return at;
    }

    // What a close box does: WM_PROTOCOLS / WM_DELETE_WINDOW sent to the window.
    void askToClose(xcb_window_t window) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        // Format 32 has the receiver read the data as 32-bit items: the protocol's atom first,
        // then the timestamp.
        event.format = 32;
        event.window = window;
        event.type = atom("WM_PROTOCOLS");
        event.data.data32[0] = atom("WM_DELETE_WINDOW");
        event.data.data32[1] = XCB_CURRENT_TIME;
        // With an empty event mask the X server delivers the event to the client that created the
        // window, here Qt's own connection.
        xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&event));
        // No reply is awaited here, so without the flush the message could stay in this
        // connection's output buffer.
        xcb_flush(connection_);
    }

private:
    xcb_atom_t atom(const char* name) {
        auto* reply = xcb_intern_atom_reply(
            connection_,
            xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
            nullptr);
        xcb_atom_t value = XCB_ATOM_NONE;
        if (reply != nullptr) {
            value = reply->atom;
        }
        std::free(reply);
        return value;
    }

    xcb_connection_t* connection_;
};

// Moves the real pointer and waits until Qt has seen it arrive over `target`.
bool movePointer(QWidget* target, QPoint local) {
    QCursor::setPos(target->mapToGlobal(local));
    // The wait runs the event loop and ends as soon as `target` counts as under the mouse. A move
    // within a widget that already holds the pointer therefore returns at once.
    return QTest::qWaitFor([&] { return target->underMouse(); }, 5000);
}

}  // namespace

// Qt Test runs initTestCase() first and skips the other tests if it fails, so they can rely on the
// xcb platform and a reachable X server.
class ShownWindowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void shownCentredWithItsFacesAfterLoad();
    void realPointerMovesRefreshOverExitOnly();
    void closeBoxUnloadsThenTerminates();
    void frameCentredUnderAWindowManager();
};

void ShownWindowTest::initTestCase() {
    // The tests cast winId() to an X window id, which holds only on the xcb platform.
    QCOMPARE(QGuiApplication::platformName(), u"xcb"_s);
    QVERIFY(X11().ok());
}

void ShownWindowTest::shownCentredWithItsFacesAfterLoad() {
    // Must come before the panel: it changes the current directory, which Panel's constructor
    // reads for its file access.
    Sandbox box;  // nothing installed
    Panel panel(box);
    MainWindow& window = panel.window;
    QVERIFY(panel.showLoaded());

    X11 x11;
    const QRect screen = window.screen()->geometry();
    const QPoint corner = x11.positionOf(static_cast<xcb_window_t>(window.winId()));
    QCOMPARE(window.size(), QSize(268, 191));
    // Half of 268x191 is 134,95 in whole pixels. On a 1280x1024 screen at the origin, a corner at
    // 506,416 gives a middle of 640,511 against QRect's centre of 639,511; the one-pixel tolerance
    // absorbs such rounding.
    QVERIFY2(qAbs(corner.x() + 134 - screen.center().x()) <= 1 &&
                 qAbs(corner.y() + 95 - screen.center().y()) <= 1,
             qPrintable(u"window at %1,%2 on a %3x%4 screen"_s.arg(corner.x())
                            .arg(corner.y())
                            .arg(screen.width())
                            .arg(screen.height())));

    // What the screen shows where the X server has put the window.
    QImage shown;
    // An exposed window may not be painted yet, so the whole screen is grabbed again until a strip
    // of the window has its background colour. The last grab stays in `shown` for the checks
    // below.
    QVERIFY(QTest::qWaitFor(
        [&] {
            shown = window.screen()->grabWindow(0).toImage();
            return dominantColour(shown, QRect(corner + QPoint(3, 40), QSize(30, 4))) == background;
        },
        5000));
    // Insets the control by 3 pixels to leave out its edges, then shifts it by the window's
    // corner, as `shown` covers the whole screen.
    auto faceOf = [&](const char* name) {
        const QRect area = panel.control(name)->geometry().adjusted(3, 3, -3, -3);
        return dominantColour(shown, area.translated(corner));
    };
    QCOMPARE(faceOf("install"), face);
    QCOMPARE(faceOf("reset"), background);
    QCOMPARE(faceOf("Apply"), background);
    QCOMPARE(faceOf("Command2"), face);
    QVERIFY(!panel.control("uninstall")->isVisible());

    // focusWidget() is null while no window of the application is active, so activation has to
    // come before the focus check.
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QCOMPARE(QApplication::focusWidget(), panel.control("Command2"));
}

void ShownWindowTest::realPointerMovesRefreshOverExitOnly() {
    Sandbox box;
    Panel panel(box);
    QVERIFY(panel.showLoaded());
    QWidget* install = panel.control("install");
    QWidget* uninstall = panel.control("uninstall");
    QWidget* exit = panel.control("Command2");
    // Starts the pointer away from Exit, so that its later arrival there is a real entry.
    QVERIFY(movePointer(install, QPoint(10, 10)));

    const auto accessLog = norvu::layout::accessLog;
    // Created after the load, so the buttons can reflect it only once something refreshes the
    // window.
    box.makeFile(accessLog);
    for (const char* name : {"reset", "Label1", "Label2", "Apply", "install"}) {
        QWidget* control = panel.control(name);
        QVERIFY2(movePointer(control, control->rect().center()), name);
        // The first move enters the control, the second stays inside it; neither may cause a
        // refresh.
        QVERIFY2(movePointer(control, control->rect().center() + QPoint(3, 2)), name);
    }
    QVERIFY(install->isVisible());
    QVERIFY(!uninstall->isVisible());

    QVERIFY(movePointer(exit, QPoint(20, 10)));
    QTRY_VERIFY(!install->isVisible());
    QVERIFY(uninstall->isVisible());

    box.remove(accessLog);
    // The pointer is already over Exit, so movePointer() would have nothing to wait for; the
    // button's return is awaited instead. This also shows that a move within Exit refreshes, not
    // just entering it.
    QCursor::setPos(exit->mapToGlobal(QPoint(40, 20)));
    QTRY_VERIFY(install->isVisible());
    QVERIFY(!uninstall->isVisible());
}

void ShownWindowTest::closeBoxUnloadsThenTerminates() {
    Sandbox box;
    Panel panel(box);
    QVERIFY(norvu::testing::leavePendingScript(box));
    // Starts as true so that the test fails if the hook never runs. The hook looks for the script
    // at the moment the program is told to end, which proves the order: unload first, then
    // termination.
    bool scriptAtEnd = true;
    panel.programEnd.onEnd = [&] { scriptAtEnd = panel.probe.fileExists("norvu.bat"); };

    X11 x11;
    auto poll = std::make_unique<QTimer>();
    // Set up before the session starts, since that call blocks in the event loop. The message
    // waits for an exposed window, and stopping the timer keeps it to a single request.
    QObject::connect(poll.get(), &QTimer::timeout, &panel.window, [&] {
        if (panel.window.windowHandle() != nullptr && panel.window.windowHandle()->isExposed()) {
            poll->stop();
            x11.askToClose(static_cast<xcb_window_t>(panel.window.winId()));
        }
    });
    poll->start(10);
    // Should the close box's message be lost, the loop would never end: give up after a while.
    QTimer::singleShot(20000, &panel.window, [] { QCoreApplication::exit(99); });

    const int code = norvu::runWindowSession(panel.window, panel.controller, panel.probe,
                                             panel.reader, [] { return QApplication::exec(); });
    QCOMPARE(code, 0);
    QCOMPARE(panel.programEnd.ends, 1);
    QVERIFY(!scriptAtEnd);
    QVERIFY(!panel.window.isVisible());
}

// Run by with_window_manager.sh, which starts a window manager first: its frame comes after the
// first show, and the frame, not the client area, ends up centred.
void ShownWindowTest::frameCentredUnderAWindowManager() {
    if (qEnvironmentVariableIsEmpty("NORVU_WINDOW_MANAGER")) {
        QSKIP("no window manager on this display");
    }
    Sandbox box;
    Panel panel(box);
    MainWindow& window = panel.window;
    QVERIFY(panel.showLoaded());
    QWindow* handle = window.windowHandle();
    // The margins stay null until the window manager has framed the window and Qt has learned the
    // frame's size.
    QTRY_VERIFY_WITH_TIMEOUT(!handle->frameMargins().isNull(), 30000);
    const QMargins frame = handle->frameMargins();
    // Unlike the test without a window manager, this one measures against the area left free by
    // docks and bars.
    const QRect screen = window.screen()->availableGeometry();
    X11 x11;
    QPoint outerCorner;
    // With margins of 4 left, right and bottom and 24 on top, for example, 268x191 grows to
    // 276x219.
    const QSize outer = window.size().grownBy(frame);
    QTRY_VERIFY2_WITH_TIMEOUT(
        [&] {
            // The X server reports the client area's corner; taking off the left and top margins
            // gives the frame's. It is stored outside the lambda so that a failure message can
            // print the position.
            outerCorner = x11.positionOf(static_cast<xcb_window_t>(window.winId())) -
                          QPoint(frame.left(), frame.top());
            const QPoint middle = outerCorner + QPoint(outer.width() / 2, outer.height() / 2);
            return qAbs(middle.x() - screen.center().x()) <= 1 &&
                   qAbs(middle.y() - screen.center().y()) <= 1;
        }(),
        qPrintable(u"frame of %1x%2 at %3,%4"_s.arg(outer.width())
                       .arg(outer.height())
                       .arg(outerCorner.x())
                       .arg(outerCorner.y())),
        30000);
}

QTEST_MAIN(ShownWindowTest)
#include "shown_window_test.moc"
