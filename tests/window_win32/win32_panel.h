#pragma once

// The real Win32 window wired to the real controller over the real Win32 platform layer: a
// temporary directory holds the working directory and drive C:. Only the launcher and the end of
// the program are stand-ins, so that tests can watch them. Everything runs on the test's thread,
// which pumps the window's messages the way the program's message loop does.

#include <windows.h>

#include <string>
#include <string_view>

#include "panel/panel_controller.h"
#include "platform/file_probe_win32.h"
#include "platform/script_writer_win32.h"
#include "platform/text_reader_win32.h"
#include "platform/unicode_win32.h"
#include "tests/support/recording_doubles.h"
#include "tests/support/sandbox.h"
#include "tests/support/wait_until.h"
#include "window/core/form.h"
#include "window/win32/main_window.h"

namespace norvu::testing {

/// The control of the form called `name`.
inline const ControlSpec& specNamed(std::string_view name) {
    for (const ControlSpec& control : Form::controls()) {
        if (control.name == name) {
            return control;
        }
    }
    throw std::invalid_argument("no control " + std::string(name));
}

inline std::wstring windowText(HWND window) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    const int length = GetWindowTextW(window, text.data(), static_cast<int>(text.size()));
    text.resize(static_cast<std::size_t>(length > 0 ? length : 0));
    return text;
}

inline std::string narrow(std::wstring_view wide) {
    std::string text;
    for (const wchar_t c : wide) {
        text += c < 0x80 ? static_cast<char>(c) : '?';
    }
    return text;
}

/// A control's rectangle in the client coordinates of its parent.
inline RECT clientRectOf(HWND control) {
    RECT area{};
    GetWindowRect(control, &area);
    MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&area), 2);
    return area;
}

class Win32Panel {
public:
    explicit Win32Panel(const Sandbox& box)
        : probe(toWide(box.driveC()), toWide(box.workingDirectory())),
          writer(toWide(box.driveC()), toWide(box.workingDirectory())),
          reader(toWide(box.driveC()), toWide(box.workingDirectory())),
          window(GetModuleHandleW(nullptr)),
          controller(window, window, {probe, writer, launcher, programEnd, links}) {}

    /// Wires the window to the controller, raises its load event and shows it.
    void loadAndShow() {
        window.attach(controller);
        window.load(probe, reader);
        window.show();
        SetForegroundWindow(window.handle());
        pump();
    }

    [[nodiscard]] HWND handle() const { return window.handle(); }
    [[nodiscard]] HWND control(std::string_view name) const {
        return GetDlgItem(window.handle(), specNamed(name).id);
    }
    [[nodiscard]] HWND button(Button which) const {
        return GetDlgItem(window.handle(), Form::control(which).id);
    }

    /// Handles every message waiting for this thread, as the program's loop does.
    void pump() {
        MSG message{};
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) != 0) {
            if (message.message == WM_QUIT) {
                quit = true;
                continue;
            }
            if (!window.handleDialogKeys(message)) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
        }
    }

    /// Pumps messages until `done` holds; false when it still does not after a generous deadline.
    template <typename Condition>
    bool waitUntil(Condition done) {
        return testing::waitUntil([&] {
            pump();
            return done();
        });
    }

    /// A key pressed and released on the focused control, through the message loop.
    void press(WORD key) {
        HWND focused = GetFocus();
        PostMessageW(focused, WM_KEYDOWN, key, 1);
        PostMessageW(focused, WM_KEYUP, key, static_cast<LPARAM>(0xC0000001U));
        pump();
    }

    /// As `press`, with Shift held: the thread's key state says so while the key is handled.
    void pressWithShift(WORD key) {
        BYTE keys[256] = {};
        GetKeyboardState(keys);
        keys[VK_SHIFT] |= 0x80U;
        keys[VK_LSHIFT] |= 0x80U;
        SetKeyboardState(keys);
        press(key);
        keys[VK_SHIFT] &= 0x7FU;
        keys[VK_LSHIFT] &= 0x7FU;
        SetKeyboardState(keys);
    }

    Win32FileProbe probe;
    Win32ScriptWriter writer;
    Win32TextReader reader;
    RecordingLauncher launcher;
    RecordingProgramEnd programEnd;
    ScriptedLinks links;
    MainWindow window;
    PanelController controller;
    bool quit = false;
};

}  // namespace norvu::testing
