#include "platform/link_finder_win32.h"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "platform/unicode_win32.h"

namespace norvu {

namespace {

// Keeps the attributes the listing already gives, so that linkBelow needs no further query for
// each entry.
struct Entry {
    std::wstring name;
    DWORD attributes = 0;
};

// The entries of `directory`, sorted by name, without "." and "..".
std::vector<Entry> entriesOf(const std::wstring& directory) {
    std::vector<Entry> entries;
    WIN32_FIND_DATAW found{};
    const std::wstring pattern = directory + L"\\*";
    // FindExInfoBasic leaves out the short 8.3 names, which nothing here uses.
    HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                     FindExSearchNameMatch, nullptr, 0);
    // A directory that cannot be listed counts as one without entries.
    if (search == INVALID_HANDLE_VALUE) {
        return entries;
    }
    do {
        const std::wstring_view name = found.cFileName;
        if (name != L"." && name != L"..") {
            entries.push_back({std::wstring(name), found.dwFileAttributes});
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
    // Sorting makes the answer independent of the order in which the file system lists names.
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return entries;
}

// The first reparse point below `directory`, as the Windows path below `windowsName`.
std::optional<std::wstring> linkBelow(const std::wstring& directory,
                                      const std::wstring& windowsName) {
    for (const Entry& entry : entriesOf(directory)) {
        const std::wstring windowsPath = windowsName + L"\\" + entry.name;
        // Tested before the directory flag: a junction carries both, and descending first would
        // walk into its target.
        if ((entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            return windowsPath;
        }
        if ((entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            if (std::optional<std::wstring> found =
                    linkBelow(directory + L"\\" + entry.name, windowsPath)) {
                return found;
            }
        }
    }
    return std::nullopt;
}

}  // namespace

Win32LinkFinder::Win32LinkFinder(const std::wstring& driveRoot,
                                 const std::wstring& workingDirectory)
    : paths_(driveRoot, workingDirectory) {}

std::optional<std::string> Win32LinkFinder::firstLink(std::string_view directory) {
    std::wstring root = paths_.map(directory);
    // linkBelow and entriesOf add their own backslash, so the root must not end in one.
    while (!root.empty() && (root.back() == L'\\' || root.back() == L'/')) {
        root.pop_back();
    }
    // For a link this gives the attributes of the link itself, not of its target.
    const DWORD attributes = GetFileAttributesW(root.c_str());
    if (root.empty() || attributes == INVALID_FILE_ATTRIBUTES) {
        return std::nullopt;
    }
    std::wstring windowsName = toWide(directory);
    while (!windowsName.empty() && (windowsName.back() == L'\\' || windowsName.back() == L'/')) {
        windowsName.pop_back();
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return toUtf8(windowsName);
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return std::nullopt;
    }
    if (const std::optional<std::wstring> found = linkBelow(root, windowsName)) {
        return toUtf8(*found);
    }
    return std::nullopt;
}

}  // namespace norvu
