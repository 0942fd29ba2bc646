/*
 * Searches a directory tree depth first, in name order, for the first symbolic link and answers
 * with its Windows path. firstLink resolves the name, deals with the root itself and hands an open
 * descriptor to linkBelow, which calls itself for each subdirectory. The descriptor serves the
 * system calls, while the Windows name beside it only builds the answer. An entry that cannot be
 * examined or opened is passed over.
 */
#include "platform/link_finder_linux.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace norvu {

namespace {

// The names in the directory open at `fd` (which it takes over), sorted, without "." and "..".
std::vector<std::string> namesIn(int fd) {
    std::vector<std::string> names;
    // On success the stream owns `fd` and closedir closes it; after a failure it must be closed
    // here.
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return names;
    }
    while (const dirent* entry = readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") {
            names.emplace_back(name);
        }
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// The first link below the directory open at `fd`, as the Windows path below `windowsName`.
std::optional<std::string> linkBelow(int fd, const std::string& windowsName) {
    // A second descriptor for namesIn to use up; `fd` must stay open for the calls relative to it
    // below.
    const int listing = openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) {
        return std::nullopt;
    }
    for (const std::string& name : namesIn(listing)) {
        struct stat status {};
        // Without following, a link shows up as itself and not as its target.
        if (fstatat(fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            continue;
        }
        const std::string windowsPath = windowsName + "\\" + name;
        if (S_ISLNK(status.st_mode)) {
            return windowsPath;
        }
        if (!S_ISDIR(status.st_mode)) {
            continue;
        }
        // O_NOFOLLOW makes this fail if a link has taken the directory's place since fstatat.
        const int child = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child < 0) {
            continue;
        }
        std::optional<std::string> found = linkBelow(child, windowsPath);
        ::close(child);
        if (found) {
            return found;
        }
    }
    return std::nullopt;
}

}  // namespace

LinuxLinkFinder::LinuxLinkFinder(WinePaths paths) : paths_(std::move(paths)) {}

std::optional<std::string> LinuxLinkFinder::firstLink(std::string_view directory) {
    const std::optional<std::string> root = paths_.resolve(directory);
    struct stat status {};
    if (!root || lstat(root->c_str(), &status) != 0) {
        return std::nullopt;
    }
    std::string windowsName(directory);
    // "C:\data\" becomes "C:\data", so that linkBelow adds exactly one backslash before each name.
    while (!windowsName.empty() && (windowsName.back() == '\\' || windowsName.back() == '/')) {
        windowsName.pop_back();
    }
    if (S_ISLNK(status.st_mode)) {
        return windowsName;
    }
    if (!S_ISDIR(status.st_mode)) {
        return std::nullopt;
    }
    const int fd = open(root->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::optional<std::string> found = linkBelow(fd, windowsName);
    ::close(fd);
    return found;
}

}  // namespace norvu
