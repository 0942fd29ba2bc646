// The floor of `norvuctl.exe status` under Wine: a bare console program that makes the same three
// existence tests (the installed marker, the pid file, the access log) with GetFileAttributesW and
// prints one line. Built by the same cross build, static and stripped, as norvuctl.exe is.
#include <windows.h>

#include <cstdio>

namespace {

// Found when it is there and neither hidden nor system; a directory only where `directories`.
bool found(const wchar_t* path, bool directories) {
    const DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) == 0 &&
           (directories || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0);
}

}  // namespace

int main() {
    std::printf("installed: %s, running: %s, has run: %s\n",
                found(L"C:\\norvu\\etc", true) ? "yes" : "no",
                found(L"C:\\norvu\\var\\logs\\norvu.pid", false) ? "yes" : "no",
                found(L"C:\\norvu\\var\\logs\\access.log", false) ? "yes" : "no");
    return 0;
}
