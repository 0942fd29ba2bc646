#include <windows.h>

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "cli/console.h"
#include "cli/screen_control_filter.h"
#include "cli/token_elevation_win32.h"
#include "platform/handle_win32.h"
#include "platform/system_message_win32.h"
#include "platform/unicode_win32.h"

namespace norvu {

namespace {

// norvuctl's code for a run cut short on Windows, whatever cut it: as Ctrl+C gives it on Linux
// (128 and SIGINT's 2), so that scripts test one number on both systems.
constexpr int interruptedCode = 130;

// Lines end in CR LF, as every console program's do; a CR LF already there stays as it is.
std::string withCrLf(std::string_view text) {
    std::string lines;
    lines.reserve(text.size() + text.size() / 32);
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '\n' && (at == 0 || text[at - 1] != '\r')) {
            lines += '\r';
        }
        lines += text[at];
    }
    return lines;
}

// The bytes cmd writes to a file or a pipe: the console's output code page, which is 0, the ANSI
// code page, in a process without a console.
std::string inOutputCodePage(const std::wstring& wide) {
    if (wide.empty()) {
        return {};
    }
    const UINT codePage = GetConsoleOutputCP();
    const int wideSize = static_cast<int>(wide.size());
    const int size =
        WideCharToMultiByte(codePage, 0, wide.data(), wideSize, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) {
        WideCharToMultiByte(codePage, 0, wide.data(), wideSize, bytes.data(), size, nullptr,
                            nullptr);
    }
    return bytes;
}

// A console is written in UTF-16, so that the text shows whatever the console's code page; a file
// or a pipe gets the bytes of the console's output code page. False when less than all was
// written.
bool write(HANDLE stream, std::string_view text) {
    if (stream == nullptr || stream == INVALID_HANDLE_VALUE || text.empty()) {
        return true;
    }
    const std::wstring wide = toWide(withCrLf(text));
    DWORD mode = 0;
    DWORD written = 0;
    if (GetConsoleMode(stream, &mode)) {
        return WriteConsoleW(stream, wide.data(), static_cast<DWORD>(wide.size()), &written,
                             nullptr) &&
               written == wide.size();
    }
    const std::string bytes = inOutputCodePage(wide);
    return WriteFile(stream, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
}

// The first write that was lost, by norvuctl or a relay: the stream (1 output, 2 error) and the
// system's error code.
struct WriteLoss {
    std::atomic<int> stream{0};
    std::atomic<DWORD> error{0};

    void keep(int which, DWORD code) {
        int none = 0;
        if (stream.compare_exchange_strong(none, which)) {
            error = code;
        }
    }
};

// One stream of a script's output on its way from cmd's pipe to norvuctl's own stream: cmd writes
// a pipe in its console's code page, the OEM one of the console it is given.
struct RelayedStream {
    Win32Handle from;
    HANDLE to = nullptr;
    int is = 1;           // the stream of norvuctl's that `to` is
    bool closed = false;  // norvuctl was started without it
    std::shared_ptr<WriteLoss> loss;
};

// A thread's work, until the pipe has ended; the stream is the thread's own.
DWORD WINAPI relayStream(LPVOID parameter) {
    const std::unique_ptr<RelayedStream> stream(static_cast<RelayedStream*>(parameter));
    ScreenControlFilter filter;
    const auto pass = [&](const std::string& bytes) {
        if (bytes.empty()) {
            return;
        }
        const UINT codePage = GetOEMCP();
        const int size = MultiByteToWideChar(codePage, 0, bytes.data(),
                                             static_cast<int>(bytes.size()), nullptr, 0);
        std::wstring wide(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
        if (size > 0) {
            MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()),
                                wide.data(), size);
        }
        if (stream->closed && stream->to != nullptr) {
            stream->loss->keep(stream->is, ERROR_INVALID_HANDLE);
        } else if (!write(stream->to, toUtf8(wide))) {
            stream->loss->keep(stream->is, GetLastError());
        }
    };
    char buffer[4096];
    DWORD count = 0;
    while (ReadFile(stream->from.get(), buffer, sizeof buffer, &count, nullptr) && count > 0) {
        pass(filter.feed({buffer, count}));
    }
    pass(filter.finish());
    return 0;
}

class Win32Console : public Console {
public:
    Win32Console() {
        // A stream this process was started without is the null device.
        for (const DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
            const HANDLE stream = GetStdHandle(which);
            if (stream == nullptr || stream == INVALID_HANDLE_VALUE) {
                closed_[which == STD_OUTPUT_HANDLE ? 1 : which == STD_ERROR_HANDLE ? 2 : 0] = true;
                SetStdHandle(which, CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                OPEN_EXISTING, 0, nullptr));
            }
        }
        // Ctrl+C and Ctrl+Break do not end norvuctl: the session stops at its next step and
        // says so, so that a script it wrote is removed.
        SetConsoleCtrlHandler(onControl, TRUE);
    }

    void out(std::string_view text) override { put(1, STD_OUTPUT_HANDLE, text); }
    void error(std::string_view text) override { put(2, STD_ERROR_HANDLE, text); }
    [[nodiscard]] std::optional<std::string> lostOutput() const override {
        const int which = loss_->stream;
        if (which == 0) {
            return std::nullopt;
        }
        return std::string(which == 1 ? "standard output" : "standard error") +
               " could not be written: " +
               (closed_[which] ? std::string("it was closed when norvuctl started")
                               : describeErrorInLine(loss_->error));
    }
    [[nodiscard]] std::string driveC() const override { return "C:\\"; }

    std::optional<std::string> enterDirectory(const std::string& directory) override {
        if (!SetCurrentDirectoryW(toWide(directory).c_str())) {
            // The message ends a line of ours.
            return describeErrorInLine(GetLastError());
        }
        return std::nullopt;
    }

    [[nodiscard]] bool elevated() const override {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
            return false;
        }
        const Win32Handle owned(token);
        return tokenElevated(token);
    }

    [[nodiscard]] std::optional<std::string> prepareFirstRun(bool /*quietly*/) override {
        return std::nullopt;
    }

    // While cmd is started, this process's standard output and error are pipes, which the
    // launcher gives cmd; a thread for each passes the lines on.
    void launchBegins(ScriptLines lines) override {
        for (const auto& [which, at] :
             {std::pair{STD_OUTPUT_HANDLE, 0U}, std::pair{STD_ERROR_HANDLE, 1U}}) {
            HANDLE reading = nullptr;
            HANDLE writing = nullptr;
            if (!CreatePipe(&reading, &writing, nullptr, 0)) {
                continue;
            }
            // A null target drops what the pipe brings.
            const HANDLE to = lines == ScriptLines::Dropped    ? nullptr
                              : lines == ScriptLines::OnErrors ? GetStdHandle(STD_ERROR_HANDLE)
                                                               : GetStdHandle(which);
            const int is = lines == ScriptLines::OnErrors || which == STD_ERROR_HANDLE ? 2 : 1;
            auto* stream = new RelayedStream{Win32Handle(reading), to, is, closed_[is], loss_};
            const HANDLE thread = CreateThread(nullptr, 0, relayStream, stream, 0, nullptr);
            if (thread == nullptr) {
                delete stream;
                CloseHandle(writing);
                continue;
            }
            relays_[at] = Win32Handle(thread);
            saved_[at] = GetStdHandle(which);
            pipeEnds_[at] = Win32Handle(writing);
            SetStdHandle(which, writing);
        }
    }

    void launchDone() override {
        for (const auto& [which, at] :
             {std::pair{STD_OUTPUT_HANDLE, 0U}, std::pair{STD_ERROR_HANDLE, 1U}}) {
            if (pipeEnds_[at].valid()) {
                SetStdHandle(which, saved_[at]);
                pipeEnds_[at] = Win32Handle();
            }
        }
    }

    // The script's cmd has a console of its own, which Ctrl+C and Ctrl+Break in this one do not
    // reach, nor this console's closing: norvuctl ends the run itself, then waits for its end.
    RunWait waitForRunEnd(std::intptr_t waitable,
                          std::optional<std::chrono::seconds> bound) override {
        const HANDLE run = reinterpret_cast<HANDLE>(waitable);
        waitedRun = run;
        // An interrupt that came before the wait ends the run at once.
        if (interruptedBy != noEvent) {
            TerminateProcess(run, 0xC000013AU);
        }
        const DWORD waited = WaitForSingleObject(
            run, bound ? static_cast<DWORD>(std::chrono::milliseconds(*bound).count()) : INFINITE);
        waitedRun = nullptr;
        RunWait result{waited != WAIT_TIMEOUT, interruption()};
        if (!result.ended) {
            return result;
        }
        // norvuctl's own lines come after the script's. A process that the script left holding
        // its output would keep a relay going: its lines are passed on without waiting for it.
        for (Win32Handle& relay : relays_) {
            if (relay.valid()) {
                WaitForSingleObject(relay.get(), 10'000);
                relay = Win32Handle();
            }
        }
        return result;
    }

    [[nodiscard]] std::optional<Interruption> interruption() const override {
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

    // A stream norvuctl was started without takes nothing: what it is given is lost.
    void put(int which, DWORD handle, std::string_view text) {
        if (text.empty()) {
            return;
        }
        if (closed_[which]) {
            loss_->keep(which, ERROR_INVALID_HANDLE);
        } else if (!write(GetStdHandle(handle), text)) {
            loss_->keep(which, GetLastError());
        }
    }

    // Ends the run as its console's Ctrl+C would (STATUS_CONTROL_C_EXIT); a console closing ends
    // norvuctl once the handler returns, so the handler waits for the run's end first.
    static BOOL WINAPI onControl(DWORD event) {
        InterlockedCompareExchange(&interruptedBy, static_cast<LONG>(event), noEvent);
        if (waitedRun != nullptr) {
            TerminateProcess(waitedRun, 0xC000013AU);
            WaitForSingleObject(waitedRun, 5'000);
        }
        return TRUE;
    }

    static inline volatile LONG interruptedBy = noEvent;
    static inline HANDLE waitedRun = nullptr;
    std::shared_ptr<WriteLoss> loss_ = std::make_shared<WriteLoss>();
    bool closed_[3] = {false, false, false};  // each standard stream norvuctl was started without
    std::array<Win32Handle, 2> relays_;
    std::array<Win32Handle, 2> pipeEnds_;
    std::array<HANDLE, 2> saved_{};
};

}  // namespace

std::unique_ptr<Console> makeConsole() {
    return std::make_unique<Win32Console>();
}

}  // namespace norvu
