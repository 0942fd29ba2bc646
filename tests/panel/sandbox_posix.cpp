/*
 * Supplies the Linux half of the sandbox: the POSIX probe and writer, and the raw means of
 * setting, describing and locking that the sandbox calls. Hidden and system are kept as
 * hexadecimal text in an extended attribute, read-only as a missing owner write bit, so the two
 * are set and reported separately.
 */
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <stdexcept>

#include "file_probe_posix.h"
#include "sandbox.h"
#include "script_writer_posix.h"

namespace norvu::testing {

namespace fs = std::filesystem;

namespace {

constexpr const char* dosAttributes = "user.DOSATTRIB";

}  // namespace

std::unique_ptr<FileProbe> makeProbe(const fs::path& driveC, const fs::path& workingDirectory) {
    return std::make_unique<PosixFileProbe>(driveC, workingDirectory);
}

std::unique_ptr<ScriptWriter> makeWriter(const fs::path& driveC, const fs::path& workingDirectory) {
    return std::make_unique<PosixScriptWriter>(driveC, workingDirectory);
}

void setNativeAttributes(const fs::path& path, RawAttributes attributes) {
    // Hidden and system together give 0x2 | 0x4 = 6, stored as the three characters 0x6 without a
    // terminating NUL.
    const int bits = (attributes.hidden ? 0x2 : 0) | (attributes.system ? 0x4 : 0);
    if (bits == 0) {
        ::removexattr(path.c_str(), dosAttributes);
    } else {
        std::array<char, 8> text{};
        const int length = std::snprintf(text.data(), text.size(), "0x%x", bits);
        if (::setxattr(path.c_str(), dosAttributes, text.data(), static_cast<size_t>(length), 0) !=
            0) {
            throw std::runtime_error("cannot set DOS attributes on " + path.string());
        }
    }
    // The write bit comes last: setting a user attribute needs write permission, so an ordinary
    // user could not do it after losing the bit.
    fs::permissions(path, fs::perms::owner_write,
                    attributes.readOnly ? fs::perm_options::remove : fs::perm_options::add);
}

std::string describeNativeAttributes(const fs::path& path) {
    std::array<char, 64> value{};
    const ssize_t length = ::lgetxattr(path.c_str(), dosAttributes, value.data(), value.size());
    struct stat status {};
    ::lstat(path.c_str(), &status);
    // The mode is printed in decimal, so 0644 reads "mode 420".
    std::string result = "mode " + std::to_string(status.st_mode & 07777U);
    if (length > 0) {
        result += " dos " + std::string(value.data(), static_cast<size_t>(length));
    }
    return result;
}

bool lockDirectory(const fs::path& path, bool locked) {
    if (::geteuid() != 0) {
        fs::permissions(path, fs::perms::owner_write,
                        locked ? fs::perm_options::remove : fs::perm_options::add);
        return true;
    }
    // Root writes through permissions; only the immutable flag stops it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        // Setting replaces the whole set of flags, so those just read are written back with one
        // bit changed.
        flags = locked ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

}  // namespace norvu::testing
