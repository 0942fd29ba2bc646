// A flood of pointer moves over Exit (`Command2`) delivered to the real window, through Qt's own
// input path, while nothing on disk changes: the time per move, and how often the window, its
// buttons and its labels repaint. The floor is the same flood over a bare QPushButton with mouse
// tracking. Runs offscreen unless QT_QPA_PLATFORM says otherwise. Prints table rows on standard
// output.
//
// Usage: norvu_flood_bench [MOVES]

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>

#include "bench/result_table.h"
#include "bench/scratch_tree.h"
#include "panel/panel_controller.h"
#include "platform/file_probe_linux.h"
#include "platform/script_writer_linux.h"
#include "platform/text_reader_linux.h"
#include "tests/support/recording_doubles.h"
#include "window/qt/main_window.h"

namespace {

using norvu::bench::Quantity;
using norvu::bench::ResultTable;
using norvu::bench::ScratchTree;

// Counts the paint events of the widgets it watches, by object name, and the pointer moves that
// reach one of them.
class EventCounter final : public QObject {
public:
    explicit EventCounter(const QWidget* movesOf) : movesOf_(movesOf) {}

    void watch(QWidget* widget) { widget->installEventFilter(this); }
    void reset() {
        paints.clear();
        moves = 0;
    }
    [[nodiscard]] int totalPaints() const {
        int total = 0;
        for (const auto& [name, count] : paints) {
            total += count;
        }
        return total;
    }

    std::map<std::string, int> paints;
    int moves = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints[watched->objectName().toStdString()];
        } else if (event->type() == QEvent::MouseMove && watched == movesOf_) {
            ++moves;
        }
        return false;
    }

private:
    const QWidget* movesOf_;
};

struct Flood {
    double nanoseconds = 0;
    int moves = 0;
    int paints = 0;
    std::string paintsBy;
};

// Shows `window`, moves the pointer onto `target` once, lets every paint of that settle, then
// floods `target` with `moves` moves a pixel apart, all inside it.
Flood flood(QWidget& window, QWidget& target, int moves) {
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        throw std::runtime_error("the window was not exposed");
    }
    EventCounter counter(&target);
    counter.watch(&window);
    for (QWidget* child : window.findChildren<QWidget*>()) {
        if (qobject_cast<QAbstractButton*>(child) != nullptr ||
            qobject_cast<QLabel*>(child) != nullptr) {
            counter.watch(child);
        }
    }
    QWindow* handle = window.windowHandle();
    const QPoint centre = target.geometry().center();
    QTest::mouseMove(handle, centre);
    QTest::qWait(200);
    counter.reset();

    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < moves; ++i) {
        QTest::mouseMove(handle, centre + QPoint(i % 2 == 0 ? 1 : -1, (i / 2) % 2));
    }
    const double elapsed = static_cast<double>(timer.nsecsElapsed());
    // Repaints are posted; give every one of them the chance to arrive.
    QTest::qWait(200);

    Flood result{elapsed, counter.moves, counter.totalPaints(), {}};
    for (const auto& [name, count] : counter.paints) {
        result.paintsBy +=
            (result.paintsBy.empty() ? "" : ", ") + name + " " + std::to_string(count);
    }
    // A change must show as a repaint, or the zero above would prove nothing.
    counter.reset();
    target.update();
    QTest::qWait(100);
    if (counter.paints[target.objectName().toStdString()] == 0) {
        throw std::runtime_error("a repaint of " + target.objectName().toStdString() +
                                 " was not seen: repaints cannot be counted here");
    }
    window.hide();
    return result;
}

// The real window on a drive that is installed (marker, access log, pid) or empty.
Flood floodPanel(bool installed, int moves) {
    const ScratchTree tree(installed ? "flood-installed" : "flood-empty");
    if (installed) {
        tree.install();
    }
    norvu::LinuxFileProbe probe(tree.paths());
    norvu::LinuxScriptWriter writer(tree.paths());
    norvu::LinuxTextReader reader(tree.paths());
    norvu::testing::RecordingLauncher launcher;
    norvu::testing::RecordingProgramEnd programEnd;
    norvu::testing::ScriptedLinks links;
    norvu::MainWindow window;
    norvu::PanelController controller(window, window, {probe, writer, launcher, programEnd, links});
    window.attach(controller);
    window.load(probe, reader);
    auto* exit = window.findChild<QWidget*>(QStringLiteral("Command2"));
    if (exit == nullptr) {
        throw std::runtime_error("no Command2 in the window");
    }
    return flood(window, *exit, moves);
}

// The toolkit alone: a window of the same size with one button of Exit's size that tracks the
// mouse, and nothing behind its moves.
Flood floodBareButton(int moves) {
    QWidget window;
    window.setFixedSize(268, 191);
    auto* button = new QPushButton(QStringLiteral("Exit"), &window);
    button->setObjectName(QStringLiteral("bare"));
    button->setGeometry(158, 103, 73, 33);
    button->setMouseTracking(true);
    return flood(window, *button, moves);
}

std::string perMove(const Flood& run) {
    return Quantity{run.nanoseconds}.text() + " (" + Quantity{run.nanoseconds / run.moves}.text() +
           "/move)";
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    const int moves = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
    try {
        const Flood bare = floodBareButton(moves);
        std::fprintf(stderr, "bare button: %s, %d moves arrived, %d repaints\n",
                     perMove(bare).c_str(), bare.moves, bare.paints);
        for (const bool installed : {false, true}) {
            const Flood run = floodPanel(installed, moves);
            const std::string drive = installed ? "installed and running" : "nothing installed";
            std::fprintf(stderr, "%s: %s, %d moves arrived, repaints: %s\n", drive.c_str(),
                         perMove(run).c_str(), run.moves,
                         run.paintsBy.empty() ? "none" : run.paintsBy.c_str());
            if (run.moves != moves) {
                throw std::runtime_error(std::to_string(run.moves) + " of " +
                                         std::to_string(moves) + " moves reached Command2");
            }
            const std::string what = std::to_string(moves) + " moves over Exit, " + drive;
            std::cout << ResultTable::row(what, perMove(run), perMove(bare) + ", bare QPushButton",
                                          run.nanoseconds / bare.nanoseconds, "< 1 s",
                                          run.nanoseconds < 1e9)
                      << '\n'
                      << ResultTable::row(
                             "repaints during the flood, " + drive,
                             std::to_string(run.paints) +
                                 (run.paintsBy.empty() ? "" : " (" + run.paintsBy + ")"),
                             "0", std::nullopt, "0", run.paints == 0)
                      << '\n';
        }
    } catch (const std::exception& error) {
        std::cerr << argv[0] << ": " << error.what() << '\n';
        return 1;
    }
    return 0;
}
