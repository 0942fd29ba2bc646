// One panel window per working folder, with the real norvu-panel program on a real X server (Xvfb,
// no window manager): started again in its folder, under any name of that folder, it brings the
// first window forward (on top, with the input focus) and ends with 0; started in another folder,
// it opens a window of its own; a socket left by a panel that was killed does not stop the next;
// and of two panels started at the same instant in one folder, one opens and the other hands over.
#include <unistd.h>
#include <xcb/xcb.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "tests/support/native_files.h"
#include "tests/support/sandbox.h"

using namespace Qt::StringLiterals;
using norvu::testing::Sandbox;

namespace {

// Long enough for a start on a loaded machine; a wait this long has failed.
constexpr int generousMs = 60'000;

// A connection of our own to the X server, to see what any other X client sees.
class X11 {
public:
    X11() : connection_(xcb_connect(nullptr, nullptr)) {
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        pidAtom_ = atom("_NET_WM_PID");
    }
    ~X11() { xcb_disconnect(connection_); }
    X11(const X11&) = delete;
    X11& operator=(const X11&) = delete;

    [[nodiscard]] bool ok() const { return xcb_connection_has_error(connection_) == 0; }

    void parkPointer() {
        xcb_warp_pointer(connection_, XCB_NONE, root_, 0, 0, 0, 0, 0, 0);
        xcb_flush(connection_);
    }

    struct Shown {
        xcb_window_t window;
        qint64 pid;
    };
    // The mapped top-level windows that name their process, bottom of the stack first.
    std::vector<Shown> shownWindows() {
        std::vector<Shown> shown;
        auto* tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr);
        if (tree == nullptr) {
            return shown;
        }
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            auto* attributes = xcb_get_window_attributes_reply(
                connection_, xcb_get_window_attributes(connection_, children[i]), nullptr);
            const bool mapped =
                attributes != nullptr && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(attributes);
            const qint64 pid = mapped ? pidOf(children[i]) : 0;
            if (pid != 0) {
                shown.push_back({children[i], pid});
            }
        }
        std::free(tree);
        return shown;
    }

    xcb_window_t inputFocus() {
        auto* reply =
            xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr);
        const xcb_window_t focus = reply != nullptr ? reply->focus : XCB_NONE;
        std::free(reply);
        return focus;
    }

private:
    qint64 pidOf(xcb_window_t window) {
        auto* reply = xcb_get_property_reply(
            connection_,
            xcb_get_property(connection_, 0, window, pidAtom_, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        qint64 pid = 0;
        if (reply != nullptr && xcb_get_property_value_length(reply) == 4) {
            pid = *static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
        }
        std::free(reply);
        return pid;
    }

    xcb_atom_t atom(const char* name) {
        auto* reply = xcb_intern_atom_reply(
            connection_,
            xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
            nullptr);
        const xcb_atom_t value = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return value;
    }

    xcb_connection_t* connection_;
    xcb_window_t root_ = XCB_NONE;
    xcb_atom_t pidAtom_ = XCB_ATOM_NONE;
};

// One start of the real panel in `folder`; a panel still running when this goes is killed.
class PanelStart {
public:
    PanelStart(const QString& folder, const QProcessEnvironment& environment) {
        process_.setWorkingDirectory(folder);
        process_.setProcessEnvironment(environment);
        process_.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        process_.start(QStringLiteral(NORVU_PANEL_PROGRAM), {});
    }
    ~PanelStart() { kill(); }
    PanelStart(const PanelStart&) = delete;
    PanelStart& operator=(const PanelStart&) = delete;

    [[nodiscard]] qint64 pid() const { return pid_ != 0 ? pid_ : (pid_ = process_.processId()); }
    [[nodiscard]] bool ended() const { return process_.state() == QProcess::NotRunning; }
    [[nodiscard]] bool endedWithZero() const {
        return ended() && process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0;
    }
    /// What it has written on standard error so far.
    [[nodiscard]] QString said() {
        said_ += QString::fromLocal8Bit(process_.readAllStandardError());
        return said_;
    }
    /// As a crash ends it: nothing of its own runs on the way out.
    void kill() {
        if (!ended()) {
            process_.kill();
            process_.waitForFinished(generousMs);
        }
    }

private:
    QProcess process_;
    QString said_;
    mutable qint64 pid_ = 0;
};

// The mapped windows of `start`.
std::vector<xcb_window_t> windowsOf(X11& x11, const PanelStart& start) {
    std::vector<xcb_window_t> found;
    for (const X11::Shown& shown : x11.shownWindows()) {
        if (shown.pid == start.pid()) {
            found.push_back(shown.window);
        }
    }
    return found;
}

}  // namespace

class SingleWindowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void secondStartBringsTheFirstForward_data();
    void secondStartBringsTheFirstForward();
    void socketOfAKilledPanelDoesNotBlock();
    void startsAtTheSameInstantGiveOneWindow_data();
    void startsAtTheSameInstantGiveOneWindow();

private:
    // Waits until `start` shows its one window; none when it ended or showed none in time.
    xcb_window_t waitForWindow(const PanelStart& start) {
        std::vector<xcb_window_t> shown;
        static_cast<void>(QTest::qWaitFor(
            [&] {
                shown = windowsOf(*x11_, start);
                return start.ended() || !shown.empty();
            },
            generousMs));
        return shown.size() == 1 ? shown.front() : XCB_NONE;
    }
    // Waits until `start` has ended or shown a window.
    void waitForEndOrWindow(const PanelStart& start) {
        static_cast<void>(QTest::qWaitFor(
            [&] { return start.ended() || !windowsOf(*x11_, start).empty(); }, generousMs));
    }

    std::unique_ptr<X11> x11_;
    std::unique_ptr<QTemporaryDir> runtime_;
    QProcessEnvironment environment_;
};

void SingleWindowTest::initTestCase() {
    x11_ = std::make_unique<X11>();
    QVERIFY(x11_->ok());
}

void SingleWindowTest::init() {
    // Runtime directory and Wine prefix of the test's own: no panel of the machine's answers.
    runtime_ = std::make_unique<QTemporaryDir>();
    QVERIFY(runtime_->isValid());
    QVERIFY(QFile::setPermissions(runtime_->path(), QFileDevice::ReadOwner |
                                                        QFileDevice::WriteOwner |
                                                        QFileDevice::ExeOwner));
    environment_ = QProcessEnvironment::systemEnvironment();
    environment_.insert(u"XDG_RUNTIME_DIR"_s, runtime_->path());
    environment_.insert(u"WINEPREFIX"_s, runtime_->filePath(u"prefix"_s));
    environment_.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
    // A window that appears under a pointer resting over Exit refreshes at once.
    x11_->parkPointer();
}

void SingleWindowTest::secondStartBringsTheFirstForward_data() {
    QTest::addColumn<bool>("throughLink");
    QTest::newRow("the same name") << false;
    QTest::newRow("a link to the folder") << true;
}

void SingleWindowTest::secondStartBringsTheFirstForward() {
    QFETCH(bool, throughLink);
    const Sandbox box;
    const Sandbox otherBox;
    const QString folder = QString::fromStdString(box.workingDirectory());
    QString spelt = folder;
    if (throughLink) {
        spelt = QString::fromStdString(norvu::testing::join(otherBox.root(), "alias"));
        QVERIFY(norvu::testing::makeSymlink(box.workingDirectory(), spelt.toStdString()));
    }

    PanelStart first(folder, environment_);
    const xcb_window_t firstWindow = waitForWindow(first);
    QVERIFY2(firstWindow != XCB_NONE, "the first panel showed no window");
    // Another folder: a window of its own, shown over the first at the same centred spot.
    PanelStart elsewhere(QString::fromStdString(otherBox.workingDirectory()), environment_);
    const xcb_window_t otherWindow = waitForWindow(elsewhere);
    QVERIFY2(otherWindow != XCB_NONE, "a panel in another folder showed no window");
    QCOMPARE(x11_->shownWindows().back().window, otherWindow);

    PanelStart again(spelt, environment_);
    waitForEndOrWindow(again);
    QVERIFY2(again.endedWithZero(), "the second start did not end with 0");
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     return x11_->shownWindows().back().window == firstWindow &&
                            x11_->inputFocus() == firstWindow;
                 },
                 generousMs),
             "the first window did not come forward");
    QCOMPARE(windowsOf(*x11_, first).size(), 1U);
    QCOMPARE(windowsOf(*x11_, elsewhere).size(), 1U);
}

void SingleWindowTest::socketOfAKilledPanelDoesNotBlock() {
    const Sandbox box;
    const QString folder = QString::fromStdString(box.workingDirectory());
    {
        PanelStart killed(folder, environment_);
        QVERIFY(waitForWindow(killed) != XCB_NONE);
        killed.kill();
    }
    const QStringList left = QDir(runtime_->path()).entryList(QDir::System | QDir::Files);
    QVERIFY2(!left.isEmpty(), "the killed panel left no socket");

    PanelStart next(folder, environment_);
    QVERIFY2(waitForWindow(next) != XCB_NONE, "the next panel showed no window");
    PanelStart again(folder, environment_);
    waitForEndOrWindow(again);
    QVERIFY2(again.endedWithZero(), "a start after the next one did not end with 0");
    QCOMPARE(windowsOf(*x11_, next).size(), 1U);
}

// The runtime folder as a hostile or broken session leaves it: the panels then meet in a folder
// of the user's own in the temporary folder.
enum class Runtime { Own, Unset, ReadOnly, OthersOwn, NoPrivateFolder };

void SingleWindowTest::startsAtTheSameInstantGiveOneWindow_data() {
    QTest::addColumn<Runtime>("runtime");
    QTest::newRow("the user's own runtime folder") << Runtime::Own;
    QTest::newRow("no runtime folder") << Runtime::Unset;
    QTest::newRow("a read-only runtime folder") << Runtime::ReadOnly;
    QTest::newRow("another user's runtime folder") << Runtime::OthersOwn;
    // Nowhere to meet: each panel opens its window, and says why.
    QTest::newRow("no private folder anywhere") << Runtime::NoPrivateFolder;
}

void SingleWindowTest::startsAtTheSameInstantGiveOneWindow() {
    QFETCH(Runtime, runtime);
    const Sandbox box;
    const QString folder = QString::fromStdString(box.workingDirectory());
    const QString runtimeFolder = runtime_->filePath(u"runtime"_s);
    QVERIFY(QDir().mkdir(runtimeFolder));
    QVERIFY(QDir().mkdir(runtime_->filePath(u"tmp"_s)));
    environment_.insert(u"TMPDIR"_s, runtime_->filePath(u"tmp"_s));
    environment_.insert(u"XDG_RUNTIME_DIR"_s, runtimeFolder);
    struct Unmount {
        QString folder;
        ~Unmount() {
            if (!folder.isEmpty()) {
                QProcess::execute(u"umount"_s, {folder});
            }
        }
    } unmount;
    if (runtime == Runtime::Unset) {
        environment_.remove(u"XDG_RUNTIME_DIR"_s);
    } else if (runtime == Runtime::ReadOnly || runtime == Runtime::NoPrivateFolder) {
        // Read-only to its owner, root included: a file system mounted so.
        if (QProcess::execute(u"mount"_s, {u"-t"_s, u"tmpfs"_s, u"-o"_s, u"ro,mode=0700"_s,
                                           u"tmpfs"_s, runtimeFolder}) != 0) {
            QSKIP("a read-only tmpfs could not be mounted (root is needed)");
        }
        unmount.folder = runtimeFolder;
        if (runtime == Runtime::NoPrivateFolder) {
            const QString taken = runtime_->filePath(u"tmp/norvu-panel-%1"_s.arg(::getuid()));
            QVERIFY(QDir().mkdir(taken));
            QVERIFY(
                QFile::setPermissions(taken, QFileDevice::ReadOther | QFileDevice::WriteOther |
                                                 QFileDevice::ExeOther | QFileDevice::ReadOwner |
                                                 QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        }
    } else if (runtime == Runtime::OthersOwn) {
        if (::getuid() != 0 ||
            ::chown(QFile::encodeName(runtimeFolder).constData(), 65534, 65534) != 0) {
            QSKIP("only root can give the folder to another user");
        }
    }
    // Each round ends by killing the panel that stayed, so each begins with a socket left behind.
    for (int round = 0; round < 20; ++round) {
        PanelStart one(folder, environment_);
        PanelStart other(folder, environment_);
        waitForEndOrWindow(one);
        waitForEndOrWindow(other);
        const std::size_t windows = windowsOf(*x11_, one).size() + windowsOf(*x11_, other).size();
        if (runtime == Runtime::NoPrivateFolder) {
            QCOMPARE(windows, 2U);
            for (PanelStart* start : {&one, &other}) {
                QVERIFY2(QTest::qWaitFor(
                             [&] { return start->said().contains(u"cannot find this one"_s); },
                             generousMs),
                         qPrintable(start->said()));
            }
            break;
        }
        const bool oneEnded = one.endedWithZero() || other.endedWithZero();
        QVERIFY2(windows == 1 && oneEnded,
                 qPrintable(u"round %1: %2 windows, %3 ended with 0"_s.arg(round).arg(windows).arg(
                     oneEnded ? u"one"_s : u"none"_s)));
    }
}

QTEST_GUILESS_MAIN(SingleWindowTest)
#include "single_window_test.moc"
