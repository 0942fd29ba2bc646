// A stand-in for the proxy's norvu.exe: it does what the panel's scripts ask of the proxy and
// nothing more. It serves no traffic. Switches:
//   -z             create C:\norvu\var\logs and its parents
//   -i             register the service `norvu`, which runs this program with --service
//   -O <options>   record the service's options in C:\norvu\etc\norvu.options
//   -r -n <name>   remove the service <name>
//   --service      run as the service: pid file while running, one access-log line per start
// The service reads one setting from C:\norvu\etc\norvu.conf: a line "start_delay <seconds>"
// makes its start take that long, so that `net start norvu` and the script around it last a while.
// At most 5 s: Wine's `net start` gives up on a service that has not reported running after about
// 10 s ("Service request timeout."), and a busy machine needs the rest of that time to start it.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace norvu {

namespace {

constexpr const wchar_t* serviceName = L"norvu";
constexpr const wchar_t* serviceSwitch = L"--service";
constexpr const wchar_t* logsDirectory = L"C:\\norvu\\var\\logs";
constexpr const wchar_t* pidFile = L"C:\\norvu\\var\\logs\\norvu.pid";
constexpr const wchar_t* accessLog = L"C:\\norvu\\var\\logs\\access.log";
constexpr const wchar_t* etcDirectory = L"C:\\norvu\\etc";
constexpr const wchar_t* optionsFile = L"C:\\norvu\\etc\\norvu.options";
constexpr const wchar_t* configurationFile = L"C:\\norvu\\etc\\norvu.conf";
constexpr unsigned long longestStartDelay = 5;

void say(const char* text) {
    std::fputs("norvu: ", stdout);
    std::fputs(text, stdout);
    std::fputs("\n", stdout);
    std::fflush(stdout);
}

// Creates the directory and every missing parent; true when it exists afterwards.
bool makeDirectories(const std::wstring& path) {
    for (std::size_t at = path.find(L'\\', 3);; at = path.find(L'\\', at + 1)) {
        const std::wstring part = path.substr(0, at);
        if (!CreateDirectoryW(part.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
            return false;
        }
        if (at == std::wstring::npos) {
            break;
        }
    }
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool writeFile(const wchar_t* path, const std::string& text, bool append) {
    HANDLE file =
        CreateFileW(path, append ? FILE_APPEND_DATA : GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                    append ? OPEN_ALWAYS : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD written = 0;
    const BOOL ok =
        WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
    return ok && written == text.size();
}

// The seconds of "start_delay <seconds>" in the configuration; 0 without such a line.
unsigned long startDelay() {
    HANDLE file = CreateFileW(configurationFile, GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return 0;
    }
    std::string text;
    char buffer[4096];
    DWORD count = 0;
    while (ReadFile(file, buffer, sizeof buffer, &count, nullptr) && count > 0) {
        text.append(buffer, count);
    }
    CloseHandle(file);
    const std::string key = "start_delay ";
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find_first_of("\r\n", at);
        if (end == std::string::npos) {
            end = text.size();
        }
        if (text.compare(at, key.size(), key) == 0) {
            const unsigned long seconds = std::strtoul(text.c_str() + at + key.size(), nullptr, 10);
            return seconds < longestStartDelay ? seconds : longestStartDelay;
        }
        at = end + 1;
    }
    return 0;
}

std::string narrow(const std::wstring& text) {
    std::string out;
    for (const wchar_t c : text) {
        out += c < 0x80 ? static_cast<char>(c) : '?';
    }
    return out;
}

// The service's state, shared between its main function and its control handler.
SERVICE_STATUS_HANDLE statusHandle = nullptr;
HANDLE stopEvent = nullptr;

// `waitHint`: how long the pending state may last, in milliseconds.
void report(DWORD state, DWORD waitHint = 0) {
    SERVICE_STATUS status{};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    status.dwControlsAccepted =
        state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
    status.dwWin32ExitCode = NO_ERROR;
    status.dwWaitHint = waitHint;
    SetServiceStatus(statusHandle, &status);
}

void WINAPI controlHandler(DWORD control) {
    if (control == SERVICE_CONTROL_STOP || control == SERVICE_CONTROL_SHUTDOWN) {
        report(SERVICE_STOP_PENDING, 5000);
        SetEvent(stopEvent);
    }
}

void WINAPI serviceMain(DWORD /*argc*/, LPWSTR* /*argv*/) {
    statusHandle = RegisterServiceCtrlHandlerW(serviceName, controlHandler);
    if (statusHandle == nullptr) {
        return;
    }
    stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    report(SERVICE_START_PENDING, 5000);
    // The logs directory may have been removed since -z made it.
    makeDirectories(logsDirectory);
    const std::string pid = std::to_string(GetCurrentProcessId());
    writeFile(pidFile, pid + "\r\n", false);
    SYSTEMTIME now{};
    GetLocalTime(&now);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04u-%02u-%02u %02u:%02u:%02u", now.wYear, now.wMonth,
                  now.wDay, now.wHour, now.wMinute, now.wSecond);
    writeFile(accessLog, std::string(stamp) + " stand-in proxy started, pid " + pid + "\r\n", true);
    report(SERVICE_RUNNING);
    WaitForSingleObject(stopEvent, INFINITE);
    DeleteFileW(pidFile);
    report(SERVICE_STOPPED);
}

int runService() {
    // The service manager waits for the dispatcher to connect, and `net start` with it.
    Sleep(static_cast<DWORD>(startDelay() * 1000));
    wchar_t name[] = L"norvu";
    const SERVICE_TABLE_ENTRYW table[] = {{name, serviceMain}, {nullptr, nullptr}};
    if (!StartServiceCtrlDispatcherW(table)) {
        say("--service is for the service manager; use net start norvu");
        return 1;
    }
    return 0;
}

int prepare() {
    if (!makeDirectories(logsDirectory)) {
        say("could not create C:\\norvu\\var\\logs");
        return 1;
    }
    say("C:\\norvu\\var\\logs is ready");
    return 0;
}

int installService() {
    wchar_t self[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    if (length == 0 || length == MAX_PATH) {
        say("cannot find my own path");
        return 1;
    }
    const std::wstring command = L"\"" + std::wstring(self) + L"\" " + serviceSwitch;
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE);
    if (manager == nullptr) {
        say("cannot open the service manager");
        return 1;
    }
    SC_HANDLE service =
        CreateServiceW(manager, serviceName, L"Norvu proxy (stand-in)", SERVICE_ALL_ACCESS,
                       SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                       command.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
    int result = 0;
    if (service != nullptr) {
        say("service norvu installed");
        CloseServiceHandle(service);
    } else if (GetLastError() == ERROR_SERVICE_EXISTS) {
        say("service norvu is already installed");
    } else {
        say("could not install service norvu");
        result = 1;
    }
    CloseServiceHandle(manager);
    return result;
}

int recordOptions(const std::vector<std::wstring>& options) {
    std::wstring line;
    for (const std::wstring& option : options) {
        line += (line.empty() ? L"" : L" ") + option;
    }
    if (!makeDirectories(etcDirectory) || !writeFile(optionsFile, narrow(line) + "\r\n", false)) {
        say("could not write C:\\norvu\\etc\\norvu.options");
        return 1;
    }
    say(("service options recorded: " + narrow(line)).c_str());
    return 0;
}

int removeService(const std::wstring& name) {
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (manager == nullptr) {
        say("cannot open the service manager");
        return 1;
    }
    SC_HANDLE service = OpenServiceW(manager, name.c_str(), DELETE);
    int result = 0;
    if (service == nullptr) {
        say(("no service " + narrow(name) + " to remove").c_str());
        result = 1;
    } else {
        if (DeleteService(service)) {
            say(("service " + narrow(name) + " removed").c_str());
        } else {
            say(("could not remove service " + narrow(name)).c_str());
            result = 1;
        }
        CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
    return result;
}

int usage() {
    say("stand-in proxy; use -z, -i, -O <options> or -r -n <name>");
    return 2;
}

int run(const std::vector<std::wstring>& args) {
    if (args.empty()) {
        return usage();
    }
    const std::wstring& first = args.front();
    if (first == serviceSwitch) {
        return runService();
    }
    if (first == L"-z") {
        return prepare();
    }
    if (first == L"-i") {
        return installService();
    }
    if (first == L"-O" && args.size() >= 2) {
        return recordOptions({args.begin() + 1, args.end()});
    }
    if (first == L"-r" && args.size() == 3 && args[1] == L"-n") {
        return removeService(args[2]);
    }
    return usage();
}

}  // namespace

}  // namespace norvu

int wmain(int argc, wchar_t** argv) {
    return norvu::run(std::vector<std::wstring>(argv + 1, argv + argc));
}
