// A norvu.exe that holds a run up: `norvu -z`, the install script's first call of the proxy, says
// so in C:\norvu\waiting.txt and waits until C:\norvu\go.txt is there; every other call does
// nothing. So a test knows that the run is going, and ends it when it has done its part.
#include <windows.h>

#include <string>

int wmain(int argc, wchar_t** argv) {
    if (argc < 2 || std::wstring(argv[1]) != L"-z") {
        return 0;
    }
    const HANDLE mark = CreateFileW(L"C:\\norvu\\waiting.txt", GENERIC_WRITE, 0, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (mark == INVALID_HANDLE_VALUE) {
        return 1;
    }
    CloseHandle(mark);
    // Another process's file: nothing to be told by but its appearance.
    while (GetFileAttributesW(L"C:\\norvu\\go.txt") == INVALID_FILE_ATTRIBUTES) {
        Sleep(20);
    }
    return 0;
}
