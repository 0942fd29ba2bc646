// lingerer MODE DIR: a program a script leaves running, as a proxy that starts itself as a daemon
// does. It carries every inheritable handle it was given for as long as it lingers.
//   --linger DIR   writes DIR\lingering.txt, waits until DIR\stop.txt exists (at most ten
//                  minutes), then removes DIR\lingering.txt and ends
//   --detach DIR   starts a detached copy of itself with --linger DIR that inherits its handles,
//                  and ends at once
// Exit status: 0 done, 1 failed, 2 wrong arguments.
#include <windows.h>

#include <string>

namespace {

constexpr DWORD longestLinger = 10 * 60 * 1000;
constexpr DWORD lookEvery = 20;

bool exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

int linger(const std::wstring& directory) {
    const std::wstring mark = directory + L"\\lingering.txt";
    const HANDLE file =
        CreateFileW(mark.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return 1;
    }
    const std::string pid = std::to_string(GetCurrentProcessId());
    DWORD written = 0;
    WriteFile(file, pid.data(), static_cast<DWORD>(pid.size()), &written, nullptr);
    CloseHandle(file);
    // The test has nothing to signal but a file; a lingerer it forgot ends by itself.
    const ULONGLONG end = GetTickCount64() + longestLinger;
    while (!exists(directory + L"\\stop.txt") && GetTickCount64() < end) {
        Sleep(lookEvery);
    }
    DeleteFileW(mark.c_str());
    return 0;
}

int detach(const std::wstring& directory) {
    wchar_t self[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    if (length == 0 || length == MAX_PATH) {
        return 1;
    }
    std::wstring commandLine = L"\"" + std::wstring(self) + L"\" --linger \"" + directory + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(self, commandLine.data(), nullptr, nullptr, TRUE,
                        DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &startup,
                        &process)) {
        return 1;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        return 2;
    }
    const std::wstring mode = argv[1];
    if (mode == L"--linger") {
        return linger(argv[2]);
    }
    if (mode == L"--detach") {
        return detach(argv[2]);
    }
    return 2;
}
