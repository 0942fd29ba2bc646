#include "platform/wine_paths_linux.h"

#include <dirent.h>
#include <langinfo.h>
#include <locale.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

namespace norvu {

namespace {

// Only A to Z change, whatever the locale, so the bytes of a UTF-8 letter outside ASCII pass
// through and have to match exactly.
char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i])) {
            return false;
        }
    }
    return true;
}

std::string join(const std::string& directory, std::string_view name) {
    std::string path = directory;
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
    path += name;
    return path;
}

// The entry of `directory` whose name matches `name` but for ASCII case; the first in byte order
// when there are several, so the choice never depends on the order the directory lists them in.
std::optional<std::string> findIgnoringCase(const std::string& directory, std::string_view name) {
    DIR* dir = opendir(directory.c_str());
    if (dir == nullptr) {
        return std::nullopt;
    }
    std::optional<std::string> found;
    while (const dirent* entry = readdir(dir)) {
        const std::string_view entryName = entry->d_name;
        if (entryName == "." || entryName == "..") {
            continue;
        }
        if (equalIgnoringAsciiCase(entryName, name) && (!found || entryName < *found)) {
            // Copied, as the next readdir may overwrite the entry's name. With "Readme" and
            // "README" both there, "README" wins, 'E' being a lower byte than 'e'.
            found = std::string(entryName);
        }
    }
    closedir(dir);
    return found;
}

// The components of a name below its base, with "." dropped and ".." taken lexically, as Windows
// takes them; nothing for a component Linux cannot name.
std::optional<std::vector<std::string_view>> components(std::string_view rest) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // `<=` lets an empty last part through, and `end + 1` below then ends the loop. "\a\.\b\..\c"
    // gives the parts "a" and "c".
    while (start <= rest.size()) {
        std::size_t end = rest.find_first_of("\\/", start);
        if (end == std::string_view::npos) {
            end = rest.size();
        }
        const std::string_view part = rest.substr(start, end - start);
        // c_str() would end the path at a NUL, so the system calls would see a shorter name than
        // the one asked for.
        if (part.find('\0') != std::string_view::npos) {
            return std::nullopt;
        }
        if (part == "..") {
            // With nothing left to drop, ".." is ignored: "C:\..\x" is "C:\x".
            if (!parts.empty()) {
                parts.pop_back();
            }
        } else if (!part.empty() && part != ".") {
            // The parts are views into the caller's name, which has to outlive them.
            parts.push_back(part);
        }
        start = end + 1;
    }
    return parts;
}

}  // namespace

WinePaths::WinePaths(std::string driveC, std::string workingDirectory)
    : driveC_(std::move(driveC)), workingDirectory_(std::move(workingDirectory)) {
    // join on an empty base would give a path from the root, "/x" for "x".
    if (workingDirectory_.empty()) {
        workingDirectory_ = ".";
    }
}

std::optional<std::string> WinePaths::resolve(std::string_view windowsPath) const {
    return map(windowsPath, false);
}

std::optional<std::string> WinePaths::resolveForCreate(std::string_view windowsPath) const {
    return map(windowsPath, true);
}

std::optional<std::string> WinePaths::exactPath(std::string_view windowsPath) const {
    std::optional<Split> name = split(windowsPath);
    if (!name) {
        return std::nullopt;
    }
    std::string path = std::move(name->base);
    for (const std::string_view part : name->parts) {
        path = join(path, part);
    }
    return path;
}

std::optional<WinePaths::Split> WinePaths::split(std::string_view windowsPath) const {
    if (windowsPath.empty()) {
        return std::nullopt;
    }
    std::string current;
    std::string_view rest;
    const bool hasDrive = windowsPath.size() >= 2 && windowsPath[1] == ':';
    if (hasDrive) {
        if (asciiLower(windowsPath[0]) != 'c' || driveC_.empty()) {
            return std::nullopt;
        }
        current = driveC_;
        // For "C:\a" the rest is "\a"; its leading separator makes an empty part, which components
        // drops.
        rest = windowsPath.substr(2);
    } else if (windowsPath[0] == '\\' || windowsPath[0] == '/') {
        // The root of the current drive, taken as C: as the panel never names another; a UNC
        // name ("\\server\share") has no place here.
        const bool unc =
            windowsPath.size() >= 2 && (windowsPath[1] == '\\' || windowsPath[1] == '/');
        if (unc || driveC_.empty()) {
            return std::nullopt;
        }
        current = driveC_;
        rest = windowsPath;
    } else {
        current = workingDirectory_;
        rest = windowsPath;
    }
    std::optional<std::vector<std::string_view>> parts = components(rest);
    if (!parts) {
        return std::nullopt;
    }
    return Split{std::move(current), std::move(*parts)};
}

std::optional<std::string> WinePaths::map(std::string_view windowsPath,
                                          bool lastMayBeMissing) const {
    std::optional<Split> name = split(windowsPath);
    if (!name) {
        return std::nullopt;
    }
    std::string current = std::move(name->base);
    const std::vector<std::string_view>& parts = name->parts;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string_view part = parts[i];
        std::string candidate = join(current, part);
        struct stat status {};
        // lstat, so a link counts as an entry even when its target is gone; a link in the middle
        // is followed when the next part is looked up below it.
        if (lstat(candidate.c_str(), &status) == 0) {
            current = std::move(candidate);
            continue;
        }
        // Only a missing name is worth a scan for other spellings. Other errors, such as ENOTDIR
        // below a file, end the walk.
        if (errno != ENOENT) {
            return std::nullopt;
        }
        if (const std::optional<std::string> match = findIgnoringCase(current, part)) {
            // The spelling on disk is kept: "NORVU" below "/p" becomes "/p/norvu" when that is the
            // entry.
            current = join(current, *match);
        } else if (lastMayBeMissing && i + 1 == parts.size()) {
            current = std::move(candidate);
        } else {
            return std::nullopt;
        }
    }
    return current;
}

std::string WinePaths::prefixFrom(const char* winePrefix, const char* home) {
    std::string prefix;
    // A $WINEPREFIX that is set but relative gives no prefix at all, rather than falling back to
    // $HOME.
    if (winePrefix != nullptr && *winePrefix != '\0') {
        prefix = winePrefix;
    } else if (home != nullptr && *home != '\0') {
        prefix = join(home, ".wine");
    }
    // Wine itself refuses a relative prefix.
    if (prefix.empty() || prefix.front() != '/') {
        return {};
    }
    return prefix;
}

std::string WinePaths::prefixFromEnvironment() {
    std::string home;
    if (const char* fromEnvironment = getenv("HOME")) {
        home = fromEnvironment;
    }
    if (home.empty()) {
        std::vector<char> buffer(16384);
        passwd entry{};
        passwd* result = nullptr;
        // getpwuid_r returns 0 with a null result for a user without an entry, so both are
        // checked. pw_dir points into `buffer` and is copied out before that goes.
        if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 &&
            result != nullptr && result->pw_dir != nullptr) {
            home = result->pw_dir;
        }
    }
    return prefixFrom(getenv("WINEPREFIX"), home.c_str());
}

std::string WinePaths::driveCOf(const std::string& prefix) {
    if (prefix.empty()) {
        return {};
    }
    std::string link = join(prefix, "dosdevices/c:");
    struct stat status {};
    // lstat looks at the link itself, so one whose target is missing is still chosen over
    // "drive_c".
    if (lstat(link.c_str(), &status) != 0 && errno == ENOENT) {
        return join(prefix, "drive_c");
    }
    return link;
}

std::string WinePaths::currentDirectory() {
    std::error_code error;
    // The error_code overload reports a failure in `error` instead of throwing.
    std::string directory = std::filesystem::current_path(error).string();
    return error || directory.empty() ? "." : directory;
}

std::optional<std::string> WinePaths::unnamedInLocale(const std::string& directory) {
    if (std::all_of(directory.begin(), directory.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        return std::nullopt;
    }
    // Wine names Unix files in the character set of the locale its environment gives (LC_ALL,
    // LC_CTYPE, LANG, as here), "C" where that locale is not installed. Outside UTF-8 it cannot
    // find a non-ASCII folder again (in "C" it drops each byte's high bit), and starts in
    // C:\windows.
    std::string codeset = "ANSI_X3.4-1968";
    if (const locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr))) {
        codeset = nl_langinfo_l(CODESET, locale);
        freelocale(locale);
    }
    if (codeset == "UTF-8") {
        return std::nullopt;
    }
    return "Wine cannot use the working directory: its name is not ASCII, which Wine cannot name "
           "in this locale's character set (" +
           codeset + "); start from a folder with an ASCII name, or in a UTF-8 locale.";
}

}  // namespace norvu
