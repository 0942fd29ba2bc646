#include "platform/file_probe_linux.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

namespace norvu {

namespace {

constexpr const char* dosAttributeName = "user.DOSATTRIB";
constexpr std::uint32_t hiddenBit = 0x2;
constexpr std::uint32_t systemBit = 0x4;

// Wine's text form: "0x" and hexadecimal digits ("0x2", "0x6", "0x22"), which Samba also writes
// with a terminating NUL. Anything else (Samba's binary form among it) carries no attribute Wine
// would see.
std::uint32_t parseDosAttributes(std::string_view text) {
    while (!text.empty() && text.back() == '\0') {
        text.remove_suffix(1);
    }
    if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) {
        return 0;
    }
    const std::string_view digits = text.substr(2);
    std::uint32_t value = 0;
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    return error == std::errc() && end == digits.data() + digits.size() ? value : 0;
}

// The DOS attributes Wine reads for `path`, following a link; none when there is no extended
// attribute or it cannot be read.
std::uint32_t dosAttributes(const std::string& path) {
    std::array<char, 256> value{};
    const ssize_t length = getxattr(path.c_str(), dosAttributeName, value.data(), value.size());
    if (length <= 0) {
        return 0;
    }
    return parseDosAttributes(std::string_view(value.data(), static_cast<std::size_t>(length)));
}

// An open descriptor of the entry itself (O_PATH), never of what a link there points to.
class PathHandle {
public:
    explicit PathHandle(const std::string& path)
        : fd_(open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC)) {}
    PathHandle(const PathHandle&) = delete;
    PathHandle& operator=(const PathHandle&) = delete;
    PathHandle(PathHandle&&) = delete;
    PathHandle& operator=(PathHandle&&) = delete;
    ~PathHandle() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }

    [[nodiscard]] int fd() const { return fd_; }
    // The name through which calls that take a path reach exactly this entry.
    [[nodiscard]] std::string procPath() const { return "/proc/self/fd/" + std::to_string(fd_); }

private:
    int fd_;
};

}  // namespace

LinuxFileProbe::LinuxFileProbe(const std::filesystem::path& driveRoot,
                               const std::filesystem::path& workingDirectory)
    : paths_(driveRoot.string(), workingDirectory.string()) {}

LinuxFileProbe::LinuxFileProbe(WinePaths paths) : paths_(std::move(paths)) {}

bool LinuxFileProbe::visible(std::string_view path, bool directories) const {
    // A name that exists as written is answered by one stat, as the refresh on every pointer move
    // needs; only a name not found so is looked up component by component for a match in another
    // case.
    std::optional<std::string> resolved = paths_.exactPath(path);
    struct stat status {};
    if (!resolved || stat(resolved->c_str(), &status) != 0) {
        resolved = paths_.resolve(path);
        if (!resolved || stat(resolved->c_str(), &status) != 0) {
            return false;
        }
    }
    if (!S_ISREG(status.st_mode) && !(directories && S_ISDIR(status.st_mode))) {
        return false;
    }
    return (dosAttributes(*resolved) & (hiddenBit | systemBit)) == 0;
}

bool LinuxFileProbe::plainTest(std::string_view path) const {
    return visible(path, false);
}

bool LinuxFileProbe::directoryTest(std::string_view path) const {
    return visible(path, true);
}

bool LinuxFileProbe::fileExists(std::string_view path) const {
    const std::optional<std::string> resolved = paths_.resolve(path);
    struct stat status {};
    return resolved && lstat(resolved->c_str(), &status) == 0 && !S_ISDIR(status.st_mode);
}

bool LinuxFileProbe::setAttributes(std::string_view path, FileAttributes attributes) {
    const std::optional<std::string> resolved = paths_.resolve(path);
    if (!resolved) {
        return false;
    }
    // Opened without following, so a link planted at the name never lets a change reach its
    // target; every change below goes through this descriptor.
    const PathHandle entry(*resolved);
    struct stat status {};
    if (entry.fd() < 0 || fstat(entry.fd(), &status) != 0 ||
        !(S_ISREG(status.st_mode) || S_ISDIR(status.st_mode))) {
        return false;
    }
    const std::string name = entry.procPath();
    // Read-only is an attribute too: both settings clear it. It goes first, because without write
    // permission the extended attribute cannot be changed.
    bool done = (status.st_mode & S_IWUSR) != 0 ||
                chmod(name.c_str(), (status.st_mode & 07777) | S_IWUSR) == 0;
    if (attributes == FileAttributes::Hidden) {
        static constexpr std::string_view hidden = "0x2";
        done =
            setxattr(name.c_str(), dosAttributeName, hidden.data(), hidden.size(), 0) == 0 && done;
    } else if (removexattr(name.c_str(), dosAttributeName) != 0) {
        // Nothing to remove, or a file system that keeps no such attributes: none is set.
        done = done && (errno == ENODATA || errno == ENOTSUP);
    }
    return done;
}

bool LinuxFileProbe::remove(std::string_view path) {
    const std::optional<std::string> resolved = paths_.resolve(path);
    // unlink() removes a file or a link itself and never a directory, whatever the permissions of
    // the file.
    return resolved && unlink(resolved->c_str()) == 0;
}

bool LinuxFileProbe::sameFile(std::string_view first, std::string_view second) const {
    const std::optional<std::string> one = paths_.resolve(first);
    const std::optional<std::string> other = paths_.resolve(second);
    struct stat oneStatus {};
    struct stat otherStatus {};
    return one && other && stat(one->c_str(), &oneStatus) == 0 &&
           stat(other->c_str(), &otherStatus) == 0 && oneStatus.st_dev == otherStatus.st_dev &&
           oneStatus.st_ino == otherStatus.st_ino;
}

}  // namespace norvu
