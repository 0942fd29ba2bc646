// A stand-in for the proxy's norvu.exe: it does what the panel's scripts ask of the proxy and
// nothing more. It serves no traffic. Switches:
//   -z             create C:\norvu\var\logs and its parents
//   -i             register the service `norvu`, which runs this program with --service
//   -O <options>   record the service's options in C:\norvu\etc\norvu.options
//   -r -n <name>   remove the service <name>
//   --service      run as the service: pid file while running, one access-log line per start
// It reads its settings from C:\norvu\etc\norvu.conf, one a line:
//   start_delay <seconds>   its start takes that long, so that `net start norvu` and the script
//                           around it last a while. At most 5 s: Wine's `net start` gives up on a
//                           service that has not reported running after about 10 s ("Service
//                           request timeout."), and a busy machine needs the rest of that time.
//   start_pending <secs>    the service stays start pending that long once it has been started
//                           (at most 20 s), before it goes on as the other lines say: the service
//                           manager's word after the run is a pending state for a while
//   stop_at_once <code>     the service stops as it starts, with the service-specific exit code
//                           <code>, as a proxy does that cannot read its configuration
//   end_after_start <secs>  the service reports running, then its process ends after that long
//                           without a word to the service manager, as a proxy that crashes
//   hold_on_uninstall 1     -r leaves a program behind that holds C:\norvu\etc\held.lock open
//                           without delete sharing, so that the uninstall cannot remove the tree;
//                           it lets go and removes the file once C:\norvu\etc\release exists
//                           (at most ten minutes).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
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
constexpr const wchar_t* heldFile = L"C:\\norvu\\etc\\held.lock";
constexpr const wchar_t* releaseFile = L"C:\\norvu\\etc\\release";
constexpr const wchar_t* holdSwitch = L"--hold";
// Set by the holder once it holds the file, so that -r returns only then.
constexpr const wchar_t* holdingEvent = L"norvu-standin-holding";
constexpr unsigned long longestStartDelay = 5;
constexpr unsigned long longestStartPending = 20;
constexpr DWORD longestHold = 10 * 60 * 1000;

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

// The number after "<key> " in the configuration, when a line starts so.
std::optional<unsigned long> setting(const std::string& key) {
    HANDLE file = CreateFileW(configurationFile, GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    std::string text;
    char buffer[4096];
    DWORD count = 0;
    while (ReadFile(file, buffer, sizeof buffer, &count, nullptr) && count > 0) {
        text.append(buffer, count);
    }
    CloseHandle(file);
    const std::string prefix = key + " ";
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find_first_of("\r\n", at);
        if (end == std::string::npos) {
            end = text.size();
        }
        if (text.compare(at, prefix.size(), prefix) == 0) {
            return std::strtoul(text.c_str() + at + prefix.size(), nullptr, 10);
        }
        at = end + 1;
    }
    return std::nullopt;
}

// The seconds of "start_delay <seconds>", at most longestStartDelay; 0 without such a line.
unsigned long startDelay() {
    const unsigned long seconds = setting("start_delay").value_or(0);
    return seconds < longestStartDelay ? seconds : longestStartDelay;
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

// `waitHint`: how long the pending state may last, in milliseconds; `specificCode`: the service's
// own exit code when it stops with one.
void report(DWORD state, DWORD waitHint = 0, std::optional<DWORD> specificCode = std::nullopt) {
    SERVICE_STATUS status{};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    status.dwControlsAccepted =
        state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
    status.dwWin32ExitCode = specificCode ? ERROR_SERVICE_SPECIFIC_ERROR : NO_ERROR;
    status.dwServiceSpecificExitCode = specificCode.value_or(0);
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
    if (const std::optional<unsigned long> seconds = setting("start_pending")) {
        Sleep(static_cast<DWORD>((*seconds < longestStartPending ? *seconds : longestStartPending) *
                                 1000));
    }
    if (const std::optional<unsigned long> code = setting("stop_at_once")) {
        report(SERVICE_STOPPED, 0, static_cast<DWORD>(*code));
        return;
    }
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
    if (const std::optional<unsigned long> seconds = setting("end_after_start")) {
        Sleep(static_cast<DWORD>(*seconds * 1000));
        ExitProcess(3);
    }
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

// The program -r leaves behind with hold_on_uninstall: holds the file until told to let go.
int hold() {
    const HANDLE file = CreateFileW(heldFile, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    const HANDLE holding = OpenEventW(EVENT_MODIFY_STATE, FALSE, holdingEvent);
    if (holding != nullptr) {
        SetEvent(holding);
        CloseHandle(holding);
    }
    if (file == INVALID_HANDLE_VALUE) {
        return 1;
    }
    const ULONGLONG end = GetTickCount64() + longestHold;
    while (GetFileAttributesW(releaseFile) == INVALID_FILE_ATTRIBUTES && GetTickCount64() < end) {
        Sleep(20);
    }
    CloseHandle(file);
    DeleteFileW(heldFile);
    return 0;
}

// Starts the holder, detached and with none of our handles, and returns once it holds the file.
void leaveHolder() {
    wchar_t self[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    if (length == 0 || length == MAX_PATH) {
        return;
    }
    const HANDLE holding = CreateEventW(nullptr, TRUE, FALSE, holdingEvent);
    std::wstring command = L"\"" + std::wstring(self) + L"\" " + holdSwitch;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (CreateProcessW(self, command.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr,
                       L"C:\\", &startup, &process)) {
        CloseHandle(process.hThread);
        const HANDLE either[] = {holding, process.hProcess};
        WaitForMultipleObjects(2, either, FALSE, 10000);
        CloseHandle(process.hProcess);
    }
    if (holding != nullptr) {
        CloseHandle(holding);
    }
}

int removeService(const std::wstring& name) {
    if (setting("hold_on_uninstall").value_or(0) != 0) {
        leaveHolder();
    }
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
    if (first == holdSwitch) {
        return hold();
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
