// The road of an operator through the real norvu-panel.exe from the package, under Wine: real
// pointer input on the real window, scripts run by the system's cmd.exe, the stand-in proxy's
// service started and stopped by the service manager. The package's folder and executable come
// from NORVU_ROAD_FOLDER and NORVU_ROAD_PANEL (Windows paths); see road_win32.sh.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/road_win32/operator_input.h"
#include "tests/road_win32/panel_process.h"
#include "tests/support/wait_until.h"

namespace norvu::road {

namespace {

using norvu::testing::waitUntil;

constexpr const wchar_t* installRoot = L"C:\\norvu";
constexpr const wchar_t* pidFile = L"C:\\norvu\\var\\logs\\norvu.pid";
constexpr const wchar_t* accessLog = L"C:\\norvu\\var\\logs\\access.log";
// A log the proxy did not write, which the reset must clear all the same.
constexpr const wchar_t* otherLog = L"C:\\norvu\\var\\logs\\old.log";

std::wstring fromEnvironment(const wchar_t* name) {
    const wchar_t* value = _wgetenv(name);
    return value == nullptr ? std::wstring() : std::wstring(value);
}

bool exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string contentsOf(const wchar_t* path) {
    HANDLE file =
        CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return {};
    }
    std::string text(4096, '\0');
    DWORD read = 0;
    ReadFile(file, text.data(), static_cast<DWORD>(text.size()), &read, nullptr);
    CloseHandle(file);
    text.resize(read);
    return text;
}

// The state of the service `norvu`: 0 when there is no such service.
DWORD serviceState() {
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (manager == nullptr) {
        return 0;
    }
    DWORD state = 0;
    if (SC_HANDLE service = OpenServiceW(manager, L"norvu", SERVICE_QUERY_STATUS)) {
        SERVICE_STATUS status{};
        if (QueryServiceStatus(service, &status)) {
            state = status.dwCurrentState;
        }
        CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
    return state;
}

bool writeFile(const std::wstring& path, const std::string& text) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD written = 0;
    const bool whole =
        WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) != 0 &&
        written == text.size();
    CloseHandle(file);
    return whole;
}

// The caption, enabled and shown flags of the panel's five buttons.
std::wstring buttonStates(const PanelProcess& panel) {
    std::wstring shown;
    for (const PanelProcess::Control id :
         {PanelProcess::install, PanelProcess::uninstall, PanelProcess::reset, PanelProcess::apply,
          PanelProcess::exit}) {
        const HWND button = panel.control(id);
        shown += textOf(button) + (IsWindowEnabled(button) ? L" enabled" : L" disabled") +
                 (IsWindowVisible(button) ? L" shown, " : L" hidden, ");
    }
    return shown;
}

// Sends `window` one message after another from a thread of its own, each as soon as the last
// was answered, and keeps the longest time the window took to answer one: how long its thread
// went without looking at its messages.
class AnswerWatch {
public:
    explicit AnswerWatch(HWND window)
        : thread_([this, window] {
              while (!stop_) {
                  const auto sent = std::chrono::steady_clock::now();
                  DWORD_PTR result = 0;
                  SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 60'000, &result);
                  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - sent);
                  longest_ = std::max(longest_.load(), took.count());
                  Sleep(5);  // another process's window: a round trip is all there is to wait on
              }
          }) {}
    AnswerWatch(const AnswerWatch&) = delete;
    AnswerWatch& operator=(const AnswerWatch&) = delete;
    AnswerWatch(AnswerWatch&&) = delete;
    AnswerWatch& operator=(AnswerWatch&&) = delete;
    ~AnswerWatch() {
        stop_ = true;
        thread_.join();
    }

    [[nodiscard]] std::chrono::milliseconds longest() const {
        return std::chrono::milliseconds(longest_.load());
    }

private:
    std::atomic<bool> stop_ = false;
    std::atomic<long long> longest_ = 0;
    std::thread thread_;
};

class RoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        panel_ = fromEnvironment(L"NORVU_ROAD_PANEL");
        folder_ = fromEnvironment(L"NORVU_ROAD_FOLDER");
        ASSERT_TRUE(exists(panel_)) << "no panel executable; NORVU_ROAD_PANEL names it";
        ASSERT_TRUE(exists(folder_ + L"\\norvu\\sbin")) << "no bundle in NORVU_ROAD_FOLDER";
        ASSERT_FALSE(exists(installRoot)) << "an earlier road left C:\\norvu behind";
        // A road that failed half-way may have left its script; each road starts without one.
        SetFileAttributesW(script().c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(script().c_str());
        // A window that appears under a pointer resting over Exit would refresh at once.
        ASSERT_NO_FATAL_FAILURE(OperatorInput::parkPointer());
    }

    [[nodiscard]] std::wstring script() const { return folder_ + L"\\norvu.bat"; }

    // Adds `line` to the bundle's norvu.conf for this road; TearDown puts the shipped one back.
    void confWith(const std::string& line) {
        conf_ = folder_ + L"\\norvu\\etc\\norvu.conf";
        shipped_ = contentsOf(conf_.c_str());
        ASSERT_FALSE(shipped_.empty()) << "the bundle has no norvu.conf";
        ASSERT_TRUE(writeFile(conf_, shipped_ + line));
    }

    void TearDown() override {
        if (!shipped_.empty()) {
            writeFile(conf_, shipped_);
        }
    }

    std::wstring panel_;
    std::wstring folder_;
    std::wstring conf_;
    std::string shipped_;
};

TEST_F(RoadTest, DisabledApplyTakesNoClickAndTheCloseBoxUnloadsAndEnds) {
    PanelProcess panel(panel_, folder_);
    ASSERT_NE(panel.window(), nullptr);
    const HWND apply = panel.control(PanelProcess::apply);
    ASSERT_TRUE(IsWindowVisible(apply));
    ASSERT_FALSE(IsWindowEnabled(apply));

    // A press that reached Apply with nothing pending would report "File does not exist.".
    ASSERT_NO_FATAL_FAILURE(OperatorInput::press(apply));
    ASSERT_TRUE(offered(panel.control(PanelProcess::install)));
    ASSERT_NO_FATAL_FAILURE(OperatorInput::press(panel.control(PanelProcess::install)));
    // Input is handled in order: once Install has armed Apply, the press on Apply was handled.
    ASSERT_TRUE(waitUntil([&] { return IsWindowEnabled(apply) && exists(script()); }))
        << "Install did not arm Apply and write norvu.bat; " << panel.whatItShows();
    EXPECT_EQ(panel.messageBox(), nullptr) << "the press on the disabled Apply was taken";

    ASSERT_NO_FATAL_FAILURE(OperatorInput::pressCloseBox(panel.window()));
    ASSERT_TRUE(panel.waitForEnd()) << "the close box did not end the panel";
    EXPECT_FALSE(exists(script())) << "unload left norvu.bat behind";
}

TEST_F(RoadTest, InstallResetUninstallExit) {
    PanelProcess panel(panel_, folder_);
    ASSERT_NE(panel.window(), nullptr);
    const HWND apply = panel.control(PanelProcess::apply);
    const HWND exitButton = panel.control(PanelProcess::exit);
    const HWND install = panel.control(PanelProcess::install);
    const HWND uninstall = panel.control(PanelProcess::uninstall);
    const HWND reset = panel.control(PanelProcess::reset);
    ASSERT_TRUE(offered(install));
    ASSERT_FALSE(IsWindowVisible(uninstall));

    // Install, Apply: the script installs the stand-in proxy and starts its service.
    ASSERT_NO_FATAL_FAILURE(OperatorInput::press(install));
    ASSERT_TRUE(waitUntil([&] { return IsWindowEnabled(apply); })) << "Install did not arm Apply";
    ASSERT_NO_FATAL_FAILURE(OperatorInput::press(apply));
    ASSERT_TRUE(waitUntil([] { return exists(pidFile) && exists(accessLog); }))
        << "the install script did not start the service; " << panel.whatItShows();
    EXPECT_EQ(serviceState(), static_cast<DWORD>(SERVICE_RUNNING));
    EXPECT_FALSE(IsWindowEnabled(apply));
    // The service runs before its script has ended, and until then the panel refuses every
    // action: the operator waits for the console window to close.
    ASSERT_TRUE(waitUntil([&] { return !panel.runGoing(); })) << "the install script never ended";

    // The pointer over Exit: the refresh offers Uninstall and Reset.
    ASSERT_NO_FATAL_FAILURE(OperatorInput::hover(exitButton));
    ASSERT_TRUE(waitUntil([&] {
        return offered(uninstall) && !IsWindowVisible(install) && offered(reset) &&
               textOf(reset) == L"Reset";
    })) << "the refresh over Exit did not offer Uninstall and Reset; "
        << panel.whatItShows();

    // Reset, Apply, Yes: every log cleared and the service started anew.
    const std::string firstPid = contentsOf(pidFile);
    HANDLE planted = CreateFileW(otherLog, GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(planted, INVALID_HANDLE_VALUE);
    CloseHandle(planted);
    ASSERT_NO_FATAL_FAILURE(OperatorInput::press(reset));
    ASSERT_TRUE(waitUntil([&] { return IsWindowEnabled(apply); }))
        << "Reset did not arm Apply; " << panel.whatItShows();
    ASSERT_NO_FATAL_FAILURE(OperatorInput::press(apply));
    HWND question = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (question = panel.messageBox()) != nullptr; }))
        << "Apply after Reset asked nothing; " << panel.whatItShows();
    EXPECT_EQ(textOf(question), L"Confirm Log Clear/Reset");
    EXPECT_EQ(textOf(GetDlgItem(question, 0xFFFF)), L"Do You Want to Clear Log ?");
    // Its buttons take input a moment after it has come up.
    HWND yes = GetDlgItem(question, IDYES);
    ASSERT_TRUE(waitUntil([&] { return IsWindowEnabled(yes) != 0; })) << "Yes stays disabled";
    ASSERT_NO_FATAL_FAILURE(OperatorInput::press(yes));
    ASSERT_TRUE(waitUntil([&] {
        return !exists(otherLog) && exists(accessLog) && !contentsOf(pidFile).empty() &&
               contentsOf(pidFile) != firstPid && serviceState() == SERVICE_RUNNING;
    })) << "the reset script did not clear the logs and restart the service; "
        << panel.whatItShows();
    ASSERT_TRUE(waitUntil([&] { return !panel.runGoing(); })) << "the reset script never ended";
    EXPECT_EQ(panel.messageBox(), nullptr) << panel.whatItShows();

    // Uninstall, Apply: C:\norvu goes, and the refresh offers Install again.
    ASSERT_NO_FATAL_FAILURE(OperatorInput::hover(exitButton));
    ASSERT_TRUE(waitUntil([&] { return offered(uninstall); }))
        << "the refresh did not offer Uninstall after the reset; " << panel.whatItShows();
    ASSERT_NO_FATAL_FAILURE(OperatorInput::press(uninstall));
    ASSERT_TRUE(waitUntil([&] { return IsWindowEnabled(apply); }))
        << "Uninstall did not arm Apply; " << panel.whatItShows();
    ASSERT_NO_FATAL_FAILURE(OperatorInput::press(apply));
    ASSERT_TRUE(waitUntil([] { return !exists(installRoot) && serviceState() == 0; }))
        << "the uninstall script left C:\\norvu or the service behind; " << panel.whatItShows();
    ASSERT_TRUE(waitUntil([&] { return !panel.runGoing(); })) << "the uninstall script never ended";
    EXPECT_EQ(panel.messageBox(), nullptr)
        << "Apply after Uninstall asked a question: " << panel.whatItShows();
    ASSERT_NO_FATAL_FAILURE(OperatorInput::hover(exitButton));
    ASSERT_TRUE(waitUntil([&] { return offered(install) && !IsWindowVisible(uninstall); }))
        << "the refresh did not offer Install again; " << panel.whatItShows();

    // Exit: the program ends and takes norvu.bat with it.
    ASSERT_NO_FATAL_FAILURE(OperatorInput::press(exitButton));
    ASSERT_TRUE(panel.waitForEnd()) << "Exit did not end the panel";
    EXPECT_FALSE(exists(script())) << "Exit left norvu.bat behind";
}

// The bundle's service stays start pending for seconds after `net start` has returned, longer
// than the check after a run waits for it. While the check waits, the window answers every message
// at once, takes the pointer, repaints and keeps its buttons as they were during the run; the box
// comes when the check is done. Exit during the next such check ends the program, and no box comes.
TEST_F(RoadTest, TheWindowAnswersWhileTheCheckAfterARunWaits) {
    ASSERT_NO_FATAL_FAILURE(confWith("start_pending 7\r\n"));

    PanelProcess panel(panel_, folder_);
    ASSERT_NE(panel.window(), nullptr);
    const HWND apply = panel.control(PanelProcess::apply);
    const HWND exitButton = panel.control(PanelProcess::exit);
    ASSERT_NO_FATAL_FAILURE(OperatorInput::press(panel.control(PanelProcess::install)));
    ASSERT_TRUE(waitUntil([&] { return IsWindowEnabled(apply); })) << "Install did not arm Apply";
    std::chrono::milliseconds longest{};
    std::wstring prompt;
    {
        const AnswerWatch watch(panel.window());
        ASSERT_NO_FATAL_FAILURE(OperatorInput::press(apply));
        ASSERT_TRUE(waitUntil([&] { return !IsWindowEnabled(apply); })) << "Apply took no press";
        const std::wstring duringRun = buttonStates(panel);
        ASSERT_TRUE(waitUntil([&] {
            return !panel.runGoing() && serviceState() == SERVICE_START_PENDING;
        })) << "the install script did not end with its service start pending; "
            << panel.whatItShows();

        // The check waits for the service now.
        EXPECT_EQ(panel.messageBox(), nullptr) << "the box came while the service was pending";
        ASSERT_NO_FATAL_FAILURE(OperatorInput::hover(exitButton));
        RedrawWindow(panel.window(), nullptr, nullptr, RDW_INVALIDATE);
        EXPECT_TRUE(waitUntil([&] { return GetUpdateRect(panel.window(), nullptr, FALSE) == 0; }))
            << "the window did not repaint during the check";
        EXPECT_EQ(buttonStates(panel), duringRun);
        EXPECT_EQ(serviceState(), static_cast<DWORD>(SERVICE_START_PENDING))
            << "the service left its pending state before the window had been tried";
        EXPECT_EQ(panel.messageBox(), nullptr) << "the box came while the service was pending";

        HWND box = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (box = panel.messageBox()) != nullptr; }))
            << "no box after the check; " << panel.whatItShows();
        longest = watch.longest();
        prompt = textOf(GetDlgItem(box, 0xFFFF));
        const HWND ok = GetDlgItem(box, IDOK);
        ASSERT_TRUE(waitUntil([&] { return IsWindowEnabled(ok) != 0; })) << "OK stays disabled";
        ASSERT_NO_FATAL_FAILURE(OperatorInput::press(ok));
    }
    EXPECT_EQ(prompt,
              L"norvu.bat ended with exit code 0, but its action did not take effect.\n"
              L"The service norvu is start pending.");
    // Generous for two loaded cores; the bench holds it to 100 ms.
    EXPECT_LT(longest.count(), 1000) << "the window went " << longest.count()
                                     << " ms without answering during the run and its check";

    // The service runs in the end: Reset, Apply, Yes starts it anew, pending as long again, and
    // Exit during that run's check ends the panel at once.
    ASSERT_TRUE(waitUntil([] { return serviceState() == SERVICE_RUNNING; }));
    const HWND reset = panel.control(PanelProcess::reset);
    ASSERT_NO_FATAL_FAILURE(OperatorInput::hover(exitButton));
    ASSERT_TRUE(waitUntil([&] { return offered(reset) && textOf(reset) == L"Reset"; }))
        << "the refresh did not offer Reset; " << panel.whatItShows();
    ASSERT_NO_FATAL_FAILURE(OperatorInput::press(reset));
    ASSERT_TRUE(waitUntil([&] { return IsWindowEnabled(apply); })) << "Reset did not arm Apply";
    ASSERT_NO_FATAL_FAILURE(OperatorInput::press(apply));
    HWND question = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (question = panel.messageBox()) != nullptr; }));
    const HWND yes = GetDlgItem(question, IDYES);
    ASSERT_TRUE(waitUntil([&] { return IsWindowEnabled(yes) != 0; })) << "Yes stays disabled";
    ASSERT_NO_FATAL_FAILURE(OperatorInput::press(yes));
    ASSERT_TRUE(waitUntil([&] {
        return panel.messageBox() == nullptr && !panel.runGoing() &&
               serviceState() == SERVICE_START_PENDING;
    })) << "the reset script did not end with its service start pending; "
        << panel.whatItShows();
    ASSERT_NO_FATAL_FAILURE(OperatorInput::press(exitButton));
    bool boxCame = false;
    EXPECT_TRUE(waitUntil([&] {
        boxCame = boxCame || panel.messageBox() != nullptr;
        return panel.exitCode() != STILL_ACTIVE;
    })) << "Exit during the check did not end the panel; "
        << panel.whatItShows();
    EXPECT_FALSE(boxCame) << "a box came after Exit";
    EXPECT_EQ(panel.exitCode(), 0U);
    EXPECT_FALSE(exists(script())) << "Exit left norvu.bat behind";

    // The next road starts without an installation.
    ASSERT_TRUE(waitUntil([] { return serviceState() == SERVICE_RUNNING; }));
    PanelProcess after(panel_, folder_);
    ASSERT_NE(after.window(), nullptr);
    ASSERT_NO_FATAL_FAILURE(OperatorInput::hover(after.control(PanelProcess::exit)));
    const HWND uninstall = after.control(PanelProcess::uninstall);
    ASSERT_TRUE(waitUntil([&] { return offered(uninstall); })) << after.whatItShows();
    ASSERT_NO_FATAL_FAILURE(OperatorInput::press(uninstall));
    const HWND applyAfter = after.control(PanelProcess::apply);
    ASSERT_TRUE(waitUntil([&] { return IsWindowEnabled(applyAfter); }));
    ASSERT_NO_FATAL_FAILURE(OperatorInput::press(applyAfter));
    ASSERT_TRUE(waitUntil([] { return !exists(installRoot) && serviceState() == 0; }))
        << after.whatItShows();
    ASSERT_TRUE(waitUntil([&] { return !after.runGoing(); }));
    ASSERT_NO_FATAL_FAILURE(OperatorInput::press(after.control(PanelProcess::exit)));
    ASSERT_TRUE(after.waitForEnd());
}

// The console's close box pressed with real input while the install waits for its service's
// start: the run ends there, before its script, and the box says so, with no note of a key. The
// service's start goes on, and the uninstall after it leaves no installation to the next road.
TEST_F(RoadTest, TheConsoleClosedByItsCloseBoxIsSaid) {
    ASSERT_NO_FATAL_FAILURE(confWith("start_delay 5\r\n"));

    PanelProcess panel(panel_, folder_);
    ASSERT_NE(panel.window(), nullptr);
    const HWND apply = panel.control(PanelProcess::apply);
    ASSERT_NO_FATAL_FAILURE(OperatorInput::press(panel.control(PanelProcess::install)));
    ASSERT_TRUE(waitUntil([&] { return IsWindowEnabled(apply); })) << "Install did not arm Apply";
    ASSERT_NO_FATAL_FAILURE(OperatorInput::press(apply));
    // Begun: the service is registered, and `net start` waits for its start.
    ASSERT_TRUE(waitUntil([] { return exists(L"C:\\norvu\\etc\\norvu.options"); }))
        << "the install script did not begin; " << panel.whatItShows();
    HWND console = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        console = FindWindowW(nullptr, L"Norvu V 2.7 Proxy for Windows.......");
        return console != nullptr && IsWindowVisible(console) != 0;
    })) << "no console window named after the script's title";
    ASSERT_NO_FATAL_FAILURE(OperatorInput::pressCloseBox(console));

    HWND box = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (box = panel.messageBox()) != nullptr; }))
        << "no box after the console was closed; " << panel.whatItShows();
    const std::wstring prompt = textOf(GetDlgItem(box, 0xFFFF));
    // The check after the run may add what the service's start had come to by then.
    EXPECT_EQ(prompt.substr(0, prompt.find(L'\n')),
              L"norvu.bat did not end by its own exit: cmd.exe ended before the script did, "
              L"without its exit code: its console window was closed, or it was killed.");
    EXPECT_EQ(prompt.find(L"until a key is pressed"), std::wstring::npos) << prompt.c_str();
    const HWND ok = GetDlgItem(box, IDOK);
    ASSERT_TRUE(waitUntil([&] { return IsWindowEnabled(ok) != 0; })) << "OK stays disabled";
    ASSERT_NO_FATAL_FAILURE(OperatorInput::press(ok));
    ASSERT_TRUE(waitUntil([&] { return !panel.runGoing(); })) << panel.whatItShows();

    // The next road starts without an installation.
    ASSERT_TRUE(waitUntil([] { return serviceState() == SERVICE_RUNNING; }));
    const HWND exitButton = panel.control(PanelProcess::exit);
    const HWND uninstall = panel.control(PanelProcess::uninstall);
    ASSERT_NO_FATAL_FAILURE(OperatorInput::hover(exitButton));
    ASSERT_TRUE(waitUntil([&] { return offered(uninstall); })) << panel.whatItShows();
    ASSERT_NO_FATAL_FAILURE(OperatorInput::press(uninstall));
    ASSERT_TRUE(waitUntil([&] { return IsWindowEnabled(apply); }));
    ASSERT_NO_FATAL_FAILURE(OperatorInput::press(apply));
    ASSERT_TRUE(waitUntil([] { return !exists(installRoot) && serviceState() == 0; }))
        << panel.whatItShows();
    ASSERT_TRUE(waitUntil([&] { return !panel.runGoing(); }));
    ASSERT_NO_FATAL_FAILURE(OperatorInput::press(exitButton));
    ASSERT_TRUE(panel.waitForEnd());
}

}  // namespace

}  // namespace norvu::road
