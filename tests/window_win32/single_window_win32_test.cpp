// One panel window per working folder, with the real norvu-panel.exe: started again in its folder,
// under any spelling of that folder, it brings the first window forward (restored, in front) and
// ends with 0; started in another folder, it opens a window of its own.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/unicode_win32.h"
#include "tests/support/native_files.h"
#include "tests/support/sandbox.h"
#include "tests/support/shown_window_win32.h"
#include "tests/support/wait_until.h"

namespace norvu::testing {
namespace {

std::wstring panelProgram() {
    std::wstring program = toWide(NORVU_PANEL_PROGRAM);
    if (program.starts_with(L'/')) {
        program = L"Z:" + program;  // built off Windows, run under Wine
    }
    std::replace(program.begin(), program.end(), L'/', L'\\');
    return program;
}

// One start of the real panel with `folder` as its working folder; a panel still running when
// this goes is ended.
class PanelStart {
public:
    explicit PanelStart(const std::wstring& folder) {
        const std::wstring program = panelProgram();
        std::wstring commandLine = L"\"" + program + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        if (CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                           folder.c_str(), &startup, &process_) == 0) {
            ADD_FAILURE() << "cannot start the panel, error " << GetLastError();
            process_ = {};
        }
    }
    ~PanelStart() {
        if (process_.hProcess == nullptr) {
            return;
        }
        if (!ended()) {
            TerminateProcess(process_.hProcess, 1);
            WaitForSingleObject(process_.hProcess, 30'000);
        }
        CloseHandle(process_.hThread);
        CloseHandle(process_.hProcess);
    }
    PanelStart(const PanelStart&) = delete;
    PanelStart& operator=(const PanelStart&) = delete;

    [[nodiscard]] bool ended() const {
        return process_.hProcess != nullptr &&
               WaitForSingleObject(process_.hProcess, 0) == WAIT_OBJECT_0;
    }
    [[nodiscard]] std::optional<DWORD> exitStatus() const {
        DWORD code = 0;
        if (!ended() || GetExitCodeProcess(process_.hProcess, &code) == 0) {
            return std::nullopt;
        }
        return code;
    }
    /// Its window once shown and idle, or null.
    [[nodiscard]] HWND window() const {
        const HWND window = shownWindowOf(process_.dwProcessId, L"NorvuPanel");
        return window != nullptr && answers(window) ? window : nullptr;
    }
    /// Waits until the window is shown and idle; null when it never was.
    [[nodiscard]] HWND waitForWindow() const {
        HWND found = nullptr;
        waitUntil([&] { return ended() || (found = window()) != nullptr; });
        return found;
    }

private:
    PROCESS_INFORMATION process_{};
};

std::wstring sameSpelling(const std::wstring& folder) {
    return folder;
}

// Windows' names ignore case: another spelling of the same folder.
std::wstring upperCaseSpelling(const std::wstring& folder) {
    std::wstring upper = folder;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](wchar_t c) { return static_cast<wchar_t>(std::towupper(c)); });
    return upper;
}

struct Spelling {
    const char* name;
    std::wstring (*spell)(const std::wstring& folder);
};

void PrintTo(const Spelling& spelling, std::ostream* out) {
    *out << spelling.name;
}

class SingleWindow : public ::testing::TestWithParam<Spelling> {};

TEST_P(SingleWindow, SecondStartInTheFolderBringsTheFirstForwardAndEnds) {
    SetCursorPos(0, 0);  // a window shown under a pointer resting over Exit refreshes at once
    Sandbox box;
    Sandbox otherBox;
    const std::wstring folder = toWide(box.workingDirectory());
    const std::wstring spelt = GetParam().spell(folder);

    PanelStart first(folder);
    const HWND firstWindow = first.waitForWindow();
    ASSERT_NE(firstWindow, nullptr) << "the first panel showed no window";
    ShowWindow(firstWindow, SW_MINIMIZE);
    ASSERT_TRUE(waitUntil([&] { return IsIconic(firstWindow) != 0; }));

    // Another folder: a window of its own.
    PanelStart elsewhere(toWide(otherBox.workingDirectory()));
    ASSERT_NE(elsewhere.waitForWindow(), nullptr) << "a panel in another folder showed no window";

    PanelStart again(spelt);
    ASSERT_TRUE(waitUntil([&] { return again.ended() || again.window() != nullptr; }));
    EXPECT_EQ(again.exitStatus(), std::optional<DWORD>(0)) << "the second start showed a window";
    EXPECT_TRUE(waitUntil([&] {
        return IsIconic(firstWindow) == 0 && GetForegroundWindow() == firstWindow;
    })) << "the first window was not restored and brought forward";
    EXPECT_NE(first.window(), nullptr);
    EXPECT_NE(elsewhere.window(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Spellings, SingleWindow,
                         ::testing::Values(Spelling{"same", &sameSpelling},
                                           Spelling{"upperCase", &upperCaseSpelling}),
                         [](const ::testing::TestParamInfo<Spelling>& row) {
                             return std::string(row.param.name);
                         });

}  // namespace
}  // namespace norvu::testing
