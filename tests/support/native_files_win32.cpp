// The Windows half of the tests' machine helpers: Win32 wide calls on native paths.
#include <windows.h>
// After windows.h, which it needs.
#include <sddl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/handle_win32.h"
#include "platform/unicode_win32.h"
#include "tests/support/native_files.h"

namespace norvu::testing {

namespace {

std::wstring wide(const std::string& path) {
    return toWide(path);
}

bool isDirectory(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool isLink(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool setDacl(const std::wstring& path, const wchar_t* sddl) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor,
                                                              nullptr)) {
        return false;
    }
    const bool done = SetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION, descriptor) != 0;
    LocalFree(descriptor);
    return done;
}

// Everyone may do anything: undoes makeUnwritable before the tree goes.
constexpr const wchar_t* openDacl = L"D:(A;OICI;FA;;;WD)";

// Removes a tree whatever its attributes and marks; a link is removed, never followed.
void removeTree(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return;
    }
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!isDirectory(attributes)) {
        DeleteFileW(path.c_str());
        return;
    }
    if (!isLink(attributes)) {
        setDacl(path, openDacl);
        WIN32_FIND_DATAW entry{};
        HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &entry);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = entry.cFileName;
                if (name != L"." && name != L"..") {
                    removeTree(path + L"\\" + name);
                }
            } while (FindNextFileW(search, &entry));
            FindClose(search);
        }
    }
    RemoveDirectoryW(path.c_str());
}

// Wine's own exports of kernel32, which name the Unix file behind a Windows path and the other
// way round; absent on Windows itself. Each returns a string to be freed with HeapFree.
using UnixNameOf = char*(CDECL*)(const wchar_t*);
using DosNameOf = wchar_t*(CDECL*)(const char*);

template <typename Function>
Function wineExport(const char* name) {
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    return kernel == nullptr
               ? nullptr
               : reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(kernel, name)));
}

std::optional<std::string> unixNameOf(const std::string& path) {
    static const auto unixName = wineExport<UnixNameOf>("wine_get_unix_file_name");
    char* name = unixName != nullptr ? unixName(wide(path).c_str()) : nullptr;
    if (name == nullptr) {
        return std::nullopt;
    }
    std::string result(name);
    HeapFree(GetProcessHeap(), 0, name);
    return result;
}

std::wstring dosNameOf(const std::string& unixPath) {
    static const auto dosName = wineExport<DosNameOf>("wine_get_dos_file_name");
    wchar_t* name = dosName != nullptr ? dosName(unixPath.c_str()) : nullptr;
    if (name == nullptr) {
        return {};
    }
    std::wstring result(name);
    HeapFree(GetProcessHeap(), 0, name);
    return result;
}

bool runsUnderWine() {
    return wineExport<UnixNameOf>("wine_get_unix_file_name") != nullptr;
}

std::wstring quoted(const std::string& argument) {
    return L"\"" + toWide(argument) + L"\"";
}

std::string temporaryDirectory() {
    wchar_t temporary[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathW(MAX_PATH + 1, temporary);
    std::wstring base(temporary, length);
    if (!base.empty() && base.back() == L'\\') {
        base.pop_back();
    }
    return toUtf8(base);
}

// Runs a Unix shell command under Wine, which starts a program that is no Windows executable as
// the Unix program it is (and gives no handle to it): true once `command`, given its arguments as
// $1..., exited with 0, as it reports through a file of its own.
bool runUnixCommand(const std::string& command, const std::vector<std::string>& arguments) {
    static std::atomic<unsigned> counter{0};
    const std::string status =
        join(temporaryDirectory(), "norvu-unix-" + std::to_string(GetCurrentProcessId()) + "-" +
                                       std::to_string(counter.fetch_add(1)) + ".status");
    const std::wstring shell = dosNameOf("/bin/sh");
    const std::optional<std::string> statusFile = unixNameOf(status);
    if (shell.empty() || !statusFile) {
        return false;
    }
    std::wstring commandLine =
        quoted("/bin/sh") + L" -c " +
        quoted(command + "; echo $? > \"$0.part\" && mv \"$0.part\" \"$0\"") + L" " +
        quoted(*statusFile);
    for (const std::string& argument : arguments) {
        commandLine += L" " + quoted(argument);
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(shell.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &process)) {
        return false;
    }
    if (process.hThread != nullptr) {
        CloseHandle(process.hThread);
    }
    if (process.hProcess != nullptr) {
        CloseHandle(process.hProcess);
    }
    // A few milliseconds; the bound only ends the wait for a command that never reports. It is
    // its own, not the test's: the clean-up after a test that ran out of time still waits.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::optional<std::string> exitStatus;
    while (!(exitStatus = readFile(status)) && std::chrono::steady_clock::now() < deadline) {
        Sleep(5);
    }
    DeleteFileW(wide(status).c_str());
    return exitStatus == "0\n";
}

// Removes a tree whatever it holds. Under Wine the Unix side does it: there a link to a file reads
// as that file, and removing it through Wine would remove its target.
void removeEverything(const std::string& path) {
    if (runsUnderWine()) {
        const std::optional<std::string> unixPath = unixNameOf(path);
        if (unixPath &&
            runUnixCommand("chmod -R u+rwX -- \"$1\" 2>/dev/null; rm -rf -- \"$1\"", {*unixPath})) {
            return;
        }
    }
    removeTree(wide(path));
}

}  // namespace

TempDir::TempDir() : TempDir(temporaryDirectory()) {}

TempDir::TempDir(const std::string& base) {
    std::random_device random;
    for (int attempt = 0; attempt < 16 && path_.empty(); ++attempt) {
        const std::wstring candidate = wide(base) + L"\\norvu-test-" + std::to_wstring(random());
        if (CreateDirectoryW(candidate.c_str(), nullptr)) {
            path_ = toUtf8(candidate);
        }
    }
}

TempDir::~TempDir() {
    if (!path_.empty()) {
        removeEverything(path_);
    }
}

std::string join(const std::string& directory, std::string_view relative) {
    std::string joined = directory;
    if (!relative.empty()) {
        if (!joined.empty() && joined.back() != '\\') {
            joined.push_back('\\');
        }
        std::string tail(relative);
        std::replace(tail.begin(), tail.end(), '/', '\\');
        joined += tail;
    }
    return joined;
}

bool makeFile(const std::string& path, std::string_view bytes) {
    const std::wstring name = wide(path);
    const std::size_t slash = name.find_last_of(L'\\');
    if (slash != std::wstring::npos && !makeDirectory(toUtf8(name.substr(0, slash)))) {
        return false;
    }
    const Win32Handle file(CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
        return false;
    }
    DWORD written = 0;
    return WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                     nullptr) &&
           written == bytes.size();
}

bool makeDirectory(const std::string& path) {
    const std::wstring name = wide(path);
    if (isDirectory(GetFileAttributesW(name.c_str()))) {
        return true;
    }
    const std::size_t slash = name.find_last_of(L'\\');
    if (slash != std::wstring::npos && slash > 2 && !makeDirectory(toUtf8(name.substr(0, slash)))) {
        return false;
    }
    return CreateDirectoryW(name.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

bool makeSymlink(const std::string& target, const std::string& link) {
    // Wine makes no link through the Win32 API (it reports success and makes nothing), but shows a
    // Unix symbolic link to a directory on its drives as a reparse point: the link is made on the
    // Unix side, through the drive mapping of both names.
    if (runsUnderWine()) {
        const std::optional<std::string> unixTarget = unixNameOf(target);
        const std::optional<std::string> unixLink = unixNameOf(link);
        return unixTarget && unixLink &&
               runUnixCommand("ln -s -- \"$1\" \"$2\"", {*unixTarget, *unixLink});
    }
    constexpr DWORD unprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
    const DWORD toDirectory =
        isDirectory(GetFileAttributesW(wide(target).c_str())) ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0U;
    return CreateSymbolicLinkW(wide(link).c_str(), wide(target).c_str(),
                               toDirectory | unprivileged) &&
           kind(link) == Kind::Link;
}

bool setUnixMode(const std::string& path, unsigned mode) {
    const std::optional<std::string> unixPath = runsUnderWine() ? unixNameOf(path) : std::nullopt;
    char octal[8] = {};
    std::snprintf(octal, sizeof octal, "%o", mode);
    return unixPath && runUnixCommand("chmod -- \"$1\" \"$2\"", {octal, *unixPath});
}

std::optional<std::string> whyNoLink(LinkNeed need) {
    if (need == LinkNeed::None) {
        return std::nullopt;
    }
    if (runsUnderWine()) {
        if (need == LinkNeed::Shown) {
            return "Wine 8 shows a Unix symbolic link as a link only by the name of a link to a "
                   "directory; a handle opened on it without following is its target's";
        }
        return std::nullopt;
    }
    static const std::optional<std::string> why = []() -> std::optional<std::string> {
        const TempDir dir;
        const std::wstring link = wide(join(dir.path(), "link"));
        constexpr DWORD unprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
        if (CreateSymbolicLinkW(link.c_str(), wide(dir.path()).c_str(),
                                SYMBOLIC_LINK_FLAG_DIRECTORY | unprivileged)) {
            RemoveDirectoryW(link.c_str());
            return std::nullopt;
        }
        return "this user may not make symbolic links (Windows error " +
               std::to_string(GetLastError()) +
               "); Developer Mode or the privilege to create them allows it";
    }();
    return why;
}

std::optional<std::string> readFile(const std::string& path) {
    const Win32Handle file(CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
        return std::nullopt;
    }
    std::string bytes;
    char block[4096];
    DWORD read = 0;
    while (ReadFile(file.get(), block, sizeof block, &read, nullptr) && read > 0) {
        bytes.append(block, read);
    }
    return bytes;
}

Kind kind(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(wide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return Kind::Missing;
    }
    if (isLink(attributes)) {
        return Kind::Link;
    }
    return isDirectory(attributes) ? Kind::Directory : Kind::File;
}

std::vector<std::string> list(const std::string& directory) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW entry{};
    HANDLE search = FindFirstFileW((wide(directory) + L"\\*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) {
        return names;
    }
    do {
        const std::wstring name = entry.cFileName;
        if (name != L"." && name != L"..") {
            names.push_back(toUtf8(name));
        }
    } while (FindNextFileW(search, &entry));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<Attributes> rawAttributes(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(wide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return std::nullopt;
    }
    return Attributes{(attributes & FILE_ATTRIBUTE_HIDDEN) != 0,
                      (attributes & FILE_ATTRIBUTE_SYSTEM) != 0,
                      (attributes & FILE_ATTRIBUTE_READONLY) != 0};
}

bool setRawAttributes(const std::string& path, Attributes attributes) {
    const DWORD bits = (attributes.hidden ? FILE_ATTRIBUTE_HIDDEN : 0U) |
                       (attributes.system ? FILE_ATTRIBUTE_SYSTEM : 0U) |
                       (attributes.readOnly ? FILE_ATTRIBUTE_READONLY : 0U);
    return SetFileAttributesW(wide(path).c_str(), bits == 0 ? FILE_ATTRIBUTE_NORMAL : bits) != 0;
}

unsigned long long fileSize(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(wide(path).c_str(), GetFileExInfoStandard, &data)) {
        return 0;
    }
    return (static_cast<unsigned long long>(data.nFileSizeHigh) << 32U) | data.nFileSizeLow;
}

void removeAll(const std::string& path) {
    removeEverything(path);
}

std::string linkTarget(const std::string& link) {
    std::error_code error;
    return toUtf8(
        std::filesystem::read_symlink(std::filesystem::path(wide(link)), error).wstring());
}

std::string attributeText(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(wide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return "missing";
    }
    // The archive bit is left out: the system sets it on writes of its own accord.
    constexpr DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY |
                           FILE_ATTRIBUTE_REPARSE_POINT;
    char text[32];
    std::snprintf(text, sizeof text, "attributes 0x%lx", attributes & kept);
    return text;
}

bool makeUnwritable(const std::string& directory) {
    const std::wstring name = wide(directory);
    // Everyone is refused adding files and subdirectories here, and may do all else.
    if (!setDacl(name, L"D:P(D;;0x6;;;WD)(A;OICI;FA;;;WD)")) {
        return false;
    }
    // Where the refusal is not enforced (under Wine, which leaves access to Unix permissions, for
    // a user they do not hold back), the directory is given back and the test told so.
    const std::wstring probe = name + L"\\unwritable-probe";
    const bool refused = !Win32Handle(CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr,
                                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr))
                              .valid();
    if (!refused) {
        DeleteFileW(probe.c_str());
        setDacl(name, openDacl);
    }
    return refused;
}

}  // namespace norvu::testing
