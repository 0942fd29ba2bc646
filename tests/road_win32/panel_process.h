#pragma once

#include <windows.h>

#include <string>

#include "window/core/resource.h"

namespace norvu::road {

// One run of the real norvu-panel.exe, started as an operator starts it: from its folder as the
// current directory. Finds its window and its message boxes through the Win32 API, as any other
// program can. A panel still running when this goes is terminated.
class PanelProcess {
public:
    /// The panel's controls, by their IDs.
    enum Control : int {
        apply = IDC_APPLY,
        exit = IDC_EXIT,
        uninstall = IDC_UNINSTALL,
        install = IDC_INSTALL,
        reset = IDC_RESET,
    };

    /// Starts `executable` in `folder` and waits until its window is shown and idle; a failure
    /// is reported through the test's assertions and leaves window() null.
    PanelProcess(const std::wstring& executable, const std::wstring& folder);
    ~PanelProcess();
    PanelProcess(const PanelProcess&) = delete;
    PanelProcess& operator=(const PanelProcess&) = delete;

    [[nodiscard]] HWND window() const { return window_; }
    [[nodiscard]] HWND control(Control id) const { return GetDlgItem(window_, id); }
    /// The shown message box of this process with its buttons, or null.
    [[nodiscard]] HWND messageBox() const;
    /// True while a program the panel started (the script's cmd.exe) still runs, or its console
    /// window is still shown: the panel refuses every action until its run has ended, and a
    /// window going away under the pointer moves it.
    [[nodiscard]] bool runGoing() const;
    /// What the panel shows besides its window, for a failure message: the shown message box's
    /// caption and prompt, and whether a run still goes on.
    [[nodiscard]] std::string whatItShows() const;
    /// Whether the process ended within the generous wait.
    [[nodiscard]] bool waitForEnd() const;
    /// The process's exit code once it has ended; STILL_ACTIVE before.
    [[nodiscard]] DWORD exitCode() const;

private:
    PROCESS_INFORMATION process_{};
    HWND window_ = nullptr;
};

/// A control's window text.
std::wstring textOf(HWND window);
/// Whether `control` is shown and enabled.
bool offered(HWND control);

}  // namespace norvu::road
