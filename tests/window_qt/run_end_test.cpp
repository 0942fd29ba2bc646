// The end of a run reaches the real window without polling: the launcher's descriptor of the run
// is watched by the window's event loop, and a failed run brings up its box. A fake `wineconsole`
// ends with the status each row gives.
#include <sys/stat.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/launcher_linux.h"
#include "tests/support/counting_launcher.h"
#include "tests/support/held_service.h"
#include "tests/window_qt/window_fixture.h"

namespace {

using norvu::testing::WindowSandbox;

void plant(const std::string& file, const std::string& script) {
    norvu::testing::makeFile(file, script);
    ::chmod(file.c_str(), 0755);
}

// A working directory and drive C: with the bundle's sbin, whose `wineconsole` ends at once with
// `status`, which it leaves in the code file its line names, as the line's cmd does; and the real
// platform pieces over them.
struct EndingRun {
    explicit EndingRun(int status) {
        plant(norvu::testing::join(bin, "wine"), "#!/bin/sh\n");
        const std::string code = std::to_string(status);
        plant(norvu::testing::join(bin, "wineconsole"),
              R"(#!/bin/sh
for line; do :; done
file=$(printf '%s' "$line" | /usr/bin/sed -n 's/.*>\\\\?\\unix\([^& ]*\).*/\1/p' | /usr/bin/tr '\\' /)
printf '%s\r\n' )" +
                  code + R"( > "$file"
exit )" + code + "\n");
        sandbox.makeDir("norvu\\sbin");
    }

    const WindowSandbox sandbox;
    const std::string bin = norvu::testing::join(sandbox.root(), "bin");
    const std::string cwd = std::filesystem::current_path().string();
    norvu::LinuxFileProbe probe{sandbox.driveC(), cwd};
    norvu::LinuxScriptWriter writer{sandbox.driveC(), cwd};
    norvu::LinuxTextReader reader{sandbox.driveC(), cwd};
    norvu::LinuxLauncher launcher{cwd, "", bin, norvu::testing::join(sandbox.root(), "records")};
    norvu::testing::RecordingProgramEnd programEnd;
    norvu::testing::ScriptedLinks links;
};

// Reads and closes any box that comes up, so that a box where none belongs fails the test instead
// of holding it.
class BoxCloser {
public:
    BoxCloser() {
        QObject::connect(&poll_, &QTimer::timeout, &poll_, [this] {
            if (auto* up = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                shown = up->text();
                up->accept();
            }
        });
        poll_.start(10);
    }

    QString shown;

private:
    QTimer poll_;
};

}  // namespace

class RunEndTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void failedRunShowsItsBox_data();
    void failedRunShowsItsBox();
    void exitAndTheWindowGoingDuringTheCheck();
};

void RunEndTest::failedRunShowsItsBox_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("box");
    QTest::newRow("Failure") << 3
                             << QStringLiteral(
                                    "norvu.bat ended with exit code 3.\nIts console "
                                    "window keeps its messages until a key is pressed there.");
    QTest::newRow("Success") << 0 << QString();
}

void RunEndTest::failedRunShowsItsBox() {
    QFETCH(int, status);
    QFETCH(QString, box);
    EndingRun run(status);
    norvu::testing::CountingLauncher launcher(run.launcher);
    norvu::MainWindow window;
    // The run's descriptor stays readable once the run has ended: a notifier left enabled would
    // raise the event again and again. From the second event on it is switched off here, so that
    // the row fails by its own checks instead of spinning until the test runner ends it.
    const auto notifiers = [&window] { return window.findChildren<QSocketNotifier*>(); };
    launcher.onTake = [&](int take) {
        if (take > 1) {
            for (QSocketNotifier* notifier : notifiers()) {
                notifier->setEnabled(false);
            }
        }
    };
    norvu::PanelController controller(window, window,
                                      {run.probe, run.writer, launcher, run.programEnd, run.links});
    window.attach(controller);
    window.load(run.probe, run.reader);
    window.show();
    const BoxCloser boxes;
    window.findChild<QPushButton*>(QStringLiteral("install"))->click();
    window.findChild<QPushButton*>(QStringLiteral("Apply"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(launcher.takes >= 1, 60000);
    if (!box.isEmpty()) {
        QTRY_COMPARE_WITH_TIMEOUT(boxes.shown, box, 60000);
    }
    QCOMPARE(boxes.shown, box);
    const QList<QSocketNotifier*> left = notifiers();
    QVERIFY2(std::none_of(left.begin(), left.end(),
                          [](const QSocketNotifier* notifier) { return notifier->isEnabled(); }),
             "the run-end notifier is still enabled after the run's end");
    QVERIFY2(launcher.takes == 1,
             qPrintable(QStringLiteral("the run-end event came %1 times, not once: its notifier "
                                       "was left enabled after the run's end")
                            .arg(launcher.takes.load())));
}

// The check after a failed run is held in the service manager's question: the window's loop goes
// on meanwhile, Exit ends the program and takes the script, and the window goes before the answer
// has come back: no box comes, and nothing is left to call it.
void RunEndTest::exitAndTheWindowGoingDuringTheCheck() {
    EndingRun run(3);
    norvu::testing::HeldService service;
    auto window = std::make_unique<norvu::MainWindow>();
    norvu::PanelController controller(
        *window, *window,
        {run.probe, run.writer, run.launcher, run.programEnd, run.links, &service});
    window->attach(controller);
    window->load(run.probe, run.reader);
    window->show();
    const BoxCloser boxes;
    window->findChild<QPushButton*>(QStringLiteral("install"))->click();
    window->findChild<QPushButton*>(QStringLiteral("Apply"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(service.holding(), 60000);

    int turns = 0;
    QTimer loop;
    QObject::connect(&loop, &QTimer::timeout, &loop, [&turns] { ++turns; });
    loop.start(10);
    QTRY_VERIFY(turns >= 3);
    QVERIFY2(service.holding(), "the window's loop ran only once the question had been answered");
    QVERIFY(run.probe.fileExists("norvu.bat"));
    window->findChild<QPushButton*>(QStringLiteral("Command2"))->click();
    QCOMPARE(run.programEnd.ends, 1);
    QVERIFY2(!run.probe.fileExists("norvu.bat"), "Exit during the check left norvu.bat");
    QVERIFY(service.holding());

    service.release();
    window.reset();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCOMPARE(service.answered(), 1);
    QCOMPARE(boxes.shown, QString());
    QVERIFY2(!controller.lastRunReport(), "the run's end reached the controller after its window");
}

QTEST_MAIN(RunEndTest)
#include "run_end_test.moc"
