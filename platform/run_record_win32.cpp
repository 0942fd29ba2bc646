#include "run_record_win32.h"

#include <array>
#include <string_view>

#include "handle_win32.h"

namespace norvu {

namespace {

constexpr DWORD longestRecord = 4096;

std::optional<std::string> readSmallFile(const std::wstring& path) {
    // Shared for delete too, so that a panel storing a record meanwhile can replace it.
    const Win32Handle file(CreateFileW(
        path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.valid()) {
        return std::nullopt;
    }
    std::array<char, 1024> buffer{};
    std::string text;
    DWORD length = 0;
    while (text.size() < longestRecord) {
        if (!ReadFile(file.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &length,
                      nullptr)) {
            return std::nullopt;
        }
        if (length == 0) {
            break;
        }
        text.append(buffer.data(), length);
    }
    return text;
}

bool writeWhole(const std::wstring& path, std::string_view bytes) {
    const Win32Handle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    return file.valid() &&
           WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                     nullptr) &&
           written == bytes.size();
}

}  // namespace

RunRecord::RunRecord(const std::wstring& recordDirectory, const std::wstring& workingDirectory) {
    if (recordDirectory.empty()) {
        return;
    }
    const Win32Handle work(CreateFileW(
        workingDirectory.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION information{};
    if (!work.valid() || !GetFileInformationByHandle(work.get(), &information)) {
        return;
    }
    if (!CreateDirectoryW(recordDirectory.c_str(), nullptr) &&
        GetLastError() != ERROR_ALREADY_EXISTS) {
        return;
    }
    const DWORD attributes = GetFileAttributesW(recordDirectory.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return;
    }
    const std::uint64_t file =
        (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32U) | information.nFileIndexLow;
    path_ = recordDirectory + L"\\run-" + std::to_wstring(information.dwVolumeSerialNumber) + L"-" +
            std::to_wstring(file);
}

bool RunRecord::store(DWORD pid) const {
    const std::optional<std::uint64_t> start = startTime(pid);
    if (path_.empty() || !start) {
        return false;
    }
    // Written beside and moved into place, so a reader never sees half a record.
    const std::wstring temporary = path_ + L"." + std::to_wstring(GetCurrentProcessId()) + L".tmp";
    if (!writeWhole(temporary, RunEntry{pid, *start}.text()) ||
        !MoveFileExW(temporary.c_str(), path_.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        DeleteFileW(temporary.c_str());
        return false;
    }
    return true;
}

std::optional<RunEntry> RunRecord::read() const {
    if (path_.empty()) {
        return std::nullopt;
    }
    const std::optional<std::string> text = readSmallFile(path_);
    if (!text) {
        return std::nullopt;
    }
    const std::optional<RunEntry> entry = RunEntry::parse(*text);
    if (!entry || entry->pid > MAXDWORD) {
        return std::nullopt;
    }
    return entry;
}

bool RunRecord::running() const {
    const std::optional<RunEntry> entry = read();
    if (!entry) {
        return false;
    }
    const std::optional<std::uint64_t> start = startTime(static_cast<DWORD>(entry->pid));
    return start && *start == entry->start;
}

void RunRecord::clear(DWORD pid) const {
    const std::optional<RunEntry> entry = read();
    if (entry && entry->pid == pid) {
        DeleteFileW(path_.c_str());
    }
}

std::wstring RunRecord::defaultDirectory() {
    std::array<wchar_t, MAX_PATH + 1> temporary{};
    const DWORD length = GetTempPathW(static_cast<DWORD>(temporary.size()), temporary.data());
    if (length == 0 || length >= temporary.size()) {
        return {};
    }
    std::wstring directory(temporary.data(), length);
    if (directory.back() != L'\\') {
        directory += L'\\';
    }
    return directory + L"norvu-panel";
}

std::optional<std::uint64_t> RunRecord::startTime(DWORD pid) {
    const Win32Handle process(
        OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, pid));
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
