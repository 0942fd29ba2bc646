#include "platform/unix_side_win32.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstring>
#include <vector>

#include "platform/handle_win32.h"
#include "platform/run_record.h"
#include "platform/unicode_win32.h"

namespace norvu {

namespace {

// Tested before each read, so a longer file is cut rather than refused, and the text may pass this
// size by less than one buffer.
constexpr std::size_t longestFile = 64 * 1024;
// /proc/PID/stat counts in USER_HZ, which is 100 on every Linux.
constexpr std::uint64_t ticksPerSecond = 100;

std::wstring unixName(std::string_view unixPath) {
    std::wstring name = L"\\\\?\\unix";
    for (const wchar_t c : toWide(unixPath)) {
        name += c == L'/' ? L'\\' : c;
    }
    return name;
}

// The entries of a NUL-separated list, as /proc gives a command line or an environment.
std::vector<std::string_view> entriesOf(std::string_view list) {
    std::vector<std::string_view> entries;
    for (std::size_t start = 0; start < list.size();) {
        const std::size_t end = std::min(list.find('\0', start), list.size());
        entries.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return entries;
}

// The value of `name` in an environment, or nothing when it is not set.
std::optional<std::string> variableIn(std::string_view environment, std::string_view name) {
    for (const std::string_view entry : entriesOf(environment)) {
        if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=') {
            return std::string(entry.substr(name.size() + 1));
        }
    }
    return std::nullopt;
}

std::optional<std::wstring> variable(const wchar_t* name) {
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0) {
        return std::nullopt;
    }
    std::wstring value(size, L'\0');
    value.resize(GetEnvironmentVariableW(name, value.data(), size));
    return value;
}

bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && _strnicmp(a.data(), b.data(), a.size()) == 0;
}

// The file name of a program as a command line names it.
std::string_view fileNameOf(std::string_view program) {
    const std::size_t slash = program.find_last_of("\\/");
    return slash == std::string_view::npos ? program : program.substr(slash + 1);
}

// The file index of the folder `name` names, followed if it is a link.
std::optional<std::uint64_t> folderIndex(const std::wstring& name) {
    // Opening a folder rather than a file requires FILE_FLAG_BACKUP_SEMANTICS.
    const Win32Handle folder(CreateFileW(
        name.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION information{};
    if (!folder.valid() || !GetFileInformationByHandle(folder.get(), &information)) {
        return std::nullopt;
    }
    return (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32U) |
           information.nFileIndexLow;
}

// Under Wine a Windows program runs on the Linux kernel itself, which answers its system calls as
// any program's: Wine's server answers only for what Windows has, and a Unix file's owner and
// permissions are not among it. The x86-64 Linux calling convention, made here, in 64-bit
// registers whatever Windows calls a long.
constexpr std::int64_t linuxNewFstatat = 262;
constexpr std::int64_t linuxGetuid = 102;
constexpr std::int64_t linuxFchmodat = 268;
constexpr std::int64_t linuxAtCurrentDirectory = -100;
constexpr std::int64_t linuxAtSymlinkNoFollow = 0x100;

// struct stat as the x86-64 Linux kernel lays it out: 144 bytes, the mode at 24, the owner at 28.
struct LinuxStat {
    std::uint64_t device;
    std::uint64_t inode;
    std::uint64_t links;
    std::uint32_t mode;
    std::uint32_t owner;
    std::uint32_t group;
    std::uint32_t padding;
    std::uint64_t rest[13];
};
static_assert(sizeof(LinuxStat) == 144);

#if defined(__x86_64__)
std::int64_t linuxCall(std::int64_t number, std::int64_t first, std::int64_t second,
                       std::int64_t third, std::int64_t fourth) {
    std::int64_t result = 0;
    register std::int64_t tenth asm("r10") = fourth;
    asm volatile("syscall"
                 : "=a"(result)
                 : "a"(number), "D"(first), "S"(second), "d"(third), "r"(tenth)
                 : "rcx", "r11", "memory");
    return result;
}
#else
std::int64_t linuxCall(std::int64_t /*number*/, std::int64_t /*first*/, std::int64_t /*second*/,
                       std::int64_t /*third*/, std::int64_t /*fourth*/) {
    return -38;  // ENOSYS: no system call is made but on x86-64
}
#endif

// True under Wine on a Linux host, where the calls above reach the kernel they are made for.
bool onLinux() {
    using HostVersion = void(CDECL*)(const char**, const char**);
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    const auto hostVersion = ntdll == nullptr
                                 ? nullptr
                                 : reinterpret_cast<HostVersion>(reinterpret_cast<void*>(
                                       GetProcAddress(ntdll, "wine_get_host_version")));
    const char* system = nullptr;
    const char* release = nullptr;
    if (hostVersion != nullptr) {
        hostVersion(&system, &release);
    }
    return system != nullptr && std::string_view(system) == "Linux";
}

// The Unix name of a Windows name, as Wine on Linux maps it; empty where there is none.
std::string unixNameOf(const std::wstring& path) {
    static const bool linux = onLinux();
    using UnixFileName = char*(CDECL*)(const wchar_t*);
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    const auto unixFileName = kernel == nullptr
                                  ? nullptr
                                  : reinterpret_cast<UnixFileName>(reinterpret_cast<void*>(
                                        GetProcAddress(kernel, "wine_get_unix_file_name")));
    char* name = !linux || unixFileName == nullptr ? nullptr : unixFileName(path.c_str());
    if (name == nullptr) {
        return {};
    }
    std::string result(name);
    HeapFree(GetProcessHeap(), 0, name);
    return result;
}

}  // namespace

std::optional<UnixSide::Status> UnixSide::statusOf(const std::wstring& path) {
    const std::string name = unixNameOf(path);
    LinuxStat status{};
    if (name.empty() ||
        linuxCall(linuxNewFstatat, linuxAtCurrentDirectory,
                  reinterpret_cast<std::intptr_t>(name.c_str()),
                  reinterpret_cast<std::intptr_t>(&status), linuxAtSymlinkNoFollow) != 0) {
        return std::nullopt;
    }
    return Status{status.mode, status.owner};
}

bool UnixSide::setMode(const std::wstring& path, std::uint32_t mode) {
    const std::string name = unixNameOf(path);
    return !name.empty() && linuxCall(linuxFchmodat, linuxAtCurrentDirectory,
                                      reinterpret_cast<std::intptr_t>(name.c_str()), mode, 0) == 0;
}

std::optional<std::uint32_t> UnixSide::userId() {
    static const bool linux = onLinux();
    if (!linux) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(linuxCall(linuxGetuid, 0, 0, 0, 0));
}

std::optional<std::string> UnixSide::lostWorkingFolder(const std::wstring& workingDirectory) {
    // Wine names Unix files in its locale's character set, the code page it gives its programs in
    // WINEUNIXCP. Outside UTF-8 (65001) it cannot open a folder with a non-ASCII name again, and
    // starts the program in the Windows folder, where no installation's files belong.
    std::array<wchar_t, MAX_PATH> windows{};
    const UINT length = GetWindowsDirectoryW(windows.data(), MAX_PATH);
    const std::wstring codePage = variable(L"WINEUNIXCP").value_or(L"65001");
    if (length == 0 || length >= MAX_PATH || codePage == L"65001" ||
        CompareStringOrdinal(workingDirectory.c_str(), -1, windows.data(), static_cast<int>(length),
                             TRUE) != CSTR_EQUAL) {
        return std::nullopt;
    }
    return "Wine started this program in " + toUtf8(windows.data()) +
           ", as it does where it cannot open the folder it was started in: in this locale's "
           "character set (code page " +
           toUtf8(codePage) +
           ") it cannot name a folder with a non-ASCII name; start from a folder with an ASCII "
           "name, or in a UTF-8 locale.";
}

// Wine's ntdll exports this function and that of Windows does not.
bool UnixSide::underWine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::optional<std::string> UnixSide::readFile(std::string_view unixPath) {
    const Win32Handle file(CreateFileW(unixName(unixPath).c_str(), GENERIC_READ,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                       0, nullptr));
    if (!file.valid()) {
        return std::nullopt;
    }
    std::array<char, 4096> buffer{};
    std::string text;
    DWORD length = 0;
    while (text.size() < longestFile) {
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

std::optional<std::uint64_t> UnixSide::uptimeTicks() {
    // "12345.67 54321.00": seconds since boot with two decimals.
    const std::optional<std::string> uptime = readFile("/proc/uptime");
    if (!uptime) {
        return std::nullopt;
    }
    const std::string_view text = *uptime;
    std::uint64_t seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // from_chars stops at the point; two digits and at least one more character must follow before
    // they are read.
    if (error != std::errc() || end + 2 >= text.data() + text.size() || *end != '.' ||
        std::isdigit(static_cast<unsigned char>(end[1])) == 0 ||
        std::isdigit(static_cast<unsigned char>(end[2])) == 0) {
        return std::nullopt;
    }
    // "12345.67" gives 1234500 + 60 + 7 = 1234567 ticks.
    return seconds * ticksPerSecond + static_cast<std::uint64_t>(end[1] - '0') * 10U +
           static_cast<std::uint64_t>(end[2] - '0');
}

std::optional<ProcessStamp> UnixSide::newProcess(std::uint64_t since, std::string_view program,
                                                 const std::wstring& directory,
                                                 std::string_view argument) {
    // Wine starts a program in the Unix folder of its current directory.
    const std::optional<std::uint64_t> folder = folderIndex(directory);
    if (!folder) {
        return std::nullopt;
    }
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW(unixName("/proc/*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    const std::optional<std::wstring> prefixName = variable(L"WINEPREFIX");
    const std::optional<std::string> prefix =
        prefixName ? std::optional<std::string>(toUtf8(*prefixName)) : std::nullopt;
    std::vector<ProcessStamp> matches;
    do {
        const std::string name = toUtf8(found.cFileName);
        std::uint64_t pid = 0;
        const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
        if (error != std::errc() || end != name.data() + name.size() || pid == 0) {
            continue;
        }
        const std::string base = "/proc/" + name;
        const std::optional<std::string> stat = readFile(base + "/stat");
        const std::optional<std::uint64_t> start =
            stat ? RunRecord::startTimeInStat(*stat) : std::nullopt;
        // A tick of leeway: the uptime and the start time are each rounded down.
        if (!start || *start + 1 < since) {
            continue;
        }
        const std::string commandLine = readFile(base + "/cmdline").value_or("");
        const std::vector<std::string_view> arguments = entriesOf(commandLine);
        if (arguments.empty() || !sameName(fileNameOf(arguments.front()), program) ||
            (!argument.empty() &&
             std::find(arguments.begin(), arguments.end(), argument) == arguments.end())) {
            continue;
        }
        const std::optional<std::string> environment = readFile(base + "/environ");
        if (!environment || variableIn(*environment, "WINEPREFIX") != prefix ||
            folderIndex(unixName(base + "/cwd")) != folder) {
            continue;
        }
        matches.push_back({pid, *start});
    } while (FindNextFileW(search, &found));
    FindClose(search);
    if (matches.size() != 1) {
        return std::nullopt;
    }
    return matches.front();
}

}  // namespace norvu
