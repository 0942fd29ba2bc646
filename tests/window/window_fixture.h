#pragma once

// The real window wired to the real controller over real files: a temporary directory holds the
// working directory and drive C:, and the process runs in that working directory as the panel
// does. Only the launcher and the end of the program are stand-ins, so tests can watch them.

#include <sys/xattr.h>

#include <QDir>
#include <QImage>
#include <QMap>
#include <QTemporaryDir>
#include <QWidget>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "file_probe_posix.h"
#include "launcher.h"
#include "main_window.h"
#include "panel_controller.h"
#include "panel_doubles.h"
#include "program_end.h"
#include "script_writer_posix.h"
#include "text_reader_posix.h"

namespace norvu::testing {

// A temporary directory with the working directory `work` and drive C: `drive_c`; the process's
// current directory is `work` while it lives.
class Sandbox {
public:
    Sandbox() : previous_(QDir::currentPath()) {
        const std::filesystem::path base(root_.path().toStdString());
        work = base / "work";
        drive = base / "drive_c";
        std::filesystem::create_directories(work);
        std::filesystem::create_directories(drive);
        QDir::setCurrent(QString::fromStdString(work.string()));
    }
    ~Sandbox() { QDir::setCurrent(previous_); }
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    // Writes `bytes` to `relative` below `base`, making the directories on the way.
    static void write(const std::filesystem::path& file, std::string_view bytes) {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    // Sets Wine's DOS attributes on a file ("0x2" hidden, "0x4" system).
    static bool setDosAttributes(const std::filesystem::path& file, const char* value) {
        return ::setxattr(file.c_str(), "user.DOSATTRIB", value,
                          std::char_traits<char>::length(value), 0) == 0;
    }

    std::filesystem::path work;
    std::filesystem::path drive;

private:
    QTemporaryDir root_;
    QString previous_;
};

// The window as the program builds it, with the controller behind it.
class Panel {
public:
    explicit Panel(const Sandbox& box)
        : probe(box.drive, std::filesystem::current_path()),
          writer(box.drive, std::filesystem::current_path()),
          reader(box.drive, std::filesystem::current_path()),
          controller(window, window, {probe, writer, launcher, programEnd}) {}

    // Wires the window to the controller and raises its load event.
    void load() {
        window.attach(controller);
        window.load(probe, reader);
    }

    template <typename T = QWidget>
    T* control(const char* name) {
        return window.findChild<T*>(QString::fromLatin1(name));
    }

    PosixFileProbe probe;
    PosixScriptWriter writer;
    PosixTextReader reader;
    RecordingLauncher launcher;
    RecordingProgramEnd programEnd;
    MainWindow window;
    PanelController controller;
};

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
