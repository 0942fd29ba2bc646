#include "platform/file_probe_win32.h"

#include <windows.h>

#include <optional>
#include <string>

#include "platform/handle_win32.h"

namespace norvu {

namespace {

constexpr DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD concealing = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

bool has(DWORD attributes, DWORD flags) {
    return (attributes & flags) != 0;
}

// The attributes of what the name leads to, a link resolved to its target; none when nothing is
// there (a dangling link included).
std::optional<DWORD> resolvedAttributes(const std::wstring& path) {
    if (path.empty()) {
        return std::nullopt;
    }
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return std::nullopt;
    }
    if (!has(attributes, FILE_ATTRIBUTE_REPARSE_POINT)) {
        return attributes;
    }
    const Win32Handle target(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, shareAll, nullptr,
                                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!target.valid() || !GetFileInformationByHandle(target.get(), &info)) {
        return std::nullopt;
    }
    return info.dwFileAttributes;
}

// Opens the name itself, never what a link at it points to.
Win32Handle openUnfollowed(const std::wstring& path, DWORD access) {
    if (path.empty()) {
        return {};
    }
    return Win32Handle(CreateFileW(path.c_str(), access, shareAll, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                   nullptr));
}

std::optional<DWORD> handleAttributes(const Win32Handle& handle) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle.get(), &info)) {
        return std::nullopt;
    }
    return info.dwFileAttributes;
}

// Zero times leave the times as they are; FILE_ATTRIBUTE_NORMAL clears every attribute.
bool writeAttributes(const Win32Handle& handle, DWORD attributes) {
    FILE_BASIC_INFO info{};
    info.FileAttributes = attributes;
    return SetFileInformationByHandle(handle.get(), FileBasicInfo, &info, sizeof info) != FALSE;
}

// The volume and the file's number on it of what the name leads to, a link followed.
std::optional<BY_HANDLE_FILE_INFORMATION> identityOf(const std::wstring& path) {
    if (path.empty()) {
        return std::nullopt;
    }
    const Win32Handle file(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, shareAll, nullptr,
                                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!file.valid() || !GetFileInformationByHandle(file.get(), &info)) {
        return std::nullopt;
    }
    return info;
}

}  // namespace

Win32FileProbe::Win32FileProbe(const std::wstring& driveRoot, const std::wstring& workingDirectory)
    : paths_(driveRoot, workingDirectory) {}

bool Win32FileProbe::plainTest(std::string_view path) const {
    const std::optional<DWORD> attributes = resolvedAttributes(paths_.map(path));
    return attributes &&
           !has(*attributes, FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE | concealing);
}

bool Win32FileProbe::directoryTest(std::string_view path) const {
    const std::optional<DWORD> attributes = resolvedAttributes(paths_.map(path));
    return attributes && !has(*attributes, FILE_ATTRIBUTE_DEVICE | concealing);
}

bool Win32FileProbe::fileExists(std::string_view path) const {
    const std::wstring name = paths_.map(path);
    if (name.empty()) {
        return false;
    }
    const DWORD attributes = GetFileAttributesW(name.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (!has(attributes, FILE_ATTRIBUTE_DIRECTORY) ||
                                                     has(attributes, FILE_ATTRIBUTE_REPARSE_POINT));
}

bool Win32FileProbe::setAttributes(std::string_view path, FileAttributes attributes) {
    const std::wstring name = paths_.map(path);
    // By the name first: under Wine a handle opened on a link without following it is its
    // target's, so that the handle's own attributes show no link.
    const DWORD named = name.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(name.c_str());
    if (named == INVALID_FILE_ATTRIBUTES || has(named, FILE_ATTRIBUTE_REPARSE_POINT)) {
        return false;
    }
    const Win32Handle file = openUnfollowed(name, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES);
    if (!file.valid()) {
        return false;
    }
    // Changing a link's own attributes would not be what its reader sees; refuse instead.
    const std::optional<DWORD> current = handleAttributes(file);
    if (!current || has(*current, FILE_ATTRIBUTE_REPARSE_POINT)) {
        return false;
    }
    return writeAttributes(
        file, attributes == FileAttributes::Hidden ? FILE_ATTRIBUTE_HIDDEN : FILE_ATTRIBUTE_NORMAL);
}

bool Win32FileProbe::remove(std::string_view path) {
    const Win32Handle file =
        openUnfollowed(paths_.map(path), DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES);
    if (!file.valid()) {
        return false;
    }
    const std::optional<DWORD> current = handleAttributes(file);
    if (!current ||
        (has(*current, FILE_ATTRIBUTE_DIRECTORY) && !has(*current, FILE_ATTRIBUTE_REPARSE_POINT))) {
        return false;
    }
    // A read-only file refuses deletion until its attributes are cleared.
    if (has(*current, FILE_ATTRIBUTE_READONLY) && !writeAttributes(file, FILE_ATTRIBUTE_NORMAL)) {
        return false;
    }
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    return SetFileInformationByHandle(file.get(), FileDispositionInfo, &disposition,
                                      sizeof disposition) != FALSE;
}

bool Win32FileProbe::sameFile(std::string_view first, std::string_view second) const {
    const std::optional<BY_HANDLE_FILE_INFORMATION> one = identityOf(paths_.map(first));
    const std::optional<BY_HANDLE_FILE_INFORMATION> other = identityOf(paths_.map(second));
    return one && other && one->dwVolumeSerialNumber == other->dwVolumeSerialNumber &&
           one->nFileIndexHigh == other->nFileIndexHigh &&
           one->nFileIndexLow == other->nFileIndexLow;
}

}  // namespace norvu
