// The end of a run reaches the real Win32 window: the launcher's process handle is waited on by
// the thread pool, which posts the event to the window. A run that fails keeps its console window
// open with its messages and a last line saying so until a key is pressed there, with real input,
// and the box comes as soon as the script has ended. A run that succeeds closes its console by
// itself, and no box comes.
// The script is the test's own, one that ends with the row's exit code. And the buttons show what
// a run left once it has ended.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "panel/layout.h"
#include "platform/launcher_win32.h"
#include "tests/support/counting_launcher.h"
#include "tests/support/held_service.h"
#include "tests/support/recording_doubles.h"
#include "tests/window_win32/win32_panel.h"

namespace norvu::testing {
namespace {

using namespace std::chrono_literals;

constexpr const wchar_t* consoleTitle = L"Norvu run-end test";

// Writes a script ending with `status` whatever the controller asked for, through the real writer.
class EndingScriptWriter : public ScriptWriter {
public:
    explicit EndingScriptWriter(const Sandbox& box)
        : writer_(toWide(box.driveC()), toWide(box.workingDirectory())) {}
    std::optional<std::string> write(std::string_view path,
                                     const std::vector<std::string>& /*lines*/) override {
        return writer_.write(
            path, {"@echo off", "Title " + narrow(consoleTitle), "echo the run's own message",
                   "exit " + std::to_string(status)});
    }

    int status = 0;

private:
    Win32ScriptWriter writer_;
};

// The thread pool's calls of each wait the window registers for a run's end. The first call is
// passed on to the window, later ones are only counted: a process handle stays signalled, so a
// wait that is not told to call once calls again and again, and would bury the window under
// run-end events until the test runner ended the test; counted, the test fails by its own checks.
struct CountedWait {
    WAITORTIMERCALLBACK callback;
    PVOID context;
    std::atomic<int> calls = 0;
};

std::deque<CountedWait>& countedWaits() {
    static std::deque<CountedWait> waits;
    return waits;
}

VOID CALLBACK countCall(PVOID context, BOOLEAN timedOut) {
    auto* wait = static_cast<CountedWait*>(context);
    if (++wait->calls == 1) {
        wait->callback(wait->context, timedOut);
    }
}

BOOL WINAPI countingRegistration(PHANDLE handle, HANDLE object, WAITORTIMERCALLBACK callback,
                                 PVOID context, ULONG milliseconds, ULONG flags) {
    CountedWait& wait = countedWaits().emplace_back(callback, context);
    return RegisterWaitForSingleObject(handle, object, countCall, &wait, milliseconds, flags);
}

// Every wait registered so far called its window once, and no more.
void expectEachWaitCalledOnce() {
    for (const CountedWait& wait : countedWaits()) {
        EXPECT_EQ(wait.calls, 1) << "the run-end wait called back " << wait.calls
                                 << " times: it must be registered to call back once only";
    }
}

// Dispatches the window's messages until `done()` holds; false when a minute passed first.
template <typename Condition>
bool pumpUntil(Condition done) {
    return testing::waitUntil([&] {
        MSG message{};
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) != 0) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        return done();
    });
}

// console_driver.exe (tests/platform) with these arguments, the window's messages dispatched
// meanwhile; its exit status, or -1 when it could not be run.
int driveConsole(const std::wstring& arguments) {
    std::wstring driver = toWide(NORVU_CONSOLE_DRIVER);
    if (driver.starts_with(L'/')) {
        driver = L"Z:" + driver;  // built off Windows, run under Wine
    }
    std::replace(driver.begin(), driver.end(), L'/', L'\\');
    std::wstring commandLine = L"\"" + driver + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // Without a console of its own, so that it can attach to the script's.
    if (!CreateProcessW(driver.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                        DETACHED_PROCESS, nullptr, nullptr, &startup, &process)) {
        return -1;
    }
    CloseHandle(process.hThread);
    const bool ended =
        pumpUntil([&] { return WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0; });
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    return ended ? static_cast<int>(code) : -1;
}

// The OK box owned by `owner` that is up now, if any.
HWND boxOf(HWND owner) {
    HWND box = nullptr;
    while ((box = FindWindowExW(nullptr, box, L"#32770", nullptr)) != nullptr) {
        if (GetWindow(box, GW_OWNER) == owner && IsWindowVisible(box) != 0) {
            return box;
        }
    }
    return nullptr;
}

// Answers, from a thread of its own, the first OK box owned by `owner`, keeping its prompt.
class BoxAnswer {
public:
    explicit BoxAnswer(HWND owner)
        : thread_([this, owner] {
              while (!stop_) {
                  const HWND box = boxOf(owner);
                  const HWND ok = box != nullptr ? GetDlgItem(box, IDOK) : nullptr;
                  if (ok != nullptr && IsWindowVisible(ok) != 0) {
                      prompt_ = windowText(GetDlgItem(box, 0xFFFF));
                      SendMessageW(ok, BM_CLICK, 0, 0);
                      answered_ = true;
                      return;
                  }
                  Sleep(10);  // another thread's window: nothing to wait on but its appearance
              }
          }) {}
    BoxAnswer(const BoxAnswer&) = delete;
    BoxAnswer& operator=(const BoxAnswer&) = delete;
    BoxAnswer(BoxAnswer&&) = delete;
    BoxAnswer& operator=(BoxAnswer&&) = delete;
    ~BoxAnswer() {
        stop_ = true;
        thread_.join();
    }

    [[nodiscard]] bool answered() const { return answered_; }
    /// Once answered() holds.
    [[nodiscard]] const std::wstring& prompt() const { return prompt_; }

private:
    std::atomic<bool> stop_ = false;
    std::atomic<bool> answered_ = false;
    std::wstring prompt_;
    std::thread thread_;
};

class Win32RunEnd : public ::testing::Test {
protected:
    void SetUp() override {
        countedWaits().clear();
        SetCursorPos(0, 0);
        box_.makeDir("norvu\\sbin");
        window_.attach(controller_);
        window_.load(probe_, reader_);
        window_.show();
    }

    void installAndApply(int status) {
        writer_.status = status;
        click(Button::Install);
        click(Button::Apply);
    }
    void failedRunKeepsItsConsoleAndHoldsNothing(int status);
    void click(Button button) {
        SendMessageW(GetDlgItem(window_.handle(), Form::control(button).id), BM_CLICK, 0, 0);
    }

    Sandbox box_;
    Win32FileProbe probe_{toWide(box_.driveC()), toWide(box_.workingDirectory())};
    EndingScriptWriter writer_{box_};
    Win32TextReader reader_{toWide(box_.driveC()), toWide(box_.workingDirectory())};
    Win32Launcher realLauncher_{toWide(box_.workingDirectory())};
    CountingLauncher launcher_{realLauncher_};
    RecordingProgramEnd programEnd_;
    ScriptedLinks links_;
    MainWindow window_{GetModuleHandleW(nullptr), &countingRegistration};
    PanelController controller_{
        window_, window_, {probe_, writer_, launcher_, programEnd_, links_}};
};

// A failed run, its script ended by an `exit` of its own: the box comes as soon as the script has
// ended, while its console window still shows the exit code's line, the same full code. The run is
// over for everyone: the window offers its next action, another panel sees no run, and Exit
// removes the script, which nothing holds any more. The console closes at a key pressed there.
void Win32RunEnd::failedRunKeepsItsConsoleAndHoldsNothing(int status) {
    const BoxAnswer answer(window_.handle());
    installAndApply(status);
    const std::wstring code = std::to_wstring(status);
    ASSERT_TRUE(pumpUntil([&] { return answer.answered(); })) << "no box came";
    EXPECT_EQ(answer.prompt(), L"norvu.bat ended with exit code " + code +
                                   L".\nIts console window keeps its messages until a key is "
                                   L"pressed there.");
    EXPECT_EQ(driveConsole(std::wstring(L"read \"") + consoleTitle +
                           L"\" \"norvu.bat ended with exit code " + code +
                           L". Press a key to close this window.\""),
              0)
        << "the console did not keep the exit code's line";
    EXPECT_FALSE(launcher_.runInProgress());
    EXPECT_FALSE(Win32Launcher(toWide(box_.workingDirectory())).runInProgress());
    const HWND install = GetDlgItem(window_.handle(), Form::control(Button::Install).id);
    EXPECT_TRUE(IsWindowVisible(install) != 0 && IsWindowEnabled(install) != 0);

    ASSERT_TRUE(box_.exists(layout::actionScript));
    click(Button::Exit);
    EXPECT_EQ(programEnd_.ends, 1);
    EXPECT_FALSE(box_.exists(layout::actionScript));
    EXPECT_EQ(driveConsole(std::wstring(L"press \"") + consoleTitle + L"\""), 0);
    expectEachWaitCalledOnce();
}

TEST_F(Win32RunEnd, AFailedRunKeepsItsConsoleAndHoldsNothing) {
    failedRunKeepsItsConsoleAndHoldsNothing(3);
}

// 256 is 0 in the 8 bits of a Unix exit status.
TEST_F(Win32RunEnd, AFailedRunKeepsItsConsoleWithTheFullCode) {
    failedRunKeepsItsConsoleAndHoldsNothing(256);
}

// A script that succeeds, where the check after it finds the install not done: the box says what
// it found, and keeps no note of a kept console, which closed by itself.
TEST_F(Win32RunEnd, ARunWhoseActionDidNotTakeEffectBringsUpWhatTheCheckFound) {
    ScriptedService service;
    service.word.state = ServiceState::Stopped;
    service.word.win32ExitCode = 1066;
    service.word.serviceExitCode = 42;
    PanelController checking(window_, window_,
                             {probe_, writer_, launcher_, programEnd_, links_, &service});
    window_.attach(checking);
    const BoxAnswer answer(window_.handle());
    installAndApply(0);
    ASSERT_TRUE(pumpUntil([&] { return answer.answered(); }));
    EXPECT_EQ(answer.prompt(),
              L"norvu.bat ended with exit code 0, but its action did not take effect.\n"
              L"C:\\norvu\\etc is not there: the proxy was not installed.\n"
              L"The service norvu is stopped: service-specific error 42.");
    expectEachWaitCalledOnce();
}

TEST_F(Win32RunEnd, ASuccessfulRunClosesItsConsoleByItselfAndBringsUpNoBox) {
    const BoxAnswer answer(window_.handle());
    installAndApply(0);
    ASSERT_TRUE(pumpUntil([&] { return launcher_.takes > 0; }))
        << "the run did not end by itself, or its end did not reach the window";
    EXPECT_FALSE(launcher_.runInProgress());
    EXPECT_FALSE(answer.answered()) << narrow(answer.prompt());
    expectEachWaitCalledOnce();
}

// The check after a failed run is held in the service manager's question: the window answers
// meanwhile, Exit ends the program and takes the script, and the window goes before the answer
// has come back: no box comes, and the answer reaches nobody.
TEST_F(Win32RunEnd, ExitAndTheWindowGoingDuringTheCheck) {
    HeldService service;
    auto window = std::make_unique<MainWindow>(GetModuleHandleW(nullptr), &countingRegistration);
    PanelController checking(*window, *window,
                             {probe_, writer_, launcher_, programEnd_, links_, &service});
    window->attach(checking);
    window->load(probe_, reader_);
    window->show();
    const HWND shown = window->handle();
    const auto press = [shown](Button which) {
        SendMessageW(GetDlgItem(shown, Form::control(which).id), BM_CLICK, 0, 0);
    };
    const BoxAnswer answer(shown);
    writer_.status = 3;
    press(Button::Install);
    press(Button::Apply);
    ASSERT_TRUE(pumpUntil([&] { return service.holding(); }))
        << "the window never ran while the check was asking";

    // A message from another thread is answered while the question is held.
    std::atomic<bool> answered = false;
    std::thread asking([&] {
        DWORD_PTR result = 0;
        answered = SendMessageTimeoutW(shown, WM_NULL, 0, 0, SMTO_NORMAL, 60'000, &result) != 0;
    });
    const bool seen = pumpUntil([&] { return answered.load(); });
    asking.join();
    ASSERT_TRUE(seen);
    EXPECT_TRUE(service.holding()) << "the window answered only once the question had been";
    ASSERT_TRUE(box_.exists(layout::actionScript));
    press(Button::Exit);
    EXPECT_EQ(programEnd_.ends, 1);
    EXPECT_FALSE(box_.exists(layout::actionScript)) << "Exit during the check left norvu.bat";
    EXPECT_TRUE(service.holding());

    service.release();
    window.reset();
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) != 0) {
        DispatchMessageW(&message);
    }
    EXPECT_EQ(service.answered(), 1);
    EXPECT_FALSE(answer.answered()) << narrow(answer.prompt());
    EXPECT_FALSE(checking.lastRunReport())
        << "the run's end reached the controller after its window";
    EXPECT_EQ(driveConsole(std::wstring(L"press \"") + consoleTitle + L"\""), 0);
}

// The window of `box` over the given writer and launcher, loaded and shown, its thread pool's
// waits registered through `registerWait`.
struct ShownPanel {
    ShownPanel(const Sandbox& box, ScriptWriter& writer, Launcher& launcher,
               MainWindow::WaitRegistration registerWait)
        : probe(toWide(box.driveC()), toWide(box.workingDirectory())),
          reader(toWide(box.driveC()), toWide(box.workingDirectory())),
          window(GetModuleHandleW(nullptr), registerWait),
          controller(window, window, {probe, writer, launcher, programEnd, links}) {
        window.attach(controller);
        window.load(probe, reader);
        window.show();
    }

    [[nodiscard]] HWND button(Button which) const {
        return GetDlgItem(window.handle(), Form::control(which).id);
    }
    void click(Button which) const { SendMessageW(button(which), BM_CLICK, 0, 0); }

    Win32FileProbe probe;
    Win32TextReader reader;
    RecordingProgramEnd programEnd;
    ScriptedLinks links;
    MainWindow window;
    PanelController controller;
};

// A thread pool that will not wait for anything.
BOOL WINAPI refuseToWait(PHANDLE /*wait*/, HANDLE /*object*/, WAITORTIMERCALLBACK /*callback*/,
                         PVOID /*context*/, ULONG /*milliseconds*/, ULONG /*flags*/) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
}

// Without a registered wait the end of the run still reaches the window, and with it the
// refresh comes back; else the buttons would keep what they showed at Apply until the panel ends.
TEST(Win32RunEndWithoutAWait, StillReachesTheWindow) {
    SetCursorPos(0, 0);
    Sandbox box;
    box.makeDir("norvu\\sbin");
    EndingScriptWriter writer(box);
    Win32Launcher realLauncher(toWide(box.workingDirectory()));
    CountingLauncher launcher(realLauncher);
    const ShownPanel panel(box, writer, launcher, &refuseToWait);

    panel.click(Button::Install);
    panel.click(Button::Apply);
    ASSERT_TRUE(pumpUntil([&] { return launcher.takes > 0; }))
        << "the end of the run did not reach the window";
    EXPECT_FALSE(launcher.runInProgress());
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
TEST(Win32RunEndButtons, FollowTheEndOfTheRun) {
    countedWaits().clear();
    SetCursorPos(0, 0);
    Sandbox box;
    box.makeDir("norvu\\sbin");
    InstallingScriptWriter writer(box);
    Win32Launcher launcher(toWide(box.workingDirectory()), ScriptConsole::OwnWindow,
                           toWide(box.root() + "\\records"));
    const ShownPanel panel(box, writer, launcher, &countingRegistration);
    const auto button = [&panel](Button which) { return panel.button(which); };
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
    panel.click(Button::Install);
    panel.click(Button::Apply);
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
    expectEachWaitCalledOnce();
}

}  // namespace
}  // namespace norvu::testing
