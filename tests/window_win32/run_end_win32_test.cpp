// The end of a run reaches the real Win32 window: the launcher's process handle is waited on by
// the thread pool, which posts the event to the window; a failed run brings up its box, and the
// buttons show what the run left. The scripts are the tests' own.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "launcher_win32.h"
#include "layout.h"
#include "win32_panel.h"

namespace norvu::testing {
namespace {

// Writes this script whatever the controller asked for, through the real writer.
class FailingScriptWriter : public ScriptWriter {
public:
    FailingScriptWriter(const Sandbox& box)
        : writer_(toWide(box.driveC()), toWide(box.workingDirectory())) {}
    std::optional<std::string> write(std::string_view path,
                                     const std::vector<std::string>& /*lines*/) override {
        return writer_.write(path, {"@echo off", "echo failing", "cmd /c exit 3"});
    }

private:
    Win32ScriptWriter writer_;
};

// The prompt of the first OK box owned by `owner`, answered; empty when none came.
std::wstring answerBox(HWND owner) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        HWND box = nullptr;
        while ((box = FindWindowExW(nullptr, box, L"#32770", nullptr)) != nullptr) {
            HWND ok = GetDlgItem(box, IDOK);
            if (GetWindow(box, GW_OWNER) == owner && IsWindowVisible(box) != 0 && ok != nullptr &&
                IsWindowVisible(ok) != 0) {
                std::wstring prompt = windowText(GetDlgItem(box, 0xFFFF));
                SendMessageW(ok, BM_CLICK, 0, 0);
                return prompt;
            }
        }
        Sleep(10);  // another thread's window: nothing to wait on but its appearance
    }
    return {};
}

TEST(Win32RunEnd, AFailedRunBringsUpItsBox) {
    SetCursorPos(0, 0);
    Sandbox box;
    box.makeDir("norvu\\sbin");
    Win32FileProbe probe(toWide(box.driveC()), toWide(box.workingDirectory()));
    FailingScriptWriter writer(box);
    Win32TextReader reader(toWide(box.driveC()), toWide(box.workingDirectory()));
    Win32Launcher launcher(toWide(box.workingDirectory()));
    RecordingProgramEnd programEnd;
    ScriptedLinks links;
    MainWindow window(GetModuleHandleW(nullptr));
    PanelController controller(window, window, {probe, writer, launcher, programEnd, links});
    window.attach(controller);
    window.load(probe, reader);
    window.show();

    SendMessageW(GetDlgItem(window.handle(), Form::control(Button::Install).id), BM_CLICK, 0, 0);
    std::wstring prompt;
    std::atomic<bool> answered = false;
    std::thread answer([&] {
        prompt = answerBox(window.handle());
        answered = true;
    });
    SendMessageW(GetDlgItem(window.handle(), Form::control(Button::Apply).id), BM_CLICK, 0, 0);
    // The box comes up inside the window's own message handling, once the run has ended.
    const bool came = testing::waitUntil([&] {
        MSG message{};
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) != 0) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        return answered.load();
    });
    answer.join();
    ASSERT_TRUE(came);
    EXPECT_EQ(prompt,
              L"norvu.bat ended with exit code 3.\nIts messages were shown in its console window.");
}

// Writes a script that installs into the sandbox's drive C: in two steps: the installed marker and
// the access log at once, the pid file once the test has made "go.txt".
class InstallingScriptWriter : public ScriptWriter {
public:
    InstallingScriptWriter(const Sandbox& box)
        : box_(box), writer_(toWide(box.driveC()), toWide(box.workingDirectory())) {}
    std::optional<std::string> write(std::string_view path,
                                     const std::vector<std::string>& /*lines*/) override {
        const std::string logs = "\"" + box_.native("C:\\norvu\\var\\logs") + "\"";
        return writer_.write(
            path, {"@echo off", "mkdir \"" + box_.native("C:\\norvu\\etc") + "\"", "mkdir " + logs,
                   "echo ran> \"" + box_.native(layout::accessLog) + "\"", ":wait",
                   "if exist go.txt goto done", "ping -n 2 127.0.0.1 > nul", "goto wait", ":done",
                   "echo 1> \"" + box_.native(layout::pidFile) + "\""});
    }

private:
    const Sandbox& box_;
    Win32ScriptWriter writer_;
};

// While the run goes on, a pointer move over Exit shows nothing of what the run is in the middle
// of; once it has ended, the buttons show what it left, with no pointer move.
TEST(Win32RunEnd, TheButtonsFollowTheEndOfTheRun) {
    SetCursorPos(0, 0);
    Sandbox box;
    box.makeDir("norvu\\sbin");
    Win32FileProbe probe(toWide(box.driveC()), toWide(box.workingDirectory()));
    InstallingScriptWriter writer(box);
    Win32TextReader reader(toWide(box.driveC()), toWide(box.workingDirectory()));
    Win32Launcher launcher(toWide(box.workingDirectory()), toWide(box.root() + "\\records"));
    RecordingProgramEnd programEnd;
    ScriptedLinks links;
    MainWindow window(GetModuleHandleW(nullptr));
    PanelController controller(window, window, {probe, writer, launcher, programEnd, links});
    window.attach(controller);
    window.load(probe, reader);
    window.show();
    const auto button = [&](Button which) {
        return GetDlgItem(window.handle(), Form::control(which).id);
    };
    // Caption, enabled and visible of the three buttons the installation decides.
    const auto states = [&] {
        std::vector<std::wstring> shown;
        for (const Button which : {Button::Install, Button::Uninstall, Button::Reset}) {
            HWND control = button(which);
            shown.push_back(windowText(control) +
                            (IsWindowEnabled(control) != 0 ? L" enabled" : L" disabled") +
                            (IsWindowVisible(control) != 0 ? L" visible" : L" hidden"));
        }
        return shown;
    };
    const auto pump = [] {
        MSG message{};
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) != 0) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    };

    // However the test ends, the script does too, before the sandbox goes.
    struct EndsTheRun {
        const Sandbox& box;
        Win32Launcher& launcher;
        ~EndsTheRun() {
            box.makeFile("go.txt");
            testing::waitUntil([&] { return !launcher.runInProgress(); });
        }
    } const ends{box, launcher};
    SendMessageW(button(Button::Install), BM_CLICK, 0, 0);
    SendMessageW(button(Button::Apply), BM_CLICK, 0, 0);
    const std::vector<std::wstring> before = states();
    ASSERT_TRUE(testing::waitUntil([&] {
        pump();
        return box.exists(layout::accessLog);
    }));
    SendMessageW(button(Button::Exit), WM_MOUSEMOVE, 0, MAKELPARAM(10, 10));
    ASSERT_TRUE(launcher.runInProgress()) << "the run ended before the pointer moved";
    EXPECT_EQ(states(), before);

    box.makeFile("go.txt");
    ASSERT_TRUE(testing::waitUntil([&] {
        pump();
        return IsWindowVisible(button(Button::Uninstall)) != 0;
    }));
    EXPECT_FALSE(launcher.runInProgress());
    EXPECT_EQ(states(),
              (std::vector<std::wstring>{L"Install disabled hidden", L"Uninstall enabled visible",
                                         L"Reset enabled visible"}));
}

}  // namespace
}  // namespace norvu::testing
