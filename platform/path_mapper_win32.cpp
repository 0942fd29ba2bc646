#include "platform/path_mapper_win32.h"

#include "platform/unicode_win32.h"

namespace norvu {

namespace {

bool isSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

// Drops the leading separators of `rest` and puts in a backslash only where `base` lacks one:
// "D:\root" and "\a\b" give "D:\root\a\b".
std::wstring join(const std::wstring& base, std::wstring_view rest) {
    while (!rest.empty() && isSeparator(rest.front())) {
        rest.remove_prefix(1);
    }
    if (base.empty()) {
        return std::wstring(rest);
    }
    std::wstring joined = base;
    if (!rest.empty()) {
        if (!isSeparator(joined.back())) {
            joined.push_back(L'\\');
        }
        joined.append(rest);
    }
    return joined;
}

}  // namespace

Win32PathMapper::Win32PathMapper(const std::wstring& driveRoot,
                                 const std::wstring& workingDirectory)
    : driveRoot_(driveRoot), workingDirectory_(workingDirectory) {}

std::wstring Win32PathMapper::map(std::string_view path) const {
    const std::wstring wide = toWide(path);
    if (wide.empty()) {
        return {};
    }
    const std::wstring_view name = wide;
    if (name.size() >= 2 && name[1] == L':') {
        if (name[0] == L'C' || name[0] == L'c') {
            return join(driveRoot_, name.substr(2));
        }
        return wide;
    }
    // Must come before the test for a single separator, which would put "\\server\share" below the
    // drive root.
    if (name.size() >= 2 && isSeparator(name[0]) && isSeparator(name[1])) {
        return wide;
    }
    if (isSeparator(name[0])) {
        return join(driveRoot_, name);
    }
    return join(workingDirectory_, name);
}

}  // namespace norvu
