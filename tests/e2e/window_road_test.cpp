// The road of each action through the real window on a real X server: clicks and pointer moves
// on the real MainWindow, the real controller behind it, and each script launched for real in
// Wine's console, against the stand-in proxy in the test prefix.
#include <QApplication>
#include <QCursor>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSocketNotifier>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "panel/layout.h"
#include "panel/panel_controller.h"
#include "platform/file_probe_linux.h"
#include "platform/launcher_linux.h"
#include "platform/link_finder_linux.h"
#include "platform/run_processes_linux.h"
#include "platform/script_writer_linux.h"
#include "platform/service_status_linux.h"
#include "platform/text_reader_linux.h"
#include "tests/support/command_runner.h"
#include "tests/support/native_files.h"
#include "tests/support/recording_doubles.h"
#include "tests/support/sandbox.h"
#include "tests/support/wine_prefix.h"
#include "tests/support/wine_processes.h"
#include "tests/support/x_close_box.h"
#include "tests/window_qt/message_box_answer.h"
#include "window/qt/main_window.h"

using namespace Qt::StringLiterals;
using norvu::testing::Sandbox;
using norvu::testing::ServiceState;
using norvu::testing::WinePrefix;

namespace {

constexpr int runTimeout = 60000;

// The panel as the program wires it, in a working directory holding the demo bundle.
struct Panel {
    Panel(const WinePrefix& prefix, const std::string& work)
        : probe(prefix.driveC(), work),
          writer(prefix.driveC(), work),
          reader(prefix.driveC(), work),
          launcher(work, prefix.root(),
                   std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin:/bin"),
          links(norvu::WinePaths(prefix.driveC(), work)),
          service(prefix.root(),
                  std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin:/bin"),
          controller(window, window, {probe, writer, launcher, programEnd, links, &service}) {}

    template <typename T = QPushButton>
    T* control(const char* name) {
        return window.findChild<T*>(QString::fromLatin1(name));
    }

    norvu::LinuxFileProbe probe;
    norvu::LinuxScriptWriter writer;
    norvu::LinuxTextReader reader;
    norvu::LinuxLauncher launcher;
    norvu::testing::RecordingProgramEnd programEnd;
    norvu::LinuxLinkFinder links;
    norvu::LinuxServiceStatus service;
    norvu::MainWindow window;
    norvu::PanelController controller;
};

// Counts the events of one type that reach one object, by default the pointer moves over a
// widget; an object deleted meanwhile keeps its count.
class EventCounter : public QObject {
public:
    explicit EventCounter(QObject* target, QEvent::Type type = QEvent::MouseMove)
        : target_(target), type_(type) {
        target->installEventFilter(this);
    }
    ~EventCounter() override {
        if (target_ != nullptr) {
            target_->removeEventFilter(this);
        }
    }
    EventCounter(const EventCounter&) = delete;
    EventCounter& operator=(const EventCounter&) = delete;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == target_ && event->type() == type_) {
            ++count;
        }
        return false;
    }

    int count = 0;

private:
    QPointer<QObject> target_;
    QEvent::Type type_;
};

// Moves the real pointer to `local` in `target` and waits until Qt has seen it there.
bool movePointer(QWidget* target, QPoint local) {
    QCursor::setPos(target->mapToGlobal(local));
    return QTest::qWaitFor(
        [&] { return target->underMouse() && target->mapFromGlobal(QCursor::pos()) == local; },
        5000);
}

}  // namespace

class WindowRoadTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void installResetUninstallExit();
    void buttonsFollowTheEndOfTheRun();
    void failedRunKeepsItsConsoleAndHoldsNothing();
    void uninstallThatLeftTheTreeIsReported();
    void serviceThatStoppedAsItStartedIsNamed();
    void windowAnswersWhileTheCheckWaits();
    void consoleClosedByItsCloseBoxIsSaid();
    void folderWineCannotNameIsRefusedInABox();
    void runOutlivesTheKilledProgramItStarted();

private:
    // Clicks a button as the operator does, once it is shown and enabled.
    void click(const char* name);
    // Moves the pointer within the Exit button, which makes the controller refresh.
    void refresh();
    // Caption, enabled and visible of each button, Exit included.
    QStringList shownButtons();
    // Waits until the script launched last has ended.
    void waitForRun();
    // A fresh working directory on drive C: holding the demo bundle, `confLines` added to its
    // norvu.conf, and no installation; false, saying why, when the installation stayed.
    bool freshBundle(std::string& why, const std::string& confLines = {});
    // Shows the panel of the working directory, made anew with `fresh`; false when it is not
    // exposed.
    bool showPanel(bool fresh);
    // Clicks `action` and Apply, and gives the text of the box that comes up after the run, which
    // is answered with OK; empty when none came in time.
    QString boxAfterRun(const char* action);

    WinePrefix prefix_;
    std::optional<Sandbox> sandbox_;
    std::unique_ptr<Panel> panel_;
    bool refreshFlip_ = false;
};

void WindowRoadTest::initTestCase() {
    QCOMPARE(QGuiApplication::platformName(), u"xcb"_s);
    QVERIFY2(prefix_.valid(), "WINEPREFIX must name the test prefix");
    std::string why;
    QVERIFY2(freshBundle(why), why.c_str());
    panel_ = std::make_unique<Panel>(prefix_, sandbox_->workingDirectory());
}

bool WindowRoadTest::freshBundle(std::string& why, const std::string& confLines) {
    if (!prefix_.clearInstallation(why)) {
        return false;
    }
    sandbox_.emplace(Sandbox::OnDrive{prefix_.driveC()});
    std::filesystem::copy(NORVU_DEMO_BUNDLE_DIR, sandbox_->native("norvu"),
                          std::filesystem::copy_options::recursive);
    if (!confLines.empty()) {
        sandbox_->makeFile("norvu\\etc\\norvu.conf",
                           sandbox_->read("norvu\\etc\\norvu.conf") + confLines);
    }
    return true;
}

bool WindowRoadTest::showPanel(bool fresh) {
    if (fresh) {
        panel_ = std::make_unique<Panel>(prefix_, sandbox_->workingDirectory());
    }
    panel_->window.attach(panel_->controller);
    panel_->window.load(panel_->probe, panel_->reader);
    panel_->window.show();
    return QTest::qWaitForWindowExposed(&panel_->window);
}

QString WindowRoadTest::boxAfterRun(const char* action) {
    QString box;
    norvu::testing::whenMessageBoxShows([&box](QMessageBox* shown) {
        box = shown->text();
        shown->button(QMessageBox::Ok)->click();
    });
    click(action);
    click("Apply");
    // A box that never came leaves the text empty, which the caller's comparison reports.
    static_cast<void>(QTest::qWaitFor([&box] { return !box.isEmpty(); }, runTimeout));
    return box;
}

void WindowRoadTest::click(const char* name) {
    QPushButton* button = panel_->control(name);
    QVERIFY2(button->isVisible() && button->isEnabled(), name);
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
}

void WindowRoadTest::refresh() {
    QPushButton* exit = panel_->control("Command2");
    refreshFlip_ = !refreshFlip_;
    QVERIFY(movePointer(exit, refreshFlip_ ? QPoint(20, 10) : QPoint(40, 20)));
}

QStringList WindowRoadTest::shownButtons() {
    QStringList shown;
    for (const char* name : {"install", "uninstall", "reset", "Apply", "Command2"}) {
        const QPushButton* button = panel_->control(name);
        shown << button->text() + (button->isEnabled() ? u" enabled"_s : u" disabled"_s) +
                     (button->isVisible() ? u" visible"_s : u" hidden"_s);
    }
    return shown;
}

void WindowRoadTest::waitForRun() {
    QTRY_VERIFY_WITH_TIMEOUT(!panel_->launcher.runInProgress(), runTimeout);
}

void WindowRoadTest::installResetUninstallExit() {
    Panel& panel = *panel_;
    QPushButton* install = panel.control("install");
    QPushButton* uninstall = panel.control("uninstall");
    QPushButton* reset = panel.control("reset");
    QPushButton* apply = panel.control("Apply");
    QVERIFY(showPanel(false));
    QCOMPARE(panel.window.windowTitle(), u"Norvu 2.7 for Windows (stand-in proxy for the demo)"_s);
    QVERIFY(install->isVisible());
    QVERIFY(!uninstall->isVisible());

    // Install, Apply: the script runs in its console; a pointer move over Exit shows Uninstall.
    click("install");
    QVERIFY(apply->isEnabled());
    QVERIFY(!install->isEnabled());
    click("Apply");
    QVERIFY(!apply->isEnabled());
    waitForRun();
    QCOMPARE(prefix_.serviceState(), ServiceState::Running);
    refresh();
    QTRY_VERIFY(uninstall->isVisible());
    QVERIFY(!install->isVisible());
    QVERIFY(uninstall->isEnabled());
    QCOMPARE(reset->text(), u"Reset"_s);
    QVERIFY(reset->isEnabled());

    // Reset, Apply, Yes: the logs are cleared and the service restarted.
    const Sandbox& disk = *sandbox_;
    const std::string firstPid = disk.read(norvu::layout::pidFile);
    QVERIFY(!firstPid.empty());
    const char* oldLog = "C:\\norvu\\var\\logs\\old\\error.log";
    disk.makeFile(oldLog, "old\r\n");
    const std::string firstStart = disk.read(norvu::layout::accessLog);
    click("reset");
    QVERIFY(apply->isEnabled());
    QVERIFY(!uninstall->isEnabled());
    QString asked;
    QString askedTitle;
    norvu::testing::whenMessageBoxShows([&](QMessageBox* box) {
        asked = box->text();
        askedTitle = box->windowTitle();
        box->button(QMessageBox::Yes)->click();
    });
    click("Apply");
    QCOMPARE(asked, u"Do You Want to Clear Log ?"_s);
    QCOMPARE(askedTitle, u"Confirm Log Clear/Reset"_s);
    waitForRun();
    QCOMPARE(prefix_.serviceState(), ServiceState::Running);
    QVERIFY(!disk.exists(oldLog));
    const std::string secondPid = disk.read(norvu::layout::pidFile);
    QVERIFY(!secondPid.empty());
    QVERIFY(secondPid != firstPid);
    const std::string secondStart = disk.read(norvu::layout::accessLog);
    QVERIFY2(secondStart.find(firstStart) == std::string::npos, secondStart.c_str());
    QCOMPARE(std::count(secondStart.begin(), secondStart.end(), '\n'), 1);

    // Uninstall, Apply: a pointer move shows Install again.
    refresh();
    QTRY_VERIFY(uninstall->isEnabled());
    click("uninstall");
    click("Apply");
    waitForRun();
    QCOMPARE(prefix_.serviceState(), ServiceState::Absent);
    QVERIFY(!disk.exists("C:\\norvu"));
    refresh();
    QTRY_VERIFY(install->isVisible());
    QVERIFY(install->isEnabled());
    QVERIFY(!uninstall->isVisible());

    // Exit leaves no script behind.
    QVERIFY(disk.exists(norvu::layout::actionScript));
    click("Command2");
    QCOMPARE(panel.programEnd.ends, 1);
    QVERIFY(!disk.exists(norvu::layout::actionScript));
}

// While the run goes on, a pointer passing over Exit shows nothing of what the run is in the middle
// of; once it has ended, the buttons show what it left, with no pointer move, so that an operator
// on the keyboard gets them too.
void WindowRoadTest::buttonsFollowTheEndOfTheRun() {
    // `net start norvu`, the install script's last line, waits this long for the service.
    const Sandbox& disk = *sandbox_;
    disk.makeFile("norvu\\etc\\norvu.conf",
                  disk.read("norvu\\etc\\norvu.conf") + "start_delay 3\r\n");
    // The window of the road above, which has removed the installation.
    Panel& panel = *panel_;
    QPushButton* install = panel.control("install");
    QPushButton* uninstall = panel.control("uninstall");
    QPushButton* reset = panel.control("reset");
    QVERIFY(!disk.exists("C:\\norvu"));

    // Caption, enabled and visible of the three buttons the installation decides.
    const auto states = [&] {
        QStringList shown;
        for (const QPushButton* button : {install, uninstall, reset}) {
            shown << button->text() + (button->isEnabled() ? u" enabled"_s : u" disabled"_s) +
                         (button->isVisible() ? u" visible"_s : u" hidden"_s);
        }
        return shown;
    };
    click("install");
    click("Apply");
    const QStringList before = states();
    QTRY_VERIFY_WITH_TIMEOUT(disk.exists("C:\\norvu\\etc"), runTimeout);
    const EventCounter seen(panel.control("Command2"));
    refresh();
    QTRY_VERIFY2(seen.count > 0, "no pointer move reached Exit");
    QVERIFY2(panel.launcher.runInProgress(), "the run ended before the pointer moved");
    QCOMPARE(states(), before);

    QTRY_VERIFY_WITH_TIMEOUT(uninstall->isVisible(), runTimeout);
    QVERIFY(!panel.launcher.runInProgress());
    QCOMPARE(prefix_.serviceState(), ServiceState::Running);
    QVERIFY(uninstall->isEnabled());
    QVERIFY(!install->isVisible());
    QCOMPARE(reset->text(), u"Reset"_s);
    QVERIFY(reset->isEnabled());
}

// A bundle whose `net` (found in C:\norvu\sbin before the system's) ends the install script's cmd
// with `exit 256`, 0 in the 8 bits of a Unix exit status. The box comes as soon as the script has
// ended, with the full code, while its console window still shows its messages and the exit code's
// line. The run is over for everyone: the window offers its next action, norvuctl's next action
// runs (no 75), and Exit removes the script, which nothing holds. The
// console closes at a key pressed there with real input.
void WindowRoadTest::failedRunKeepsItsConsoleAndHoldsNothing() {
    std::string why;
    QVERIFY2(freshBundle(why), why.c_str());
    const std::string& work = sandbox_->workingDirectory();
    sandbox_->makeFile("norvu\\sbin\\net.bat", "@echo net of the test bundle\r\n@exit 256\r\n");
    const std::string title = "Norvu V 2.7 Proxy for Windows.......";
    const auto driveConsole = [&](const std::vector<std::string>& arguments) {
        std::vector<std::string> argv = {NORVU_CONSOLE_DRIVER};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        // Past the driver's own minute.
        const norvu::testing::CommandResult result =
            prefix_.wine(argv, work, std::chrono::seconds(90));
        return result.exitCode == 0 ? std::string() : "driver: " + result.output;
    };

    QVERIFY(showPanel(true));
    Panel& panel = *panel_;
    const QString box = boxAfterRun("install");
    // The check after the run names the cause that the wiped console no longer shows: the bundle's
    // own net never started the service that its norvu -i registered.
    QCOMPARE(box,
             u"norvu.bat ended with exit code 256.\nThe service norvu is stopped: No attempts to "
             "start the service have been made since the last boot. (1077)\nIts console window "
             "keeps its messages until a key is pressed there."_s);
    const std::string read =
        driveConsole({"read", title,
                      "norvu.bat ended with exit code 256. Press a key to close "
                      "this window."});
    QVERIFY2(read.empty(), read.c_str());
    QVERIFY(!panel.launcher.runInProgress());
    // The service never started: Install again.
    QPushButton* install = panel.control("install");
    QTRY_VERIFY(install->isVisible() && install->isEnabled());

    QVERIFY(sandbox_->exists(norvu::layout::actionScript));
    click("Command2");
    QCOMPARE(panel.programEnd.ends, 1);
    QVERIFY(!sandbox_->exists(norvu::layout::actionScript));

    // norvuctl's own next action, whichever it offers now, runs: it is not refused with 75.
    const norvu::testing::CommandResult status = norvu::testing::CommandRunner::run(
        {NORVUCTL, "status"}, work, std::chrono::milliseconds(runTimeout));
    const std::size_t offered = status.output.find("offered: ");
    QVERIFY2((status.exitCode == 0 || status.exitCode == 3 || status.exitCode == 4) &&
                 offered != std::string::npos,
             status.output.c_str());
    std::string action = status.output.substr(offered + 9);
    action.resize(action.find_first_of(",\n"));
    const norvu::testing::CommandResult next = norvu::testing::CommandRunner::run(
        {NORVUCTL, action, "--yes"}, work, std::chrono::milliseconds(runTimeout));
    QVERIFY2(next.exitCode != 75 && next.output.find("running") == std::string::npos,
             (action + ": " + next.output).c_str());
    QVERIFY(!sandbox_->exists(norvu::layout::actionScript));

    const std::string pressed = driveConsole({"press", title});
    QVERIFY2(pressed.empty(), pressed.c_str());
}

// A program the uninstall leaves holds a file under C:\norvu: Wine's `rmdir /S /Q` exits 0, and
// the box after the run says what is left.
void WindowRoadTest::uninstallThatLeftTheTreeIsReported() {
    std::string why;
    QVERIFY2(freshBundle(why, "hold_on_uninstall 1\r\n"), why.c_str());
    QVERIFY(showPanel(true));
    Panel& panel = *panel_;
    click("install");
    click("Apply");
    waitForRun();
    QCOMPARE(prefix_.serviceState(), ServiceState::Running);
    refresh();
    QTRY_VERIFY(panel.control("uninstall")->isEnabled());

    // The program the uninstall leaves lets go however the test ends.
    struct Release {
        const Sandbox& disk;
        ~Release() { disk.makeFile("C:\\norvu\\etc\\release"); }
    } const release{*sandbox_};
    const QString box = boxAfterRun("uninstall");
    release.disk.makeFile("C:\\norvu\\etc\\release");
    QTRY_VERIFY(!sandbox_->exists("C:\\norvu\\etc\\held.lock"));
    QCOMPARE(box,
             u"norvu.bat ended with exit code 0, but its action did not take effect.\n"
             "C:\\norvu is still there: the uninstall did not remove it."_s);
}

// The bundle's proxy stops as it starts, with its own code 42; Wine's `net start` calls it
// started, and so does the script's exit code.
void WindowRoadTest::serviceThatStoppedAsItStartedIsNamed() {
    std::string why;
    QVERIFY2(freshBundle(why, "stop_at_once 42\r\n"), why.c_str());
    QVERIFY(showPanel(true));
    const QString box = boxAfterRun("install");
    QCOMPARE(box,
             u"norvu.bat ended with exit code 0, but its action did not take effect.\n"
             "The service norvu is stopped: service-specific error 42."_s);
}

// The bundle's service stays start pending for seconds after `net start` has returned, longer than
// the check after the run waits for it (5 s). Meanwhile the window answers: its loop never stops
// for long, a pointer move over Exit reaches it, it repaints, and its buttons stay as they were
// during the run. The box comes once the check is done, with the state it gave up on.
void WindowRoadTest::windowAnswersWhileTheCheckWaits() {
    std::string why;
    QVERIFY2(freshBundle(why, "start_pending 7\r\n"), why.c_str());
    QVERIFY(showPanel(true));
    Panel& panel = *panel_;
    // The window's loop, seen from a timer of its own: the longest time between two of its turns,
    // until a box is up.
    using Clock = std::chrono::steady_clock;
    Clock::duration longestGap{};
    Clock::time_point lastTurn = Clock::now();
    bool boxUp = false;
    QTimer turns;
    QObject::connect(&turns, &QTimer::timeout, &turns, [&] {
        const Clock::time_point now = Clock::now();
        longestGap = std::max(longestGap, now - lastTurn);
        lastTurn = now;
        boxUp = QApplication::activeModalWidget() != nullptr;
        if (boxUp) {
            turns.stop();
        }
    });
    int paints = 0;
    struct PaintCounter : QObject {
        int& count;
        explicit PaintCounter(int& counter) : count(counter) {}
        bool eventFilter(QObject* /*watched*/, QEvent* event) override {
            count += event->type() == QEvent::Paint ? 1 : 0;
            return false;
        }
    } paintCounter(paints);
    panel.window.installEventFilter(&paintCounter);
    QString box;
    norvu::testing::whenMessageBoxShows([&box](QMessageBox* shown) {
        box = shown->text();
        shown->button(QMessageBox::Ok)->click();
    });
    click("install");
    turns.start(10);
    click("Apply");
    const QStringList duringRun = shownButtons();
    waitForRun();

    // The script has ended and the service is still start pending: the check is waiting.
    QVERIFY2(!boxUp, "the box came before the service left its pending state");
    QCOMPARE(prefix_.serviceState(), ServiceState::Changing);
    const EventCounter seen(panel.control("Command2"));
    refresh();
    QTRY_VERIFY2(seen.count > 0, "no pointer move reached Exit during the check");
    const int paintsBefore = paints;
    panel.window.update();
    QTRY_VERIFY2(paints > paintsBefore, "the window did not repaint during the check");
    QCOMPARE(shownButtons(), duringRun);
    QVERIFY2(!boxUp, "the check ended before the window had been tried");

    QTRY_VERIFY_WITH_TIMEOUT(!box.isEmpty(), runTimeout);
    QCOMPARE(box,
             u"norvu.bat ended with exit code 0, but its action did not take effect.\n"
             "The service norvu is start pending."_s);
    // Generous for two loaded cores; the bench holds it to 100 ms.
    const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(longestGap);
    QVERIFY2(
        gap < std::chrono::seconds(1),
        qPrintable(u"the window's loop stopped for %1 ms during the check"_s.arg(gap.count())));
    panel.window.removeEventFilter(&paintCounter);
}

// The console's close box clicked while the install waits for its service's start: the run ends
// there, before its script, and the box says so. It is no kept console, so no note of a key.
void WindowRoadTest::consoleClosedByItsCloseBoxIsSaid() {
    std::string why;
    QVERIFY2(freshBundle(why, "start_delay 5\r\n"), why.c_str());
    QVERIFY(showPanel(true));
    QString box;
    norvu::testing::whenMessageBoxShows([&box](QMessageBox* shown) {
        box = shown->text();
        shown->button(QMessageBox::Ok)->click();
    });
    click("install");
    click("Apply");
    // Begun: the service is registered, and `net start` waits for its start.
    QTRY_VERIFY_WITH_TIMEOUT(sandbox_->exists("C:\\norvu\\etc\\norvu.options"), runTimeout);
    // Clicked once: QTRY_VERIFY would ask again after a click that worked, and find the window
    // that the click has closed gone.
    QVERIFY2(
        QTest::qWaitFor(
            [] { return norvu::testing::clickCloseBoxOf("Norvu V 2.7 Proxy for Windows......."); },
            runTimeout),
        "no console window named after the script's title");
    QTRY_VERIFY_WITH_TIMEOUT(!box.isEmpty(), runTimeout);
    // The check after the run may add what the service's start had come to by then.
    QCOMPARE(box.section(u'\n', 0, 0),
             u"norvu.bat did not end by its own exit: cmd.exe ended before the script did, "
             "without its exit code: its console window was closed, or it was killed."_s);
    QVERIFY2(!box.contains(u"until a key is pressed"_s), qPrintable(box));
    QVERIFY(!panel_->launcher.runInProgress());
    // The service's start goes on in the service manager; the next test clears it.
    click("Command2");
}

// In a locale that is not UTF-8 Wine cannot open a folder with a non-ASCII name and would start
// cmd in C:\windows: Install is refused in a box that says so, and a norvu.bat planted there does
// not run.
void WindowRoadTest::folderWineCannotNameIsRefusedInABox() {
    using norvu::testing::join;
    std::string why;
    QVERIFY2(freshBundle(why), why.c_str());
    const std::string work = join(sandbox_->root(), "Arbeit \xC3\xBC");
    const std::string marks = join(sandbox_->root(), "marks");
    QVERIFY(norvu::testing::makeDirectory(work) && norvu::testing::makeDirectory(marks));
    std::filesystem::copy(NORVU_DEMO_BUNDLE_DIR, join(work, "norvu"),
                          std::filesystem::copy_options::recursive);
    std::string marksOnZ = "Z:" + marks;
    std::replace(marksOnZ.begin(), marksOnZ.end(), '/', '\\');
    struct Restore {
        std::string planted;
        std::optional<std::string> all;
        ~Restore() {
            std::remove(planted.c_str());
            all ? setenv("LC_ALL", all->c_str(), 1) : unsetenv("LC_ALL");
        }
    } restore{join(prefix_.driveC(), "windows/norvu.bat"),
              std::getenv("LC_ALL") != nullptr ? std::optional<std::string>(std::getenv("LC_ALL"))
                                               : std::nullopt};
    QVERIFY(norvu::testing::makeFile(restore.planted,
                                     "echo planted> " + marksOnZ + "\\planted.txt\r\n"));
    setenv("LC_ALL", "C", 1);
    panel_ = std::make_unique<Panel>(prefix_, work);
    QVERIFY(showPanel(false));

    const QString box = boxAfterRun("install");
    QVERIFY2(box.contains(u"Could not start norvu.bat."_s) &&
                 box.contains(u"start from a folder with an ASCII name"_s),
             qPrintable(box));
    waitForRun();
    QCOMPARE(norvu::testing::kind(join(marks, "planted.txt")), norvu::testing::Kind::Missing);
    QCOMPARE(norvu::testing::kind(sandbox_->native("C:\\norvu\\etc")),
             norvu::testing::Kind::Missing);
}

// The operator kills the one process the window's run started, `start.exe /exec wineconsole ...`,
// while the script's cmd, re-parented to init, goes on. The run is not over: no box, the buttons
// stay as during the run, a pointer move over Exit changes nothing, and norvuctl refuses an
// install from another folder. Once the script ends, the box says what ended the run, once.
void WindowRoadTest::runOutlivesTheKilledProgramItStarted() {
    using norvu::testing::join;
    std::string why;
    QVERIFY2(freshBundle(why), why.c_str());
    QVERIFY(std::filesystem::copy_file(WAITING_PROXY, sandbox_->native("norvu\\sbin\\norvu.exe"),
                                       std::filesystem::copy_options::overwrite_existing));
    const std::string second = join(sandbox_->root(), "second");
    QVERIFY(norvu::testing::makeDirectory(second));
    std::filesystem::copy(NORVU_DEMO_BUNDLE_DIR, join(second, "norvu"),
                          std::filesystem::copy_options::recursive);
    QVERIFY(showPanel(true));
    Panel& panel = *panel_;
    // The script lets go however the test ends.
    struct Release {
        const Sandbox& disk;
        ~Release() { disk.makeFile("C:\\norvu\\go.txt"); }
    } const release{*sandbox_};
    // Every box that comes up, answered with OK.
    QStringList boxes;
    QTimer answering;
    QObject::connect(&answering, &QTimer::timeout, &answering, [&boxes] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box != nullptr && box->isVisible() && box->button(QMessageBox::Ok) != nullptr &&
            box->button(QMessageBox::Ok)->isEnabled()) {
            boxes << box->text();
            box->button(QMessageBox::Ok)->click();
        }
    });
    answering.start(10);

    click("install");
    click("Apply");
    const QStringList duringRun = shownButtons();
    QVERIFY(!panel.control("install")->isEnabled() && !panel.control("Apply")->isEnabled());
    // The notifier on the run's end, as the window makes it for each run.
    const auto runEnd = [&] { return panel.window.findChild<QSocketNotifier*>(); };
    QVERIFY(runEnd() != nullptr);
    const EventCounter wakes(runEnd(), QEvent::SockAct);
    // The process this window's launcher started, not another run's of the prefix.
    const std::optional<std::intptr_t> waitable = panel.launcher.runEndWaitable();
    QVERIFY(waitable.has_value());
    const pid_t starter = norvu::RunProcesses::starterOf(static_cast<int>(*waitable));
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     return norvu::testing::startsTheRun(norvu::testing::argumentsOf(starter)) &&
                            sandbox_->exists("C:\\norvu\\waiting.txt");
                 },
                 runTimeout),
             "the script's cmd never ran the held norvu -z");
    QCOMPARE(kill(starter, SIGKILL), 0);
    // The window is woken by the kill, and has taken the wake, with the check it may start, once
    // it watches the run again.
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     const QSocketNotifier* watching = runEnd();
                     return wakes.count > 0 &&
                            ((watching != nullptr && watching->isEnabled()) || !boxes.empty());
                 },
                 runTimeout),
             "the window did not watch the run again after the kill");
    QVERIFY(norvu::testing::argumentsOf(starter).empty());
    QVERIFY2(boxes.empty(), qPrintable(boxes.join(u"\n---\n"_s)));
    QVERIFY(panel.launcher.runInProgress());
    QCOMPARE(shownButtons(), duringRun);
    const EventCounter seen(panel.control("Command2"));
    refresh();
    QTRY_VERIFY2(seen.count > 0, "no pointer move reached Exit");
    QCOMPARE(shownButtons(), duringRun);
    const norvu::testing::CommandResult other = norvu::testing::CommandRunner::run(
        {NORVUCTL, "install"}, second, std::chrono::milliseconds(runTimeout));
    QVERIFY2(other.exitCode == 75, other.output.c_str());
    QCOMPARE(norvu::testing::kind(join(second, "norvu.bat")), norvu::testing::Kind::Missing);
    QVERIFY(boxes.empty());

    sandbox_->makeFile("C:\\norvu\\go.txt");
    QTRY_VERIFY_WITH_TIMEOUT(!boxes.empty(), runTimeout);
    QCOMPARE(boxes.front(),
             u"norvu.bat did not end by its own exit: wineconsole was killed (SIGKILL).\n"
             "The service norvu is not installed."_s);
    QVERIFY(!panel.launcher.runInProgress());
    // What the run left, with no pointer move: the tree, and no service, which the held proxy
    // never registered, so Install again.
    const QStringList left = {u"Install enabled visible"_s, u"Uninstall disabled hidden"_s,
                              u"Start disabled visible"_s, u"Apply disabled visible"_s,
                              u"Exit enabled visible"_s};
    QCOMPARE(shownButtons(), left);
    const EventCounter after(panel.control("Command2"));
    refresh();
    QTRY_VERIFY2(after.count > 0, "no pointer move reached Exit");
    QCOMPARE(shownButtons(), left);
    QCOMPARE(boxes.size(), 1);
}

QTEST_MAIN(WindowRoadTest)
#include "window_road_test.moc"
