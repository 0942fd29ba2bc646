#include <windows.h>

#include <memory>
#include <string>

#include "console.h"
#include "handle_win32.h"
#include "system_message_win32.h"
#include "unicode_win32.h"

namespace norvu {

namespace {

// norvuctl's code for a run cut short on Windows, whatever cut it: as Ctrl+C gives it on Linux
// (128 and SIGINT's 2), so that scripts test one number on both systems.
constexpr int interruptedCode = 130;

// A console is written in UTF-16, so that the text shows whatever the console's code page; a file
// or a pipe gets the UTF-8 bytes.
void write(DWORD which, std::string_view text) {
    const HANDLE stream = GetStdHandle(which);
    if (stream == nullptr || stream == INVALID_HANDLE_VALUE || text.empty()) {
        return;
    }
    DWORD mode = 0;
    DWORD written = 0;
    if (GetConsoleMode(stream, &mode)) {
        const std::wstring wide = toWide(text);
        WriteConsoleW(stream, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    } else {
        WriteFile(stream, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    }
}

// The system's message for a Win32 error code, without its full stop: it ends a line of ours.
std::string describeError(DWORD error) {
    std::string text = systemMessage(error);
    while (!text.empty() && text.back() == '.') {
        text.pop_back();
    }
    return text.empty() ? "Windows error " + std::to_string(error) : text;
}

class Win32Console : public Console {
public:
    Win32Console() {
        // A stream this process was started without is the null device.
        for (const DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
            const HANDLE stream = GetStdHandle(which);
            if (stream == nullptr || stream == INVALID_HANDLE_VALUE) {
                SetStdHandle(which, CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                OPEN_EXISTING, 0, nullptr));
            }
        }
    }

    void out(std::string_view text) override { write(STD_OUTPUT_HANDLE, text); }
    void error(std::string_view text) override { write(STD_ERROR_HANDLE, text); }

    std::optional<std::string> enterDirectory(const std::string& directory) override {
        if (!SetCurrentDirectoryW(toWide(directory).c_str())) {
            return describeError(GetLastError());
        }
        return std::nullopt;
    }

    // An elevated token: the process runs with its administrator rights, not merely as a member
    // of the administrators whose rights UAC has filtered out.
    [[nodiscard]] bool elevated() const override {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
            return false;
        }
        const Win32Handle owned(token);
        TOKEN_ELEVATION elevation{};
        DWORD size = 0;
        return GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) &&
               elevation.TokenIsElevated != 0;
    }

    // Ctrl+C and Ctrl+Break reach every process of the console: cmd.exe acts on them, norvuctl
    // waits for its end. A console closing ends norvuctl once the handler returns, so the handler
    // waits for the run's end first, within the system's few seconds.
    std::optional<Interruption> waitForRunEnd(std::intptr_t waitable) override {
        const HANDLE run = reinterpret_cast<HANDLE>(waitable);
        waitedRun = run;
        interruptedBy = noEvent;
        SetConsoleCtrlHandler(onControl, TRUE);
        WaitForSingleObject(run, INFINITE);
        SetConsoleCtrlHandler(onControl, FALSE);
        waitedRun = nullptr;
        const LONG event = interruptedBy;
        if (event == noEvent) {
            return std::nullopt;
        }
        return Interruption{interruptedCode, event == CTRL_C_EVENT       ? "Ctrl+C"
                                             : event == CTRL_BREAK_EVENT ? "Ctrl+Break"
                                                                         : "the console's closing"};
    }

private:
    static constexpr LONG noEvent = -1;

    static BOOL WINAPI onControl(DWORD event) {
        InterlockedCompareExchange(&interruptedBy, static_cast<LONG>(event), noEvent);
        if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) {
            WaitForSingleObject(waitedRun, INFINITE);
        }
        return TRUE;
    }

    static inline volatile LONG interruptedBy = noEvent;
    static inline HANDLE waitedRun = nullptr;
};

}  // namespace

std::unique_ptr<Console> makeConsole() {
    return std::make_unique<Win32Console>();
}

}  // namespace norvu
