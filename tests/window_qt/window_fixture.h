#pragma once

// The real window wired to the real controller over real files: the support sandbox holds the
// working directory and drive C:, and the process runs in that working directory as the panel
// does. Only the launcher and the end of the program are stand-ins, so tests can watch them.

#include <QImage>
#include <QMap>
#include <QTest>
#include <QWidget>
#include <filesystem>
#include <string>

#include "panel/panel_controller.h"
#include "platform/file_probe_linux.h"
#include "platform/script_writer_linux.h"
#include "platform/text_reader_linux.h"
#include "tests/support/recording_doubles.h"
#include "tests/support/sandbox.h"
#include "window/qt/main_window.h"

namespace norvu::testing {

// A sandbox that is the process's current directory while it lives.
class WindowSandbox : public Sandbox {
public:
    WindowSandbox() : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(workingDirectory());
    }
    ~WindowSandbox() {
        std::error_code ignored;
        std::filesystem::current_path(previous_, ignored);
    }
    WindowSandbox(const WindowSandbox&) = delete;
    WindowSandbox& operator=(const WindowSandbox&) = delete;

private:
    std::filesystem::path previous_;
};

// The window as the program builds it, with the controller behind it.
class Panel {
public:
    explicit Panel(const Sandbox& box)
        : probe(box.driveC(), std::filesystem::current_path()),
          writer(box.driveC(), std::filesystem::current_path()),
          reader(box.driveC(), std::filesystem::current_path()),
          controller(window, window, {probe, writer, launcher, programEnd, links}) {}

    // Wires the window to the controller and raises its load event.
    void load() {
        window.attach(controller);
        window.load(probe, reader);
    }
    /// Loads the window and shows it; false when it was not exposed in time.
    [[nodiscard]] bool showLoaded() {
        load();
        window.show();
        return QTest::qWaitForWindowExposed(&window);
    }

    template <typename T = QWidget>
    T* control(const char* name) {
        return window.findChild<T*>(QString::fromLatin1(name));
    }

    LinuxFileProbe probe;
    LinuxScriptWriter writer;
    LinuxTextReader reader;
    RecordingLauncher launcher;
    RecordingProgramEnd programEnd;
    ScriptedLinks links;
    MainWindow window;
    PanelController controller;
};

/// Leaves a hidden "norvu.bat" in the working directory, as a pending action does.
inline bool leavePendingScript(const Sandbox& box) {
    return makeFile(box.native("norvu.bat"), "Title x\r\n") &&
           setRawAttributes(box.native("norvu.bat"), {.hidden = true});
}

// The colour that covers most of `area` of `image`.
inline QColor dominantColour(const QImage& image, QRect area) {
    QMap<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            ++counts[image.pixel(x, y) | 0xFF000000U];
        }
    }
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            best = it.key();
            most = it.value();
        }
    }
    return QColor::fromRgb(best);
}

// True when some pixel of `area` has exactly `colour`.
inline bool holdsColour(const QImage& image, QRect area, QColor colour) {
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if ((image.pixel(x, y) | 0xFF000000U) == (colour.rgb() | 0xFF000000U)) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace norvu::testing
