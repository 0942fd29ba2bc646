#include "platform/launcher_win32.h"

#include <windows.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "panel/layout.h"
#include "platform/interpreter_command.h"
#include "platform/system_message_win32.h"
#include "platform/unicode_win32.h"
#include "platform/unix_side_win32.h"

namespace norvu {

namespace {

LaunchResult failure(DWORD error) {
    return LaunchResult::failed(describeError(error));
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

// True when the file open at `file` is a regular file of exactly `bytes`, read through `file`.
bool holdsExactly(HANDLE file, std::string_view bytes) {
    BY_HANDLE_FILE_INFORMATION information{};
    LARGE_INTEGER size{};
    if (!GetFileInformationByHandle(file, &information) ||
        (information.dwFileAttributes &
         (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0 ||
        !GetFileSizeEx(file, &size) ||
        static_cast<unsigned long long>(size.QuadPart) != bytes.size()) {
        return false;
    }
    std::string content(bytes.size() + 1, '\0');
    std::size_t got = 0;
    while (got < content.size()) {
        DWORD length = 0;
        const DWORD chunk =
            static_cast<DWORD>(std::min<std::size_t>(content.size() - got, 1U << 20U));
        if (!ReadFile(file, content.data() + got, chunk, &length, nullptr) || length == 0) {
            break;
        }
        got += length;
    }
    return got == bytes.size() && std::string_view(content.data(), got) == bytes;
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
                           ScriptConsole console, const std::wstring& codeFile) {
    std::wstring line = L"\"" + interpreter + L"\"";
    for (const std::string& argument :
         interpreterArguments(scriptName, console, toUtf8(interpreter), toUtf8(codeFile))) {
        const std::wstring wide = toWide(argument);
        line += wide.find(L' ') == std::wstring::npos ? L" " + wide : L" \"" + wide + L"\"";
    }
    return line;
}

// An empty file of our own in the temporary folder, for the code that the run's cmd writes as its
// last step; empty where there is none, or where its name cannot stand unquoted in cmd's line.
std::wstring makeCodeFile() {
    wchar_t folder[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    wchar_t name[MAX_PATH] = {};
    if (length == 0 || length > MAX_PATH || GetTempFileNameW(folder, L"nrv", 0, name) == 0) {
        return {};
    }
    if (!plainInCommandLine(toUtf8(name))) {
        DeleteFileW(name);
        return {};
    }
    return name;
}

// What the run's cmd wrote to its code file; nothing when it cannot be read.
std::optional<std::string> codeFileText(const std::wstring& codeFile) {
    const Win32Handle file(CreateFileW(
        codeFile.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    char text[32] = {};
    DWORD length = 0;
    if (!file.valid() || !ReadFile(file.get(), text, sizeof text, &length, nullptr)) {
        return std::nullopt;
    }
    return std::string(text, length);
}

// Removes a code file that no run is to write, unless it is handed on.
class CodeFile {
public:
    /// Makes one only when `wanted`.
    explicit CodeFile(bool wanted) : name_(wanted ? makeCodeFile() : std::wstring()) {}
    CodeFile(const CodeFile&) = delete;
    CodeFile& operator=(const CodeFile&) = delete;
    CodeFile(CodeFile&&) = delete;
    CodeFile& operator=(CodeFile&&) = delete;
    ~CodeFile() {
        if (!name_.empty()) {
            DeleteFileW(name_.c_str());
        }
    }

    [[nodiscard]] const std::wstring& name() const { return name_; }
    [[nodiscard]] std::wstring handOn() { return std::exchange(name_, {}); }

private:
    std::wstring name_;
};

// True for a network path (\\server\share\..., \\?\UNC\...): cmd cannot take one as its current
// directory and starts in the Windows directory, where ".\norvu.bat" names another file than the
// one checked. Only "\\?\X:" and "\\.\X:", a drive's path in another form, start with two
// separators and are not.
bool networkPath(std::wstring_view path) {
    const auto separator = [](wchar_t c) { return c == L'\\' || c == L'/'; };
    if (path.size() < 2 || !separator(path[0]) || !separator(path[1])) {
        return false;
    }
    const bool localForm =
        path.size() >= 6 && (path[2] == L'?' || path[2] == L'.') && separator(path[3]) &&
        ((path[4] >= L'A' && path[4] <= L'Z') || (path[4] >= L'a' && path[4] <= L'z')) &&
        path[5] == L':';
    return !localForm;
}

}  // namespace

Win32Launcher::Win32Launcher(const std::wstring& workingDirectory, ScriptConsole console,
                             const std::wstring& recordDirectory)
    : workingDirectory_(workingDirectory), console_(console), recordDirectory_(recordDirectory) {}

std::wstring Win32Launcher::machineRecordDirectory() {
    // FOLDERID_ProgramData as the system keeps it, read through advapi32, which norvuctl imports
    // already: the known-folder call would load shell32 and with it user32, gdi32, ole32 and more,
    // which under Wine cost a status more than all its own work.
    wchar_t folder[MAX_PATH];
    DWORD size = sizeof folder;
    if (RegGetValueW(HKEY_LOCAL_MACHINE,
                     L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList",
                     L"ProgramData", RRF_RT_REG_SZ, nullptr, folder, &size) != ERROR_SUCCESS ||
        folder[0] == L'\0') {
        return {};
    }
    return std::wstring(folder) + L"\\norvu-panel";
}

RunRecord& Win32Launcher::record() {
    if (!record_) {
        record_.emplace(recordDirectory_.empty() ? machineRecordDirectory() : recordDirectory_);
    }
    return *record_;
}

std::optional<RunEntry> Win32Launcher::entryOfStarted(const PROCESS_INFORMATION& process,
                                                      std::uint64_t since,
                                                      const std::wstring& interpreter,
                                                      const std::wstring& directory) {
    const std::optional<std::uint64_t> start =
        RunRecord::startTimeOf(RunClock::Windows, process.dwProcessId);
    if (!start) {
        return std::nullopt;
    }
    RunEntry entry = RunEntry::of(RunClock::Windows, process.dwProcessId, *start);
    if (UnixSide::underWine()) {
        const std::size_t slash = interpreter.find_last_of(L'\\');
        // The run's cmd, not the cmd that an earlier failed run left keeping its console a moment
        // before: only the run's is started with command extensions asked for (/e:on).
        entry.unixProcess = UnixSide::newProcess(
            since,
            toUtf8(slash == std::wstring::npos ? interpreter : interpreter.substr(slash + 1)),
            directory, "/e:on");
        if (!entry.unixProcess) {
            return std::nullopt;
        }
    }
    return entry;
}

bool Win32Launcher::reserve() {
    return claim_.reserve(record());
}

void Win32Launcher::release() {
    claim_.release();
}

LaunchResult Win32Launcher::launch(std::string_view scriptName, std::string_view script) {
    const ClaimHolder::Release release{claim_};
    if (networkPath(workingDirectory_)) {
        return LaunchResult::failed("The working folder " + toUtf8(workingDirectory_) +
                                    " is a network path, where cmd cannot run " +
                                    std::string(scriptName) +
                                    ": start the panel from a folder on a drive letter.");
    }
    if (std::optional<std::string> lost = UnixSide::lostWorkingFolder(workingDirectory_)) {
        return LaunchResult::failed(std::move(*lost));
    }
    const std::wstring interpreter = systemInterpreter();
    if (interpreter.empty()) {
        return failure(GetLastError());
    }
    // Claimed before the script is held, unless reserve() has claimed it already, and kept until
    // the run is stored: no other actor starts a run in between.
    std::variant<RunRecord::Claim, LaunchResult> taken = claim_.take(record());
    if (LaunchResult* refused = std::get_if<LaunchResult>(&taken)) {
        return std::move(*refused);
    }
    RunRecord::Claim& claim = std::get<RunRecord::Claim>(taken);
    // The hold: readable by anyone, neither writable nor removable while it is open. Opened
    // without following a reparse point, and its bytes compared with those that were written,
    // under the hold, so that exactly those run; once held, nothing can be put in their place.
    // Not inheritable: no program but cmd.exe may keep it.
    const std::wstring scriptPath = workingDirectory_ + L"\\" + toWide(scriptName);
    const Win32Handle hold(CreateFileW(scriptPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                       OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!hold.valid()) {
        // Only a script gone from its place is a missing script; the rest is the system's reason.
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND) {
            return failure(error);
        }
        return {LaunchResult::State::ScriptReplaced, {}};
    }
    if (!holdsExactly(hold.get(), script)) {
        return {LaunchResult::State::ScriptReplaced, {}};
    }

    // cmd.exe starts suspended, so that the hold is in its hands before it reads a line. In its
    // own console window it inherits no handle of ours; in the caller's console, only the
    // caller's standard streams (where the caller has no console, the system makes one, as for
    // any console program).
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    DWORD flags = CREATE_SUSPENDED;
    BOOL inherit = FALSE;
    std::optional<CallersStreams> streams;
    std::optional<InheritOnly> inheritance;
    if (console_ == ScriptConsole::Caller) {
        streams.emplace();
        if (!streams->valid()) {
            return failure(GetLastError());
        }
        std::vector<HANDLE> inherited;
        streams->giveTo(startup.StartupInfo, inherited);
        inheritance.emplace(std::move(inherited));
        if (inheritance->list() == nullptr) {
            return failure(GetLastError());
        }
        startup.lpAttributeList = inheritance->list();
        // A console of its own that is not shown, where the script's cls and Title act.
        flags |= EXTENDED_STARTUPINFO_PRESENT | CREATE_NO_WINDOW;
        inherit = TRUE;
    } else {
        startup.StartupInfo.dwFlags = STARTF_USESHOWWINDOW;
        startup.StartupInfo.wShowWindow = SW_SHOWNORMAL;
        flags |= CREATE_NEW_CONSOLE;
    }
    // In the caller's console the script runs in the one cmd.exe, which a caller told to stop
    // ends, and the script with it; a code file would put the script in a second cmd.exe that
    // lives on.
    CodeFile codeFile(console_ == ScriptConsole::OwnWindow);
    std::wstring commandLine = commandLineOf(interpreter, scriptName, console_, codeFile.name());
    // Under Wine, the interpreter's Unix process is told from others by starting after this.
    const std::uint64_t since = UnixSide::underWine() ? UnixSide::uptimeTicks().value_or(0) : 0;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(interpreter.c_str(), commandLine.data(), nullptr, nullptr, inherit, flags,
                        nullptr, workingDirectory_.empty() ? nullptr : workingDirectory_.c_str(),
                        &startup.StartupInfo, &process)) {
        return failure(GetLastError());
    }
    Win32Handle run(process.hProcess);
    const Win32Handle thread(process.hThread);
    // The copy in cmd.exe's table is closed by the system when cmd.exe ends, and by nothing else.
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), hold.get(), run.get(), &copy, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
        const DWORD error = GetLastError();
        TerminateProcess(run.get(), 1);
        return failure(error);
    }
    // Stored before the script's first line runs; a run that cannot be recorded does not run.
    const std::optional<RunEntry> entry = entryOfStarted(
        process, since, interpreter, workingDirectory_.empty() ? L"." : workingDirectory_);
    if (!entry || !claim.store(*entry)) {
        TerminateProcess(run.get(), 1);
        return LaunchResult::failed("The run could not be recorded in " +
                                    toUtf8(record().directory()) + ", so it was not started.");
    }
    if (ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
        const DWORD error = GetLastError();
        TerminateProcess(run.get(), 1);
        record().clear(*entry);
        return failure(error);
    }
    if (!codeFile_.empty()) {
        DeleteFileW(codeFile_.c_str());
    }
    codeFile_ = codeFile.handOn();
    lastRun_ = std::move(run);
    lastEntry_ = entry;
    ended_ = false;
    end_.reset();
    return {LaunchResult::State::Started, {}};
}

Win32Launcher::~Win32Launcher() {
    // A run going on writes its code file still, which then stays.
    ownRunGoing();
}

bool Win32Launcher::ownRunGoing() {
    if (!lastRun_.valid()) {
        return false;
    }
    if (WaitForSingleObject(lastRun_.get(), 0) == WAIT_TIMEOUT) {
        return true;
    }
    if (lastEntry_) {
        record().clear(*lastEntry_);
        lastEntry_.reset();
    }
    if (!ended_) {
        ended_ = true;
        DWORD code = 0;
        end_ = withCodeFile(RunEnd::exited(GetExitCodeProcess(lastRun_.get(), &code)
                                               ? std::optional<int>(static_cast<int>(code))
                                               : std::nullopt),
                            codeFile_.empty() ? std::nullopt : codeFileText(codeFile_));
        if (!codeFile_.empty()) {
            DeleteFileW(codeFile_.c_str());
            codeFile_.clear();
        }
    }
    return false;
}

bool Win32Launcher::runInProgress() {
    // While this launcher holds the claim, no other actor's run can go on.
    if (claim_.granted()) {
        return ownRunGoing();
    }
    // Another actor's run, or one whose actor has gone, is known by its record alone; and a
    // program that holds the script against deletion, as a run's cmd.exe does, is a run too.
    return ownRunGoing() || record().running() || scriptHeld();
}

bool Win32Launcher::scriptHeld() const {
    const std::wstring scriptPath = workingDirectory_ + L"\\" + toWide(layout::actionScript);
    const Win32Handle probe(CreateFileW(
        scriptPath.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    return !probe.valid() && GetLastError() == ERROR_SHARING_VIOLATION;
}

std::optional<RunEnd> Win32Launcher::takeRunEnd() {
    return ownRunGoing() ? std::nullopt : std::exchange(end_, std::nullopt);
}

std::optional<std::intptr_t> Win32Launcher::runEndWaitable() const {
    if (!lastRun_.valid()) {
        return std::nullopt;
    }
    return reinterpret_cast<std::intptr_t>(lastRun_.get());
}

}  // namespace norvu
