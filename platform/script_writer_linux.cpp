#include "platform/script_writer_linux.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include "platform/fd_write_linux.h"
#include "platform/script_bytes.h"

namespace norvu {

namespace {

// The permissions a plain create gives: 0666 less the umask. The umask is read by setting it, so it
// is set back at once.
mode_t plainCreateMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace

LinuxScriptWriter::LinuxScriptWriter(const std::filesystem::path& driveRoot,
                                     const std::filesystem::path& workingDirectory)
    : paths_(driveRoot.string(), workingDirectory.string()) {}

LinuxScriptWriter::LinuxScriptWriter(WinePaths paths) : paths_(std::move(paths)) {}

std::optional<std::string> LinuxScriptWriter::write(std::string_view path,
                                                    const std::vector<std::string>& lines) {
    lastFailure_.clear();
    const std::optional<std::string> target = paths_.resolveForCreate(path);
    const std::optional<std::string> bytes = scriptBytes(lines);
    if (!target || !bytes) {
        return std::nullopt;
    }
    // A new name in the target's directory, the target's own hidden, made by an exclusive create.
    const std::size_t slash = target->rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    std::string temporary =
        target->substr(0, nameStart) + "." + target->substr(nameStart) + ".XXXXXX";
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        lastFailure_ = strerror(errno);
        return std::nullopt;
    }
    // mkostemp makes the file for its owner alone; the script gets what a plain create gives it.
    errno = 0;
    bool written = fchmod(fd, plainCreateMode()) == 0 && writeAll(fd, *bytes) && fsync(fd) == 0;
    written = ::close(fd) == 0 && written;
    // rename() replaces a file or a link at the target and fails on a directory, which keeps it
    // and everything in it.
    written = written && rename(temporary.c_str(), target->c_str()) == 0;
    if (!written) {
        // A write that took nothing sets no errno.
        lastFailure_ = strerror(errno != 0 ? errno : EIO);
        unlink(temporary.c_str());
        return std::nullopt;
    }
    return bytes;
}

}  // namespace norvu
