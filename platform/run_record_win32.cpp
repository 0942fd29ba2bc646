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

// The folder `path` made when missing; its reason when it is not one to keep the record in.
std::string checkedFolder(const std::wstring& path, bool make) {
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
    return trusted ? std::string()
                   : unusable(path, "belongs to someone other than the administrators");
}

HANDLE openRecord(const std::wstring& path, bool write, DWORD disposition) {
    return CreateFileW(path.c_str(), write ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

}  // namespace

std::intptr_t RunRecord::openFile(const RecordFolder& directory, Access access, std::string& why) {
    const bool write = access == Access::Write;
    const std::wstring& folder = directory;
    why = checkedFolder(folder, write);
    if (!why.empty()) {
        return noFile;
    }
    const std::wstring path = folder + L"\\" + fileName;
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
        if (!GetFileInformationByHandle(file, &information) ||
            (information.dwFileAttributes &
             (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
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
