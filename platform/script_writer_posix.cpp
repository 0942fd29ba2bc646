#include "script_writer_posix.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <optional>
#include <utility>

#include "script_bytes.h"

namespace norvu {

namespace {

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// A name in the target's directory that no other writer picks: the target's name, hidden, with
// this process and a counter. The exclusive create retries should one be taken after all.
std::string temporaryName(const std::string& target) {
    static std::atomic<unsigned> counter{0};
    const std::size_t slash = target.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    return target.substr(0, nameStart) + "." + target.substr(nameStart) + "." +
           std::to_string(getpid()) + "." + std::to_string(counter.fetch_add(1)) + "." +
           std::to_string(ticks % 1000000) + ".tmp";
}

}  // namespace

PosixScriptWriter::PosixScriptWriter(const std::filesystem::path& driveRoot,
                                     const std::filesystem::path& workingDirectory)
    : paths_(driveRoot.string(), workingDirectory.string()) {}

PosixScriptWriter::PosixScriptWriter(WinePaths paths) : paths_(std::move(paths)) {}

bool PosixScriptWriter::write(std::string_view path, const std::vector<std::string>& lines) {
    const std::optional<std::string> target = paths_.resolveForCreate(path);
    const std::optional<std::string> bytes = scriptBytes(lines);
    if (!target || !bytes) {
        return false;
    }
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temporary = temporaryName(*target);
        fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            return false;
        }
    }
    if (fd < 0) {
        return false;
    }
    bool written = writeAll(fd, *bytes) && fsync(fd) == 0;
    written = ::close(fd) == 0 && written;
    // rename() replaces a file or a link at the target and fails on a directory, which keeps it
    // and everything in it.
    written = written && rename(temporary.c_str(), target->c_str()) == 0;
    if (!written) {
        unlink(temporary.c_str());
    }
    return written;
}

}  // namespace norvu
