// The Win32 panel through the check after a run whose service stays start pending for longer than
// the check waits (5 s): the packaged norvu-panel.exe, started in the folder of its bundle, whose
// norvu.conf is told so for the run (and put back after). Install and Apply are clicked, and a
// thread sends the window one WM_NULL after another from Apply until the box after the run is up:
// the row gives the longest round trip from the run's end (its cmd.exe gone) to the box: the
// longest time the window went without answering during the check. Runs under Wine in a prefix of
// its own with a persistent wineserver, on a display.
//
// Usage: norvu_check_gap_win32.exe PANEL_EXE FOLDER

#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h.
#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/shown_window_win32.h"
#include "window/core/resource.h"

namespace {

using norvu::testing::shownWindowOf;
using Clock = std::chrono::steady_clock;

constexpr auto runLimit = std::chrono::seconds(90);

std::string readFile(const std::wstring& path) {
    std::string text;
    if (std::FILE* file = _wfopen(path.c_str(), L"rb")) {
        char buffer[4096];
        for (std::size_t read = 0; (read = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
            text.append(buffer, read);
        }
        std::fclose(file);
    }
    return text;
}

bool writeFile(const std::wstring& path, const std::string& text) {
    std::FILE* file = _wfopen(path.c_str(), L"wb");
    if (file == nullptr) {
        return false;
    }
    const bool whole = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && whole;
}

// Waits, with the thread's own sleep between looks, until `done()` holds or the limit has passed.
template <typename Condition>
bool waitFor(Condition done) {
    const Clock::time_point limit = Clock::now() + runLimit;
    while (!done()) {
        if (Clock::now() > limit) {
            return false;
        }
        Sleep(1);
    }
    return true;
}

// Whether process `parent` has a child process running: the script's cmd.exe of the panel.
bool hasChild(DWORD parent) {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return true;
    }
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    bool found = false;
    for (BOOL more = Process32FirstW(snapshot, &entry); more && !found;
         more = Process32NextW(snapshot, &entry)) {
        found = entry.th32ParentProcessID == parent && entry.th32ProcessID != parent;
    }
    CloseHandle(snapshot);
    return found;
}

// One message's round trip: when it was sent and when it was answered.
struct RoundTrip {
    Clock::time_point sent;
    Clock::time_point answered;
};

void click(HWND button) {
    DWORD_PTR result = 0;
    SendMessageTimeoutW(button, BM_CLICK, 0, 0, SMTO_NORMAL, 60'000, &result);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: norvu_check_gap_win32.exe PANEL_EXE FOLDER\n");
        return 2;
    }
    // The row goes to the table as it is, with no carriage return added.
    _setmode(_fileno(stdout), _O_BINARY);
    const std::wstring panel = argv[1];
    const std::wstring folder = argv[2];
    const std::wstring conf = folder + L"\\norvu\\etc\\norvu.conf";
    const std::string shipped = readFile(conf);
    if (shipped.empty() || !writeFile(conf, shipped + "start_pending 20\r\n")) {
        std::fprintf(stderr, "norvu_check_gap_win32: cannot change %ls\n", conf.c_str());
        return 1;
    }
    std::wstring commandLine = L"\"" + panel + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(panel.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        folder.c_str(), &startup, &process)) {
        writeFile(conf, shipped);
        std::fprintf(stderr, "norvu_check_gap_win32: cannot start the panel (%lu)\n",
                     GetLastError());
        return 1;
    }
    CloseHandle(process.hThread);
    HWND window = nullptr;
    const bool shown = waitFor(
        [&] { return (window = shownWindowOf(process.dwProcessId, L"NorvuPanel")) != nullptr; });
    int status = 1;
    if (shown) {
        click(GetDlgItem(window, IDC_INSTALL));
        std::atomic<bool> boxUp = false;
        std::mutex guard;
        std::vector<RoundTrip> trips;
        std::thread answers([&] {
            while (!boxUp) {
                const Clock::time_point sent = Clock::now();
                DWORD_PTR result = 0;
                SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 60'000, &result);
                const std::lock_guard<std::mutex> hold(guard);
                trips.push_back({sent, Clock::now()});
            }
        });
        // Posted, so that this thread goes on to watch the run and look for the box.
        PostMessageW(GetDlgItem(window, IDC_APPLY), BM_CLICK, 0, 0);
        const DWORD id = process.dwProcessId;
        const bool started = waitFor([&] { return hasChild(id); });
        const bool ended = started && waitFor([&] { return !hasChild(id); });
        const Clock::time_point runEnded = Clock::now();
        HWND box = nullptr;
        const bool came = ended && waitFor([&] {
                              box = shownWindowOf(id, L"#32770");
                              return box != nullptr && GetDlgItem(box, IDOK) != nullptr;
                          });
        const Clock::time_point boxShown = Clock::now();
        boxUp = true;
        answers.join();
        // The longest answer that was awaited during the check, from the run's end to the box.
        Clock::duration longest{};
        for (const RoundTrip& trip : trips) {
            if (trip.answered > runEnded && trip.sent < boxShown) {
                longest = std::max(longest, trip.answered - trip.sent);
            }
        }
        const double toBox = std::chrono::duration<double, std::milli>(boxShown - runEnded).count();
        wchar_t prompt[512]{};
        if (came) {
            GetWindowTextW(GetDlgItem(box, 0xFFFF), prompt, 512);
        }
        const double gap = std::chrono::duration<double, std::milli>(longest).count();
        std::fprintf(stderr,
                     "Win32 window: longest gap %.1f ms in %zu round trips; the box %.0f ms after "
                     "the run's end: %ls\n",
                     gap, trips.size(), toBox, prompt);
        if (came && std::wstring_view(prompt).find(L"start pending") != std::wstring_view::npos) {
            std::printf(
                "| Win32 window under Wine: longest gap in its answers during a 5 s pending "
                "state (from the run's end to the box) | %.1f ms | — | — | ≤ 100 ms | %s |\n",
                gap, gap <= 100.0 ? "yes" : "**no**");
            status = 0;
        } else {
            std::fprintf(stderr, "norvu_check_gap_win32: no box after a pending check\n");
        }
    } else {
        std::fprintf(stderr, "norvu_check_gap_win32: the panel showed no window\n");
    }
    TerminateProcess(process.hProcess, 0);
    WaitForSingleObject(process.hProcess, 30'000);
    CloseHandle(process.hProcess);
    writeFile(conf, shipped);
    return status;
}
