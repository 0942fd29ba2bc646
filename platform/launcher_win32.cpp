#include "launcher_win32.h"

#include <windows.h>

#include <string>
#include <vector>

#include "file_identity_win32.h"
#include "layout.h"
#include "unicode_win32.h"

namespace norvu {

namespace {

// The system's message for a Win32 error code, on one line, in UTF-8.
std::string describeError(DWORD error) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = length > 0 && buffer != nullptr ? std::wstring(buffer, length) : L"";
    LocalFree(buffer);
    for (wchar_t& c : text) {
        if (c == L'\r' || c == L'\n') {
            c = L' ';
        }
    }
    while (!text.empty() && text.back() == L' ') {
        text.pop_back();
    }
    if (text.empty()) {
        return "Windows error " + std::to_string(error) + ".";
    }
    return toUtf8(text);
}

LaunchResult failure(DWORD error) {
    return {false, describeError(error)};
}

// "<system directory>\cmd.exe": never a cmd.exe that lies in the working directory or on PATH.
std::wstring systemInterpreter() {
    const UINT size = GetSystemDirectoryW(nullptr, 0);
    if (size == 0) {
        return {};
    }
    std::wstring directory(size, L'\0');
    const UINT length = GetSystemDirectoryW(directory.data(), size);
    if (length == 0 || length >= size) {
        return {};
    }
    directory.resize(length);
    return directory + L"\\cmd.exe";
}

// The name held by a running script: opening it for delete access is refused for sharing.
bool heldByARun(const std::wstring& path) {
    const Win32Handle probe(CreateFileW(
        path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return !probe.valid() && GetLastError() == ERROR_SHARING_VIOLATION;
}

// The attribute list that lets the new process inherit `handle` and no other handle of ours.
class InheritOnly {
public:
    explicit InheritOnly(HANDLE handle) : handle_(handle) {
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_.resize(size);
        list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
        ready_ = InitializeProcThreadAttributeList(list_, 1, 0, &size) &&
                 UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, &handle_,
                                           sizeof handle_, nullptr, nullptr);
    }
    InheritOnly(const InheritOnly&) = delete;
    InheritOnly& operator=(const InheritOnly&) = delete;
    InheritOnly(InheritOnly&&) = delete;
    InheritOnly& operator=(InheritOnly&&) = delete;
    ~InheritOnly() {
        if (list_ != nullptr) {
            DeleteProcThreadAttributeList(list_);
        }
    }

    [[nodiscard]] LPPROC_THREAD_ATTRIBUTE_LIST list() const { return ready_ ? list_ : nullptr; }

private:
    HANDLE handle_;
    std::vector<unsigned char> storage_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
    bool ready_ = false;
};

}  // namespace

Win32Launcher::Win32Launcher(const std::filesystem::path& workingDirectory)
    : workingDirectory_(workingDirectory.native()) {}

LaunchResult Win32Launcher::launch(std::string_view scriptName, const FileIdentity& script) {
    const std::wstring interpreter = systemInterpreter();
    if (interpreter.empty()) {
        return failure(GetLastError());
    }
    // The hold: readable by anyone, neither writable nor removable while the run has it. Opened
    // without following a reparse point, and compared with the file that was written, so that
    // only that very file runs; once held, nothing can be put in its place.
    const std::wstring scriptPath = workingDirectory_ + L"\\" + toWide(scriptName);
    SECURITY_ATTRIBUTES inheritable{};
    inheritable.nLength = sizeof inheritable;
    inheritable.bInheritHandle = TRUE;
    const Win32Handle hold(CreateFileW(scriptPath.c_str(), GENERIC_READ, FILE_SHARE_READ,
                                       &inheritable, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                                       nullptr));
    BY_HANDLE_FILE_INFORMATION information{};
    if (!hold.valid()) {
        // Only a script gone from its place is a missing script; the rest is the system's reason.
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND) {
            return failure(error);
        }
        LaunchResult replaced;
        replaced.scriptReplaced = true;
        return replaced;
    }
    if (!GetFileInformationByHandle(hold.get(), &information) ||
        (information.dwFileAttributes &
         (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0 ||
        !(identityOf(information) == script)) {
        LaunchResult replaced;
        replaced.scriptReplaced = true;
        return replaced;
    }
    const InheritOnly inheritance(hold.get());
    if (inheritance.list() == nullptr) {
        return failure(GetLastError());
    }

    // The ".\" keeps cmd from looking for the script anywhere but its current directory.
    std::wstring commandLine = L"\"" + interpreter + L"\" /c .\\" + toWide(scriptName);
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESHOWWINDOW;
    startup.StartupInfo.wShowWindow = SW_SHOWNORMAL;
    startup.lpAttributeList = inheritance.list();
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(interpreter.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                        CREATE_NEW_CONSOLE | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                        workingDirectory_.empty() ? nullptr : workingDirectory_.c_str(),
                        &startup.StartupInfo, &process)) {
        return failure(GetLastError());
    }
    // Only cmd.exe's copy of the hold is left: it goes when the run ends.
    CloseHandle(process.hThread);
    lastRun_.reset(process.hProcess);
    exitStatusTaken_ = false;
    return {true, {}};
}

bool Win32Launcher::runInProgress() {
    if (lastRun_.valid() && WaitForSingleObject(lastRun_.get(), 0) == WAIT_TIMEOUT) {
        return true;
    }
    // A run started by another panel, one that has ended among them, holds the script.
    return heldByARun(workingDirectory_ + L"\\" + toWide(layout::actionScript));
}

std::optional<int> Win32Launcher::takeExitStatus() {
    DWORD code = 0;
    if (exitStatusTaken_ || !lastRun_.valid() ||
        WaitForSingleObject(lastRun_.get(), 0) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(lastRun_.get(), &code)) {
        return std::nullopt;
    }
    exitStatusTaken_ = true;
    return static_cast<int>(code);
}

std::optional<std::intptr_t> Win32Launcher::runEndWaitable() const {
    if (!lastRun_.valid()) {
        return std::nullopt;
    }
    return reinterpret_cast<std::intptr_t>(lastRun_.get());
}

}  // namespace norvu
