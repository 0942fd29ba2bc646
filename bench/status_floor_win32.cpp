// The floor of a status under Wine, for both builds of norvuctl: a bare console program that makes
// the three existence tests (the installed marker, the pid file, the access log) with
// GetFileAttributesW, asks the service manager once for the service norvu (OpenSCManagerW,
// OpenServiceW, QueryServiceStatusEx) and prints one line; with --tests-only, the three tests
// alone. Built by the same cross build, static and stripped, as norvuctl.exe is.
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

// Found when it is there and neither hidden nor system; a directory only where `directories`.
bool found(const wchar_t* path, bool directories) {
    const DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) == 0 &&
           (directories || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0);
}

// The service's state code; 0 when it is not there or cannot be asked.
DWORD serviceState() {
    DWORD state = 0;
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (manager == nullptr) {
        return state;
    }
    SC_HANDLE service = OpenServiceW(manager, L"norvu", SERVICE_QUERY_STATUS);
    if (service != nullptr) {
        SERVICE_STATUS_PROCESS status{};
        DWORD size = 0;
        if (QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                                 sizeof status, &size)) {
            state = status.dwCurrentState;
        }
        CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
    return state;
}

}  // namespace

int main(int argc, char** argv) {
    const bool ask = argc < 2 || std::strcmp(argv[1], "--tests-only") != 0;
    const bool installed = found(L"C:\\norvu\\etc", true);
    const bool running = found(L"C:\\norvu\\var\\logs\\norvu.pid", false);
    const bool hasRun = found(L"C:\\norvu\\var\\logs\\access.log", false);
    std::printf("installed: %s, running: %s, has run: %s, service state: %lu\n",
                installed ? "yes" : "no", running ? "yes" : "no", hasRun ? "yes" : "no",
                static_cast<unsigned long>(ask ? serviceState() : 0));
    return 0;
}
