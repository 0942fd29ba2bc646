// The Qt window through the check after a run whose service stays start pending for longer than
// the check waits (5 s): the real window, controller, launcher and service manager, the demo
// bundle's install run for real in Wine's console. A thread of the bench's own sends the window's
// thread one call after another (a queued call it waits for) from Apply until the box after the
// run is up, and the row gives the longest round trip from the run's end to the box: the longest
// time the window went without answering during the check. Needs WINEPREFIX (a prefix of its own,
// with a persistent wineserver) and a display.
//
// Usage: norvu_check_gap_bench BUNDLE_DIRECTORY

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/result_table.h"
#include "panel/panel_controller.h"
#include "platform/file_probe_linux.h"
#include "platform/launcher_linux.h"
#include "platform/link_finder_linux.h"
#include "platform/script_writer_linux.h"
#include "platform/service_status_linux.h"
#include "platform/text_reader_linux.h"
#include "platform/wine_paths_linux.h"
#include "tests/support/recording_doubles.h"
#include "tests/support/sandbox.h"
#include "window/qt/main_window.h"

namespace {

using Clock = std::chrono::steady_clock;
using norvu::bench::ResultTable;

constexpr auto runLimit = std::chrono::seconds(90);

std::string searchPath() {
    const char* path = std::getenv("PATH");
    return path != nullptr ? path : "/usr/bin:/bin";
}

// The longest gap, in milliseconds, and how long the box took after Apply.
struct Gap {
    double longest = 0;
    double toBox = 0;  // from the run's end
    std::size_t trips = 0;
    std::string box;
};

Gap measure(const std::string& prefix, const std::string& bundle) {
    const std::string driveC = norvu::WinePaths::driveCOf(prefix);
    const norvu::testing::Sandbox sandbox(norvu::testing::Sandbox::OnDrive{driveC});
    std::filesystem::copy(bundle, sandbox.native("norvu"),
                          std::filesystem::copy_options::recursive);
    sandbox.makeFile("norvu\\etc\\norvu.conf",
                     sandbox.read("norvu\\etc\\norvu.conf") + "start_pending 20\r\n");
    const std::string& work = sandbox.workingDirectory();
    norvu::LinuxFileProbe probe(driveC, work);
    norvu::LinuxScriptWriter writer(driveC, work);
    norvu::LinuxTextReader reader(driveC, work);
    norvu::LinuxLauncher launcher(work, prefix, searchPath());
    norvu::LinuxLinkFinder links(norvu::WinePaths(driveC, work));
    norvu::LinuxServiceStatus service(prefix, searchPath());
    norvu::testing::RecordingProgramEnd programEnd;
    norvu::MainWindow window;
    norvu::PanelController controller(window, window,
                                      {probe, writer, launcher, programEnd, links, &service});
    window.attach(controller);
    window.load(probe, reader);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        throw std::runtime_error("the window was not exposed");
    }

    Gap gap;
    std::atomic<bool> boxUp = false;
    QTimer boxes;
    QObject::connect(&boxes, &QTimer::timeout, &boxes, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            gap.box = box->text().toStdString();
            boxUp = true;
            box->done(QMessageBox::Ok);
        }
    });
    window.findChild<QPushButton*>(QStringLiteral("install"))->click();
    struct RoundTrip {
        Clock::time_point sent;
        Clock::time_point answered;
    };
    std::mutex guard;
    std::vector<RoundTrip> trips;
    std::atomic<bool> finished = false;
    std::thread answers([&] {
        while (!boxUp) {
            const Clock::time_point sent = Clock::now();
            QMetaObject::invokeMethod(
                &window, [] {}, Qt::BlockingQueuedConnection);
            const std::lock_guard<std::mutex> hold(guard);
            trips.push_back({sent, Clock::now()});
        }
        finished = true;
    });
    boxes.start(1);
    window.findChild<QPushButton*>(QStringLiteral("Apply"))->click();
    // The run's end is the event of the window's notifier on the run, seen before the window's
    // own handler runs.
    struct RunEndSeen : QObject {
        std::optional<Clock::time_point> at;
        bool eventFilter(QObject* /*watched*/, QEvent* event) override {
            if (event->type() == QEvent::SockAct && !at) {
                at = Clock::now();
            }
            return false;
        }
    } runEnd;
    for (QSocketNotifier* notifier : window.findChildren<QSocketNotifier*>()) {
        notifier->installEventFilter(&runEnd);
    }
    const bool came =
        QTest::qWaitFor([&] { return boxUp.load(); },
                        static_cast<int>(std::chrono::milliseconds(runLimit).count()));
    const Clock::time_point boxShown = Clock::now();
    // The thread's last call is answered by the loop that runs on here.
    boxUp = true;
    static_cast<void>(QTest::qWaitFor([&] { return finished.load(); }));
    answers.join();
    const std::optional<Clock::time_point> runEnded = runEnd.at;
    if (!came || !runEnded) {
        throw std::runtime_error("no box came after the run");
    }
    // The longest answer that was awaited during the check, from the run's end to the box.
    Clock::duration longest{};
    for (const RoundTrip& trip : trips) {
        if (trip.answered > *runEnded && trip.sent < boxShown) {
            longest = std::max(longest, trip.answered - trip.sent);
        }
    }
    gap.longest = std::chrono::duration<double, std::milli>(longest).count();
    gap.toBox = std::chrono::duration<double, std::milli>(boxShown - *runEnded).count();
    gap.trips = trips.size();
    window.hide();
    return gap;
}

}  // namespace

int main(int argc, char** argv) {
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    const char* prefix = std::getenv("WINEPREFIX");
    if (argc < 2 || prefix == nullptr) {
        std::fprintf(stderr, "usage: WINEPREFIX=DIR norvu_check_gap_bench BUNDLE_DIRECTORY\n");
        return 2;
    }
    try {
        const Gap gap = measure(prefix, argv[1]);
        std::fprintf(stderr,
                     "Qt window: longest gap %.1f ms in %zu round trips; the box %.0f ms after the "
                     "run's end: %s\n",
                     gap.longest, gap.trips, gap.toBox, gap.box.c_str());
        if (gap.box.find("start pending") == std::string::npos) {
            throw std::runtime_error("the check did not end on a pending state: " + gap.box);
        }
        char measured[32];
        std::snprintf(measured, sizeof measured, "%.1f ms", gap.longest);
        std::cout << ResultTable::row(
                         "Qt window: longest gap in its answers during a 5 s pending state "
                         "(from the run's end to the box)",
                         measured, "—", std::nullopt, "≤ 100 ms", gap.longest <= 100.0)
                  << '\n';
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "norvu_check_gap_bench: %s\n", failure.what());
        return 1;
    }
    return 0;
}
