/*
 * Sets up and inspects real directory trees for the tests by direct system calls and
 * std::filesystem. A test first makes a TempDir and names what lies below it with join; the
 * destructor takes the tree down after makeRemovable has undone the permission bits and immutable
 * flags that makeUnwritable may have left. rawAttributes and setRawAttributes share one extended
 * attribute for hidden and system, and use the owner write bit for read-only. Most failures come
 * back as false, an empty optional or an empty list, but a failed mkdtemp aborts the process.
 */
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "file_probe_posix.h"
#include "script_writer_posix.h"
#include "test_fs.h"
#include "text_reader_posix.h"

namespace norvu::testfs {

namespace {

constexpr const char* dosAttributeName = "user.DOSATTRIB";

// Sets or clears the immutable flag, the one mark that keeps even root from writing.
bool setImmutable(const std::string& path, bool immutable) {
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    int flags = 0;
    bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        // FS_IOC_SETFLAGS replaces the whole set, so the flags just read are kept and one bit is
        // changed.
        flags = immutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    close(fd);
    return done;
}

// Undoes whatever a test did that would keep the tree from being removed.
void makeRemovable(const std::string& path) {
    struct stat status {};
    // lstat keeps a link to a directory from being followed, so nothing outside the tree is
    // changed.
    if (lstat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        return;
    }
    // An immutable directory refuses chmod, so the flag goes first.
    setImmutable(path, false);
    // Listing and emptying a directory need all three owner bits: 0555 becomes 0755.
    chmod(path.c_str(), (status.st_mode & 07777) | S_IRWXU);
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(path, error)) {
        makeRemovable(entry.path().string());
    }
}

}  // namespace

TempDir::TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "norvu-platform-XXXXXX").string();
    // mkdtemp writes the final name over the X's in place. Going on after a failure would leave
    // path_ empty, and join would then name entries of the root directory.
    if (mkdtemp(pattern.data()) == nullptr) {
        std::abort();
    }
    // Searchable by others, so tests may look at it as another user.
    chmod(pattern.c_str(), 0755);
    path_ = pattern;
}

TempDir::~TempDir() {
    makeRemovable(path_);
    std::error_code error;
    // The overload with an error code reports a failed removal without throwing from the
    // destructor.
    std::filesystem::remove_all(path_, error);
}

std::string join(const std::string& directory, std::string_view relative) {
    return directory + "/" + std::string(relative);
}

bool makeFile(const std::string& path, std::string_view bytes) {
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Buffered bytes may fail only when flushed, so the result is taken afterwards; a failed open
    // also ends up here as false.
    return static_cast<bool>(out.flush());
}

bool makeDirectory(const std::string& path) {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    // create_directories returns false for a directory that already exists, so the answer comes
    // from looking.
    return std::filesystem::is_directory(path, error);
}

bool makeSymlink(const std::string& target, const std::string& link) {
    return symlink(target.c_str(), link.c_str()) == 0;
}

std::optional<std::string> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Kind kind(const std::string& path) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) {
        return Kind::Missing;
    }
    if (S_ISLNK(status.st_mode)) {
        return Kind::Link;
    }
    // Whatever is neither link nor directory counts as File, a FIFO included.
    return S_ISDIR(status.st_mode) ? Kind::Directory : Kind::File;
}

std::vector<std::string> list(const std::string& directory) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no fixed order; sorting makes lists comparable.
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<Attributes> rawAttributes(const std::string& path) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    Attributes attributes;
    attributes.readOnly = (status.st_mode & S_IWUSR) == 0;
    char value[64] = {};
    // The stored value has no terminator, so one byte is held back to keep a zero for strtoul. A
    // missing or longer value gives -1 and leaves both marks false.
    const ssize_t length = lgetxattr(path.c_str(), dosAttributeName, value, sizeof value - 1);
    if (length > 0) {
        const unsigned long bits = std::strtoul(value, nullptr, 16);
        attributes.hidden = (bits & 0x2U) != 0;
        attributes.system = (bits & 0x4U) != 0;
    }
    return attributes;
}

bool setRawAttributes(const std::string& path, Attributes attributes) {
    struct stat status {};
    // The write bit comes first, because changing a user attribute needs write permission on the
    // file.
    if (lstat(path.c_str(), &status) != 0 ||
        chmod(path.c_str(), (status.st_mode & 07777) | S_IWUSR) != 0) {
        return false;
    }
    // As Wine writes it: the hexadecimal text, and no attribute at all when nothing is set.
    const unsigned bits = (attributes.hidden ? 0x2U : 0U) | (attributes.system ? 0x4U : 0U);
    bool done = true;
    if (bits == 0) {
        // ENODATA means there was nothing to remove, which is the state wanted.
        done = removexattr(path.c_str(), dosAttributeName) == 0 || errno == ENODATA;
    } else {
        std::ostringstream text;
        // Hidden and system together give "0x6", hidden alone "0x2".
        text << "0x" << std::hex << bits;
        const std::string value = text.str();
        done = setxattr(path.c_str(), dosAttributeName, value.data(), value.size(), 0) == 0;
    }
    if (attributes.readOnly) {
        // Read-only is applied last, from the mode read at the start: 0644 becomes 0444.
        done = chmod(path.c_str(), status.st_mode & 07777 & ~mode_t{0222}) == 0 && done;
    }
    return done;
}

bool makeUnwritable(const std::string& directory) {
    struct stat status {};
    if (stat(directory.c_str(), &status) != 0 ||
        chmod(directory.c_str(), status.st_mode & 07555) != 0) {
        return false;
    }
    // Permission bits do not stop root, so root also needs the immutable flag. Its result is
    // ignored because the attempt below decides.
    if (geteuid() == 0) {
        setImmutable(directory, true);
    }
    // Proof: nothing can be made there now.
    const std::string probe = join(directory, ".probe");
    const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        close(fd);
        unlink(probe.c_str());
        return false;
    }
    return true;
}

std::unique_ptr<FileProbe> makeProbe(const std::string& driveC,
                                     const std::string& workingDirectory) {
    // Both arguments are strings, so swapping them would still compile.
    return std::make_unique<PosixFileProbe>(driveC, workingDirectory);
}

std::unique_ptr<ScriptWriter> makeWriter(const std::string& driveC,
                                         const std::string& workingDirectory) {
    return std::make_unique<PosixScriptWriter>(driveC, workingDirectory);
}

std::unique_ptr<TextReader> makeReader(const std::string& driveC,
                                       const std::string& workingDirectory) {
    return std::make_unique<PosixTextReader>(driveC, workingDirectory);
}

}  // namespace norvu::testfs
