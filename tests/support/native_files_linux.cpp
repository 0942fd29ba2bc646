#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/support/native_files.h"

namespace norvu::testing {

namespace {

constexpr const char* dosAttributeName = "user.DOSATTRIB";

// Sets or clears the immutable flag, the one mark that keeps even root from writing.
bool setImmutable(const std::string& path, bool immutable) {
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    int flags = 0;
    // FS_IOC_SETFLAGS replaces all flags at once, so the present ones are read first and only the
    // immutable bit is changed.
    bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = immutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    close(fd);
    return done;
}

// Undoes whatever a test did that would keep the tree from being removed.
void makeRemovable(const std::string& path) {
    struct stat status {};
    // lstat does not follow links, so a link to a directory stops here and the walk cannot leave
    // the tree.
    if (lstat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        return;
    }
    // The flag goes first, because the mode of an immutable directory cannot be changed. Failure
    // is ignored: an ordinary user may not alter the flag, and some file systems have none.
    setImmutable(path, false);
    // The owner needs all three bits to list the directory, enter it and delete from it, so this
    // comes before the loop.
    chmod(path.c_str(), (status.st_mode & 07777) | S_IRWXU);
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(path, error)) {
        makeRemovable(entry.path().string());
    }
}

std::string newDirectoryBelow(const std::string& base) {
    std::string pattern = join(base, "norvu-test-XXXXXX");
    // mkdtemp writes the chosen name over the X's, so afterwards `pattern` is the path of the
    // directory.
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror(("mkdtemp below " + base).c_str());
        std::abort();
    }
    // Searchable by others, so tests may look at it as another user.
    chmod(pattern.c_str(), 0755);
    return pattern;
}

}  // namespace

TempDir::TempDir() : TempDir(std::filesystem::temp_directory_path().string()) {}

TempDir::TempDir(const std::string& base) : path_(newDirectoryBelow(base)) {}

TempDir::~TempDir() {
    removeAll(path_);
}

std::string join(const std::string& directory, std::string_view relative) {
    std::string tail(relative);
    // Tests may write Windows separators: "/tmp/x" and "var\logs" give "/tmp/x/var/logs".
    std::replace(tail.begin(), tail.end(), '\\', '/');
    if (tail.empty()) {
        return directory;
    }
    return directory + "/" + tail;
}

bool makeFile(const std::string& path, std::string_view bytes) {
    std::error_code error;
    // An error is not looked at here; without the parent directory the stream fails to open and
    // the result is false.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushed before it is judged, so that an error in writing the buffered bytes still shows in
    // the result.
    return static_cast<bool>(out.flush());
}

bool makeDirectory(const std::string& path) {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    // Asked separately because create_directories returns false for a directory that was already
    // there.
    return std::filesystem::is_directory(path, error);
}

bool makeSymlink(const std::string& target, const std::string& link) {
    return symlink(target.c_str(), link.c_str()) == 0;
}

bool setUnixMode(const std::string& path, unsigned mode) {
    return chmod(path.c_str(), static_cast<mode_t>(mode)) == 0;
}

std::optional<std::string> whyNoLink(LinkNeed /*need*/) {
    return std::nullopt;
}

std::optional<std::string> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

unsigned long long fileSize(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0 ? static_cast<unsigned long long>(status.st_size) : 0;
}

void removeAll(const std::string& path) {
    // Must come first: entries of a directory without write permission, or with the immutable
    // flag, cannot be deleted.
    makeRemovable(path);
    std::error_code error;
    std::filesystem::remove_all(path, error);
}

Kind kind(const std::string& path) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) {
        return Kind::Missing;
    }
    if (S_ISLNK(status.st_mode)) {
        return Kind::Link;
    }
    if (S_ISDIR(status.st_mode)) {
        return Kind::Directory;
    }
    return S_ISREG(status.st_mode) ? Kind::File : Kind::Other;
}

std::vector<std::string> list(const std::string& directory) {
    std::vector<std::string> names;
    std::error_code error;
    // A directory that cannot be opened gives an empty list.
    for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string linkTarget(const std::string& link) {
    std::error_code error;
    // Gives an empty string when `link` is no symbolic link.
    return std::filesystem::read_symlink(link, error).string();
}

std::optional<Attributes> rawAttributes(const std::string& path) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    Attributes attributes;
    attributes.readOnly = (status.st_mode & S_IWUSR) == 0;
    std::array<char, 64> value{};
    // One byte is held back so that the zero-filled array still ends in a zero, which strtoul
    // needs: the attribute's value carries no terminator of its own.
    const ssize_t length =
        lgetxattr(path.c_str(), dosAttributeName, value.data(), value.size() - 1);
    if (length > 0) {
        // Base 16 accepts the "0x" prefix; "0x6" sets both hidden and system.
        const unsigned long bits = std::strtoul(value.data(), nullptr, 16);
        attributes.hidden = (bits & 0x2U) != 0;
        attributes.system = (bits & 0x4U) != 0;
    }
    return attributes;
}

bool setRawAttributes(const std::string& path, Attributes attributes) {
    struct stat status {};
    // The owner's write bit is set first because changing a user attribute needs write permission.
    // This also clears an earlier read-only mark, while `status` keeps the old mode for the end.
    if (lstat(path.c_str(), &status) != 0 ||
        chmod(path.c_str(), (status.st_mode & 07777) | S_IWUSR) != 0) {
        return false;
    }
    // As Wine writes it: the hexadecimal text, and no attribute at all when nothing is set.
    const unsigned bits = (attributes.hidden ? 0x2U : 0U) | (attributes.system ? 0x4U : 0U);
    bool done = true;
    if (bits == 0) {
        // ENODATA means that there was no attribute to remove, which is the state wanted.
        done = removexattr(path.c_str(), dosAttributeName) == 0 || errno == ENODATA;
    } else {
        std::array<char, 8> text{};
        const int length = std::snprintf(text.data(), text.size(), "0x%x", bits);
        done = setxattr(path.c_str(), dosAttributeName, text.data(), static_cast<size_t>(length),
                        0) == 0;
    }
    if (attributes.readOnly) {
        // Taken away last, since it would block the attribute's change above: 0644 becomes 0444.
        // chmod stands before `done` so that it runs even after an earlier failure.
        done = chmod(path.c_str(), status.st_mode & 07777 & ~mode_t{0222}) == 0 && done;
    }
    return done;
}

std::string attributeText(const std::string& path) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) {
        return "missing";
    }
    // The number comes out in decimal, so 0755 reads "mode 493"; that is enough for comparing
    // snapshots.
    std::string text = "mode " + std::to_string(status.st_mode & 07777U);
    std::array<char, 64> value{};
    const ssize_t length = lgetxattr(path.c_str(), dosAttributeName, value.data(), value.size());
    if (length > 0) {
        // Built from the length returned, as the value need not end in a zero.
        text += " dos " + std::string(value.data(), static_cast<std::size_t>(length));
    }
    return text;
}

bool makeUnwritable(const std::string& directory) {
    struct stat status {};
    // The mask drops the write bits of owner, group and others: 0755 becomes 0555.
    if (stat(directory.c_str(), &status) != 0 ||
        chmod(directory.c_str(), status.st_mode & 07555) != 0) {
        return false;
    }
    // Root writes through permissions; only the immutable flag stops it.
    if (geteuid() == 0) {
        // The result is not checked, because the probe below decides whether the directory is
        // really closed.
        setImmutable(directory, true);
    }
    // Proof: nothing can be made there now.
    const std::string probe = join(directory, ".probe");
    const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // The probe could be made, so the protection does not hold here. It is removed again, but the
    // write bits stay off until makeRemovable() gives the owner's back.
    if (fd >= 0) {
        close(fd);
        unlink(probe.c_str());
        return false;
    }
    return true;
}

}  // namespace norvu::testing
