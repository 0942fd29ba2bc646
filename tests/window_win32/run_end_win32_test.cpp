// The end of a run reaches the real Win32 window: the launcher's process handle is waited on by
// the thread pool, which posts the event to the window, and a failed run brings up its box. The
// script is the test's own, one that ends with exit code 3.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "launcher_win32.h"
#include "win32_panel.h"

namespace norvu::testing {
namespace {

// Writes this script whatever the controller asked for, through the real writer.
class FailingScriptWriter : public ScriptWriter {
public:
    FailingScriptWriter(const Sandbox& box)
        : writer_(toWide(box.driveC()), toWide(box.workingDirectory())) {}
    std::optional<FileIdentity> write(std::string_view path,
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

}  // namespace
}  // namespace norvu::testing
