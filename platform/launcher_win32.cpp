#include "launcher_win32.h"

#include <windows.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "file_identity_win32.h"
#include "interpreter_command.h"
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

// The attribute list that lets the new process inherit `handles` and no other handle of ours.
class InheritOnly {
public:
    explicit InheritOnly(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_.resize(size);
        list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
        ready_ =
            InitializeProcThreadAttributeList(list_, 1, 0, &size) &&
            UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                      handles_.size() * sizeof(HANDLE), nullptr, nullptr);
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
    std::vector<HANDLE> handles_;
    std::vector<unsigned char> storage_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
    bool ready_ = false;
};

// Inheritable copies of this process's standard output and error for a script run in its console,
// and the null device as its input, so that nothing it runs waits for a key. A stream this process
// lacks is the null device too.
class CallersStreams {
public:
    CallersStreams() {
        SECURITY_ATTRIBUTES inheritable{};
        inheritable.nLength = sizeof inheritable;
        inheritable.bInheritHandle = TRUE;
        input_.reset(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 &inheritable, OPEN_EXISTING, 0, nullptr));
        for (auto [which, copy] :
             {std::pair{STD_OUTPUT_HANDLE, &output_}, std::pair{STD_ERROR_HANDLE, &error_}}) {
            HANDLE duplicate = nullptr;
            const HANDLE own = GetStdHandle(which);
            if (own != nullptr && own != INVALID_HANDLE_VALUE &&
                DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &duplicate, 0, TRUE,
                                DUPLICATE_SAME_ACCESS)) {
                copy->reset(duplicate);
            } else {
                copy->reset(CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        &inheritable, OPEN_EXISTING, 0, nullptr));
            }
        }
    }

    [[nodiscard]] bool valid() const { return input_.valid() && output_.valid() && error_.valid(); }
    void giveTo(STARTUPINFOW& startup, std::vector<HANDLE>& inherited) const {
        startup.dwFlags |= STARTF_USESTDHANDLES;
        startup.hStdInput = input_.get();
        startup.hStdOutput = output_.get();
        startup.hStdError = error_.get();
        inherited.insert(inherited.end(), {input_.get(), output_.get(), error_.get()});
    }

private:
    Win32Handle input_;
    Win32Handle output_;
    Win32Handle error_;
};

// The command line of cmd.exe; an argument holding a blank is put in quotes, which /s has cmd take
// off again.
std::wstring commandLineOf(const std::wstring& interpreter, std::string_view scriptName,
                           ScriptConsole console) {
    std::wstring line = L"\"" + interpreter + L"\"";
    for (const std::string& argument : interpreterArguments(scriptName, console)) {
        const std::wstring wide = toWide(argument);
        line += wide.find(L' ') == std::wstring::npos ? L" " + wide : L" \"" + wide + L"\"";
    }
    return line;
}

}  // namespace

Win32Launcher::Win32Launcher(const std::filesystem::path& workingDirectory, ScriptConsole console)
    : workingDirectory_(workingDirectory.native()), console_(console) {}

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
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    std::vector<HANDLE> inherited = {hold.get()};
    // In the caller's console; where the caller has none, the system makes one, as for any console
    // program. (Asked for a hidden one, Wine starts its console host with our handles, the hold
    // among them, and the host keeps it for a while after the run has ended.)
    const DWORD consoleFlag = console_ == ScriptConsole::OwnWindow ? CREATE_NEW_CONSOLE : 0;
    std::optional<CallersStreams> streams;
    if (console_ == ScriptConsole::Caller) {
        streams.emplace();
        if (!streams->valid()) {
            return failure(GetLastError());
        }
        streams->giveTo(startup.StartupInfo, inherited);
    } else {
        startup.StartupInfo.dwFlags = STARTF_USESHOWWINDOW;
        startup.StartupInfo.wShowWindow = SW_SHOWNORMAL;
    }
    const InheritOnly inheritance(std::move(inherited));
    if (inheritance.list() == nullptr) {
        return failure(GetLastError());
    }

    std::wstring commandLine = commandLineOf(interpreter, scriptName, console_);
    startup.lpAttributeList = inheritance.list();
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(interpreter.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                        consoleFlag | EXTENDED_STARTUPINFO_PRESENT, nullptr,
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
