#include "platform/link_finder_linux.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

namespace norvu {

namespace {

// What the walk looks at in a directory: a link, or a directory to go down into.
struct Branch {
    std::string name;
    bool link = false;
};

// The links and directories in the directory open at `fd` (which it takes over), sorted by name.
// A plain file is passed over by the type its listing gives, without a call of its own; a file
// system that gives no type is asked for each name.
std::vector<Branch> branchesIn(int fd) {
    std::vector<Branch> branches;
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return branches;
    }
    while (const dirent* entry = readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        unsigned char type = entry->d_type;
        if (type == DT_UNKNOWN) {
            struct stat status {};
            if (fstatat(dirfd(dir), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
                continue;
            }
            type = S_ISLNK(status.st_mode) ? DT_LNK : S_ISDIR(status.st_mode) ? DT_DIR : DT_REG;
        }
        if (type == DT_LNK || type == DT_DIR) {
            branches.push_back({std::string(name), type == DT_LNK});
        }
    }
    closedir(dir);
    std::sort(branches.begin(), branches.end(),
              [](const Branch& a, const Branch& b) { return a.name < b.name; });
    return branches;
}

// The first link below the directory open at `fd`, as the Windows path below `windowsName`.
std::optional<std::string> linkBelow(int fd, const std::string& windowsName) {
    const int listing = openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) {
        return std::nullopt;
    }
    for (const Branch& branch : branchesIn(listing)) {
        const std::string windowsPath = windowsName + "\\" + branch.name;
        if (branch.link) {
            return windowsPath;
        }
        const int child =
            openat(fd, branch.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child < 0) {
            // Made a link since it was listed: that is one too.
            if (errno == ELOOP) {
                return windowsPath;
            }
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
