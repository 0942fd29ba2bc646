// console_driver read TITLE LINE | press TITLE: an operator at the console window of a running
// script, for tests of the consoles the panel opens. The console is that of a cmd.exe whose title
// (the script's Title line) is TITLE.
//   read   waits until the console's last line that is not blank is LINE, then prints the
//          console's lines; exit status 1 when that has not happened within a minute.
//   press  brings the console's window to the front and presses Space there with real input
//          (SendInput), as the operator's key; exit status 1 when it could not.
// Wrong arguments give 2.
#include <windows.h>
// After windows.h, which it builds on.
#include <tlhelp32.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Attaches to the console of a cmd.exe titled `title`; false, and attached to none, when there is
// no such console now.
bool attachTo(const std::wstring& title) {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return false;
    }
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    bool found = false;
    for (BOOL more = Process32FirstW(snapshot, &entry); more && !found;
         more = Process32NextW(snapshot, &entry)) {
        if (lstrcmpiW(entry.szExeFile, L"cmd.exe") != 0) {
            continue;
        }
        FreeConsole();
        if (!AttachConsole(entry.th32ProcessID)) {
            continue;
        }
        std::wstring text(1024, L'\0');
        text.resize(GetConsoleTitleW(text.data(), static_cast<DWORD>(text.size())));
        found = text == title;
    }
    CloseHandle(snapshot);
    if (!found) {
        FreeConsole();
    }
    return found;
}

// The attached console's lines up to its cursor, without trailing blanks.
std::vector<std::wstring> screenLines() {
    std::vector<std::wstring> lines;
    const HANDLE screen =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    CONSOLE_SCREEN_BUFFER_INFO information{};
    if (screen == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(screen, &information)) {
        return lines;
    }
    for (SHORT row = 0; row <= information.dwCursorPosition.Y; ++row) {
        std::wstring line(static_cast<std::size_t>(information.dwSize.X), L' ');
        DWORD read = 0;
        ReadConsoleOutputCharacterW(screen, line.data(), static_cast<DWORD>(line.size()),
                                    COORD{0, row}, &read);
        line.resize(read);
        while (!line.empty() && line.back() == L' ') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    CloseHandle(screen);
    return lines;
}

void print(HANDLE out, const std::vector<std::wstring>& lines) {
    std::wstring text;
    for (const std::wstring& line : lines) {
        text += L"| " + line + L"\n";
    }
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size,
                        nullptr, nullptr);
    DWORD written = 0;
    WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

int read(HANDLE out, const std::wstring& title, const std::wstring& wanted) {
    std::vector<std::wstring> lines;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (attachTo(title)) {
            lines = screenLines();
            FreeConsole();
            std::size_t last = lines.size();
            while (last > 0 && lines[last - 1].empty()) {
                --last;
            }
            if (last > 0 && lines[last - 1] == wanted) {
                print(out, lines);
                return 0;
            }
        }
        // Another process's console: nothing tells us of what it shows but looking again.
        std::this_thread::sleep_for(20ms);
    }
    print(out, lines);
    return 1;
}

int press(const std::wstring& title) {
    if (!attachTo(title)) {
        return 1;
    }
    const HWND window = GetConsoleWindow();
    FreeConsole();
    if (window == nullptr) {
        return 1;
    }
    SetForegroundWindow(window);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (GetForegroundWindow() != window) {
        if (std::chrono::steady_clock::now() > deadline) {
            return 1;
        }
        std::this_thread::sleep_for(20ms);
    }
    INPUT key[2]{};
    key[0].type = INPUT_KEYBOARD;
    key[0].ki.wVk = VK_SPACE;
    key[1] = key[0];
    key[1].ki.dwFlags = KEYEVENTF_KEYUP;
    return SendInput(2, key, sizeof key[0]) == 2 ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    // Our own output, whatever attaching to another console does to the standard handles.
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    const std::wstring command = argc > 1 ? argv[1] : L"";
    if (command == L"read" && argc == 4) {
        return read(out, argv[2], argv[3]);
    }
    if (command == L"press" && argc == 3) {
        return press(argv[2]);
    }
    return 2;
}
