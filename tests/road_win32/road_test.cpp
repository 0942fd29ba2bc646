// The road of an operator through the real norvu-panel.exe from the package, under Wine: real
// pointer input on the real window, scripts run by the system's cmd.exe, the stand-in proxy's
// service started and stopped by the service manager. The package's folder and executable come
// from NORVU_ROAD_FOLDER and NORVU_ROAD_PANEL (Windows paths); see road_win32.sh.

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>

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

    std::wstring panel_;
    std::wstring folder_;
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

}  // namespace

}  // namespace norvu::road
