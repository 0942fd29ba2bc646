#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

#include "panel/dialogs.h"
#include "panel/panel_view.h"
#include "window/core/form.h"
#include "window/win32/form_painter.h"

namespace norvu {

class FileProbe;
class PanelController;
class TextReader;

// The window `Norvu` as a native Win32 window: a passive view. It builds the form's seven
// controls, hands each event to the controller and carries out the controller's PanelView and
// Dialogs calls. The title step at load is the only thing it decides itself.
class MainWindow final : public PanelView, public Dialogs {
public:
    /// How the window has the thread pool wait for a run's end: RegisterWaitForSingleObject in the
    /// program. The seam is there for the tests alone: a stand-in that refuses the wait drives the
    /// window onto its fallback, the timer that polls the run, which no real system makes it take.
    using WaitRegistration = BOOL(WINAPI*)(PHANDLE, HANDLE, WAITORTIMERCALLBACK, PVOID, ULONG,
                                           ULONG);

    /// Creates the window and its controls, hidden, laid out at the window's DPI.
    explicit MainWindow(HINSTANCE instance,
                        WaitRegistration registerWait = &RegisterWaitForSingleObject);
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;
    /// Destroys the window if it is still there, without raising unload.
    ~MainWindow() override;

    /// From now on the window's events go to `controller`, which must outlive the window's use.
    void attach(PanelController& controller);
    /// The load event: the title from the version file, then the controller's start-up states.
    void load(const FileProbe& probe, TextReader& reader);
    /// Shows the window centred on its monitor's work area and gives the focus to the first
    /// control in tab order that can take it.
    void show();
    /// Handles the keyboard's dialog keys (Tab, Enter, Escape) for the window's controls; true
    /// when `message` has been dealt with and must not be dispatched.
    bool handleDialogKeys(MSG& message);
    /// Brings the window in front of the others, restored if it is minimised.
    void comeForward();

    [[nodiscard]] HWND handle() const { return window_; }

    void setCaption(Button button, std::string_view caption) override;
    void setEnabled(Button button, bool enabled) override;
    void setVisible(Button button, bool visible) override;
    [[nodiscard]] bool isEnabled(Button button) const override;
    void setStatusText(std::string_view text) override;
    void watchRunEnd(std::intptr_t waitable) override;

    bool confirm(Question question, std::string_view prompt, std::string_view title) override;
    void inform(std::string_view prompt, std::string_view title) override;

private:
    // The check after a run, asked on a thread of its own.
    struct RunCheck;

    // Runs on a pool thread when the watched run has ended; hands the event to the window.
    static void CALLBACK runEnded(void* self, BOOLEAN timedOut);
    void stopWatchingRunEnd();
    // The watched run has ended: its check is asked on a thread of its own, which posts the
    // window a message when it has the answer, so that the window answers meanwhile.
    void runHasEnded();
    static DWORD WINAPI askCheck(void* check);
    void checkAnswered();
    // Waits for the check's thread, should there be one, and gives its answer.
    std::unique_ptr<RunCheck> endCheck();
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK exitButtonProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT onMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void onCommand(int id);
    void layOut(int dotsPerInch);
    void moveFocusOff(HWND control);
    [[nodiscard]] HWND control(const ControlSpec& entry) const;
    [[nodiscard]] HWND button(Button which) const;

    HWND window_ = nullptr;
    FormPainter painter_;
    PanelController* controller_ = nullptr;
    HWND savedFocus_ = nullptr;
    WNDPROC exitButtonDefault_ = nullptr;  // the BUTTON procedure Exit's own one hands on to
    WaitRegistration registerWait_;
    HANDLE runEndWait_ = nullptr;  // the registered wait on the run being watched
    HANDLE polledRun_ = nullptr;  // the run looked at by a timer instead, when no wait could be had
    std::unique_ptr<RunCheck> check_;  // the check under way, until its answer has been taken
};

}  // namespace norvu
