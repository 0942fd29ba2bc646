/*
 * Starts the panel as a separate process and observes it from outside, through its process handle,
 * its process ID and the windows that ID owns. The constructor fills process_ and then window_,
 * and the other methods only read them. A null hProcess means nothing was started, and a null
 * window_ means no window answered in time. Callers check window() first, then poll messageBox()
 * and runGoing() between their input steps.
 */
#include "tests/road_win32/panel_process.h"

#include <gtest/gtest.h>
#include <tlhelp32.h>

#include <vector>

#include "tests/support/shown_window_win32.h"
#include "tests/support/wait_until.h"

namespace norvu::road {

namespace {

using norvu::testing::answers;
using norvu::testing::shownWindowOf;
using norvu::testing::timeLeft;
using norvu::testing::waitUntil;

}  // namespace

// A null window or one without text gives an empty string: the buffer still holds one element, for
// the terminator.
std::wstring textOf(HWND window) {
    std::vector<wchar_t> text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1);
    const int length = GetWindowTextW(window, text.data(), static_cast<int>(text.size()));
    return {text.data(), static_cast<std::size_t>(length)};
}

bool offered(HWND control) {
    return control != nullptr && IsWindowVisible(control) && IsWindowEnabled(control);
}

PanelProcess::PanelProcess(const std::wstring& executable, const std::wstring& folder) {
    // CreateProcessW may write into its command line, so it gets a mutable string; the quotes keep
    // a path with spaces one argument.
    std::wstring commandLine = L"\"" + executable + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (!CreateProcessW(executable.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        folder.c_str(), &startup, &process_)) {
        ADD_FAILURE() << "cannot start the panel, error " << GetLastError();
        // With hProcess null, the destructor and the queries know that there is no process to
        // touch.
        process_ = {};
        return;
    }
    HWND found = nullptr;
    const DWORD id = process_.dwProcessId;
    const bool shown = waitUntil([&found, id] {
        found = shownWindowOf(id, L"NorvuPanel");
        return found != nullptr && answers(found);
    });
    if (!shown) {
        ADD_FAILURE() << "the panel showed no window";
        return;
    }
    // Set only after the window has answered, so one that was found but stayed busy leaves
    // window() null.
    window_ = found;
}

PanelProcess::~PanelProcess() {
    if (process_.hProcess == nullptr) {
        return;
    }
    if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
        TerminateProcess(process_.hProcess, 1);
        // TerminateProcess returns before the process is gone; the wait keeps it from overlapping
        // the next test's panel.
        WaitForSingleObject(process_.hProcess, 30'000);
    }
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
}

HWND PanelProcess::messageBox() const {
    const HWND box = shownWindowOf(process_.dwProcessId, L"#32770");
    if (box == nullptr) {
        return nullptr;
    }
    // Found before it is drawn: it is ready once it has its buttons and answers.
    for (const int button : {IDOK, IDYES}) {
        const HWND control = GetDlgItem(box, button);
        if (control != nullptr && IsWindowVisible(control) && answers(box)) {
            return box;
        }
    }
    // No box, or one whose OK or Yes is not visible yet or which does not answer: callers poll
    // again.
    return nullptr;
}

bool PanelProcess::runGoing() const {
    if (process_.hProcess == nullptr) {
        return false;
    }
    // The script's cmd.exe is a child of the panel.
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        // Without a process list, a run counts as going, so that a caller waits rather than acts
        // too early.
        return true;
    }
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    bool going = false;
    for (BOOL more = Process32FirstW(snapshot, &entry); more && !going;
         more = Process32NextW(snapshot, &entry)) {
        // Only direct children count; the loop stops at the first one.
        going = entry.th32ParentProcessID == process_.dwProcessId &&
                entry.th32ProcessID != process_.dwProcessId;
    }
    CloseHandle(snapshot);
    // Its console window may stay a moment longer; nothing else but the panel and this driver
    // shows a window here.
    struct Others {
        DWORD panel;
        bool shown;
    } others{process_.dwProcessId, false};
    // The callback captures nothing, so its state travels through the LPARAM; returning FALSE ends
    // the enumeration at the first foreign visible window.
    EnumWindows(
        [](HWND window, LPARAM parameter) -> BOOL {
            auto& wanted = *reinterpret_cast<Others*>(parameter);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (IsWindowVisible(window) && owner != wanted.panel &&
                owner != GetCurrentProcessId()) {
                wanted.shown = true;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&others));
    return going || others.shown;
}

std::string PanelProcess::whatItShows() const {
    if (process_.hProcess == nullptr || WaitForSingleObject(process_.hProcess, 0) != WAIT_TIMEOUT) {
        return "the panel has ended";
    }
    std::string shown;
    if (const HWND box = messageBox()) {
        const std::wstring text =
            L"a message box \"" + textOf(box) + L"\": \"" + textOf(GetDlgItem(box, 0xFFFF)) + L"\"";
        shown = std::string(text.begin(), text.end());
    } else {
        shown = "no message box";
    }
    return shown + (runGoing() ? ", a run still going" : ", no run going");
}

// Also false when the panel was never started.
bool PanelProcess::waitForEnd() const {
    const auto timeout = static_cast<DWORD>(timeLeft().count());
    return process_.hProcess != nullptr &&
           WaitForSingleObject(process_.hProcess, timeout) == WAIT_OBJECT_0;
}

DWORD PanelProcess::exitCode() const {
    // Stays STILL_ACTIVE for a panel that never started, so waiting for another value does not
    // take that for an end.
    DWORD code = STILL_ACTIVE;
    if (process_.hProcess != nullptr) {
        GetExitCodeProcess(process_.hProcess, &code);
    }
    return code;
}

}  // namespace norvu::road
