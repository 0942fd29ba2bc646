#include <windows.h>
// After windows.h:
#include <aclapi.h>
#include <sddl.h>

#include <array>
#include <string>
#include <vector>

#include "platform/handle_win32.h"
#include "platform/run_record.h"
#include "platform/system_message_win32.h"
#include "platform/unicode_win32.h"
#include "platform/unix_side_win32.h"

namespace norvu {

namespace {

constexpr const wchar_t* fileName = L"run";
constexpr DWORD longestRecord = 4096;
// Administrators and SYSTEM may do anything, everyone else only read; nothing is inherited from
// above, and files made inside get the same.
constexpr const wchar_t* folderAccess = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FRFX;;;WD)";

// The one byte locked, far past any record: the lock never stands in the way of reading the
// record, and it is the byte the Linux build locks (Wine's server takes LockFileEx as a Unix lock).
constexpr DWORD lockOffsetHigh = 0x100;

std::string unusable(const std::wstring& path, const std::string& what) {
    return "The run record's folder " + toUtf8(path) + " " + what +
           ": no run is started unguarded.";
}

// The user this process runs as.
std::vector<unsigned char> processUser() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return {};
    }
    const Win32Handle owned(token);
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> user(size);
    if (size == 0 || !GetTokenInformation(token, TokenUser, user.data(), size, &size)) {
        return {};
    }
    return user;
}

// Only Administrators and SYSTEM can give a folder to them, and a folder of this process's own
// user is one that only this user, or they, could have made; Wine gives every file the user's SID.
bool trustedOwner(PSID owner) {
    if (IsWellKnownSid(owner, WinBuiltinAdministratorsSid) ||
        IsWellKnownSid(owner, WinLocalSystemSid)) {
        return true;
    }
    const std::vector<unsigned char> user = processUser();
    return !user.empty() &&
           EqualSid(owner, reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid) != FALSE;
}

// The name the system gives the file open at `handle`, with every link on its way followed: under
// Wine it is the only sign of a Unix link, which reads as its target, and a handle opened on it
// without following it is its target's. Empty when the system does not say.
std::wstring finalName(HANDLE handle) {
    std::wstring name(MAX_PATH, L'\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        const DWORD length =
            GetFinalPathNameByHandleW(handle, name.data(), static_cast<DWORD>(name.size()), 0);
        if (length == 0) {
            return {};
        }
        if (length < name.size()) {
            name.resize(length);
            return name;
        }
        name.resize(length);
    }
    return {};
}

// Under Wine, where every file shows as the user's own to Windows: the folder as the Unix side
// keeps it, which the Linux build checks the same way. Empty when it is a folder of this user's
// that no one else can write, or when there is no Unix side.
std::string unixFolderProblem(const std::wstring& path) {
    if (!UnixSide::underWine()) {
        return {};
    }
    const std::optional<UnixSide::Status> status = UnixSide::statusOf(path);
    const std::optional<std::uint32_t> user = UnixSide::userId();
    constexpr std::uint32_t typeBits = 0170000;
    constexpr std::uint32_t directoryType = 0040000;
    constexpr std::uint32_t othersWrite = 0022;
    if (!status || !user || (status->mode & typeBits) != directoryType || status->owner != *user ||
        (status->mode & othersWrite) != 0) {
        return unusable(path, "is not a folder of this user's that only they can write");
    }
    return {};
}

// The folder `path` made when missing; its reason when it is not one to keep the record in. Its
// name with every link followed is `name`, where it is.
std::string checkedFolder(const std::wstring& path, bool make, std::wstring& name) {
    if (make) {
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(folderAccess, SDDL_REVISION_1,
                                                                  &descriptor, nullptr)) {
            return unusable(
                path, "cannot be given its access list (" + describeError(GetLastError()) + ")");
        }
        SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
        const bool made = CreateDirectoryW(path.c_str(), &attributes) != FALSE;
        const DWORD error = GetLastError();
        LocalFree(descriptor);
        if (!made && error != ERROR_ALREADY_EXISTS) {
            return unusable(path, "cannot be made (" + describeError(error) + ")");
        }
        // Under Wine the folder is made with the permissions the server's umask leaves, which
        // may let the group write: made as the Linux build makes it.
        if (made && UnixSide::underWine() && !UnixSide::setMode(path, 0755)) {
            return unusable(path, "cannot be given its permissions");
        }
    }
    // By name first: under Wine a link to a folder shows as one only there.
    const DWORD byName = GetFileAttributesW(path.c_str());
    if (byName == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        return !make && (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
                   ? std::string()
                   : unusable(path, "cannot be looked at (" + describeError(error) + ")");
    }
    const Win32Handle folder(
        CreateFileW(path.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION information{};
    if (!folder.valid() || !GetFileInformationByHandle(folder.get(), &information)) {
        return unusable(path, "cannot be opened (" + describeError(GetLastError()) + ")");
    }
    for (const DWORD attributes : {byName, information.dwFileAttributes}) {
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
            (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            return unusable(path, "is a link or no folder");
        }
    }
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(folder.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                        nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
        return unusable(path, "does not say who owns it");
    }
    const bool trusted = owner != nullptr && trustedOwner(owner);
    LocalFree(descriptor);
    if (!trusted) {
        return unusable(path, "belongs to someone other than the administrators");
    }
    name = finalName(folder.get());
    return unixFolderProblem(path);
}

HANDLE openRecord(const std::wstring& path, bool write, DWORD disposition) {
    return CreateFileW(path.c_str(), write ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

}  // namespace

std::string RunRecord::fileNameIn(const RecordFolder& directory) {
    return toUtf8(directory + L"\\" + fileName);
}

std::intptr_t RunRecord::openFile(const RecordFolder& directory, Access access, std::string& why) {
    const bool write = access == Access::Write;
    const std::wstring& folder = directory;
    std::wstring folderName;
    why = checkedFolder(folder, write, folderName);
    if (!why.empty()) {
        return noFile;
    }
    const std::wstring path = folder + L"\\" + fileName;
    const std::wstring expectedName = folderName + L"\\" + fileName;
    // Opened if there, else made new: never made over whatever someone put in its place meanwhile.
    for (int attempt = 0; attempt < 3; ++attempt) {
        HANDLE file = openRecord(path, write, OPEN_EXISTING);
        DWORD error = GetLastError();
        if (file == INVALID_HANDLE_VALUE && error == ERROR_FILE_NOT_FOUND) {
            if (!write) {
                return noFile;
            }
            file = openRecord(path, write, CREATE_NEW);
            error = GetLastError();
            if (file == INVALID_HANDLE_VALUE && error == ERROR_FILE_EXISTS) {
                continue;
            }
        }
        if (file == INVALID_HANDLE_VALUE) {
            why = "The run record " + toUtf8(path) + " cannot be opened (" + describeError(error) +
                  ")";
            return noFile;
        }
        BY_HANDLE_FILE_INFORMATION information{};
        // Its name is the folder's and "run", and it has no other: not a link's target elsewhere,
        // nor a file hard-linked here.
        const std::wstring name = finalName(file);
        if (!GetFileInformationByHandle(file, &information) ||
            (information.dwFileAttributes &
             (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
            information.nNumberOfLinks != 1 || folderName.empty() || name.empty() ||
            CompareStringOrdinal(name.c_str(), -1, expectedName.c_str(), -1, TRUE) != CSTR_EQUAL) {
            CloseHandle(file);
            break;
        }
        return reinterpret_cast<std::intptr_t>(file);
    }
    why = "The run record " + toUtf8(path) + " is not a plain file: no run is started unguarded.";
    return noFile;
}

bool RunRecord::tryLock(std::intptr_t file, Access access) {
    OVERLAPPED at{};
    at.OffsetHigh = lockOffsetHigh;
    const DWORD flags =
        LOCKFILE_FAIL_IMMEDIATELY | (access == Access::Write ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    return LockFileEx(reinterpret_cast<HANDLE>(file), flags, 0, 1, 0, &at) != FALSE;
}

void RunRecord::closeFile(std::intptr_t file) {
    // Unlocked first: the system frees the locks of a closed handle only in its own time.
    OVERLAPPED at{};
    at.OffsetHigh = lockOffsetHigh;
    UnlockFileEx(reinterpret_cast<HANDLE>(file), 0, 1, 0, &at);
    CloseHandle(reinterpret_cast<HANDLE>(file));
}

std::optional<std::string> RunRecord::readFile(std::intptr_t file) {
    const auto handle = reinterpret_cast<HANDLE>(file);
    if (!SetFilePointerEx(handle, LARGE_INTEGER{}, nullptr, FILE_BEGIN)) {
        return std::nullopt;
    }
    std::array<char, 1024> buffer{};
    std::string text;
    DWORD length = 0;
    while (text.size() < longestRecord) {
        if (!ReadFile(handle, buffer.data(), static_cast<DWORD>(buffer.size()), &length, nullptr)) {
            return std::nullopt;
        }
        if (length == 0) {
            break;
        }
        text.append(buffer.data(), length);
    }
    return text;
}

bool RunRecord::replaceContent(std::intptr_t file, std::string_view text) {
    const auto handle = reinterpret_cast<HANDLE>(file);
    DWORD written = 0;
    return SetFilePointerEx(handle, LARGE_INTEGER{}, nullptr, FILE_BEGIN) && SetEndOfFile(handle) &&
           (text.empty() ||
            (WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
             written == text.size()));
}

namespace {

enum class WindowsSays { Running, Ended, NotKnown };

// What Windows says of the process `stamp` names. It answers only for that very process, its id
// with its creation time: an id it does not know, or knows as a later process's, says nothing.
WindowsSays windowsSays(const ProcessStamp& stamp) {
    if (stamp.pid > MAXDWORD) {
        return WindowsSays::NotKnown;
    }
    const Win32Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE,
                                          static_cast<DWORD>(stamp.pid)));
    FILETIME created{};
    FILETIME exited{};
    FILETIME kernel{};
    FILETIME user{};
    if (!process.valid() || !GetProcessTimes(process.get(), &created, &exited, &kernel, &user) ||
        ((static_cast<std::uint64_t>(created.dwHighDateTime) << 32U) | created.dwLowDateTime) !=
            stamp.start) {
        return WindowsSays::NotKnown;
    }
    // An ended process whose handle someone still holds can be opened; it is no run.
    return WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT ? WindowsSays::Running
                                                                 : WindowsSays::Ended;
}

}  // namespace

std::optional<std::pair<RunClock, std::uint64_t>> RunRecord::livingProcess(const RunEntry& entry) {
    // Windows first: under Wine it has the process ended once its last thread has gone, while its
    // Unix process may go on ending for a while, and a panel asking then would be refused. The
    // launcher that started the run holds its handle until it has cleared the record, so Windows
    // knows the process for as long as the entry names a run just ended.
    if (entry.windowsProcess) {
        const WindowsSays says = windowsSays(*entry.windowsProcess);
        if (says == WindowsSays::Running) {
            return std::pair{RunClock::Windows, entry.windowsProcess->pid};
        }
        if (says == WindowsSays::Ended) {
            return std::nullopt;
        }
    }
    // A process Windows does not know: the Linux build's run, or the Windows build's whose
    // launcher has gone, or one that outlived a wineserver killed under it. Its Unix process
    // tells, where there is one.
    if (entry.unixProcess &&
        startTimeOf(RunClock::Unix, entry.unixProcess->pid) == entry.unixProcess->start) {
        return std::pair{RunClock::Unix, entry.unixProcess->pid};
    }
    return std::nullopt;
}

std::optional<std::uint64_t> RunRecord::startTimeOf(RunClock clock, std::uint64_t pid) {
    if (clock == RunClock::Unix) {
        // Only under Wine is there a Unix process to look at.
        if (!UnixSide::underWine()) {
            return std::nullopt;
        }
        const std::optional<std::string> stat =
            UnixSide::readFile("/proc/" + std::to_string(pid) + "/stat");
        return stat ? startTimeInStat(*stat) : std::nullopt;
    }
    if (pid > MAXDWORD) {
        return std::nullopt;
    }
    const Win32Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE,
                                          static_cast<DWORD>(pid)));
    FILETIME created{};
    FILETIME exited{};
    FILETIME kernel{};
    FILETIME user{};
    // An ended process whose handle someone still holds can be opened; it is no run.
    if (!process.valid() || WaitForSingleObject(process.get(), 0) != WAIT_TIMEOUT ||
        !GetProcessTimes(process.get(), &created, &exited, &kernel, &user)) {
        return std::nullopt;
    }
    return (static_cast<std::uint64_t>(created.dwHighDateTime) << 32U) | created.dwLowDateTime;
}

}  // namespace norvu
