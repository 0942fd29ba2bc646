#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/run_processes_linux.h"
#include "platform/run_record.h"

namespace norvu {

namespace {

constexpr const char* fileName = "run";
constexpr std::size_t longestRecord = 4096;

// The lock is one byte far past any record, at the same place as the Windows build's LockFileEx,
// which Wine's server takes as a lock of the same Unix file: the two builds exclude each other.
constexpr off_t lockOffset = off_t{1} << 40;

// A folder of this user's that no one else can write into; `why` says what it is instead.
bool ownFolder(int fd, const std::string& path, std::string& why) {
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != getuid() ||
        (status.st_mode & 0022) != 0) {
        why = "The folder of the run record, " + path +
              ", is not a folder of this user's that only they can write: no run is started "
              "unguarded.";
        return false;
    }
    return true;
}

std::optional<std::string> readSmallFile(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::array<char, 1024> buffer{};
    std::string text;
    ssize_t length = 0;
    while ((length = ::read(fd, buffer.data(), buffer.size())) > 0 && text.size() < longestRecord) {
        text.append(buffer.data(), static_cast<std::size_t>(length));
    }
    ::close(fd);
    if (length < 0) {
        return std::nullopt;
    }
    return text;
}

}  // namespace

std::string RunRecord::fileNameIn(const RecordFolder& directory) {
    const std::u8string name = (directory / fileName).u8string();
    return {name.begin(), name.end()};
}

std::intptr_t RunRecord::openFile(const RecordFolder& directory, Access access, std::string& why) {
    const bool write = access == Access::Write;
    if (write && mkdir(directory.c_str(), 0755) != 0 && errno != EEXIST) {
        why = "The folder of the run record, " + directory.string() + ", cannot be made (" +
              std::string(strerror(errno)) + ").";
        return noFile;
    }
    const int folder = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) {
        if (write || errno != ENOENT) {
            why = "The folder of the run record, " + directory.string() +
                  ", cannot be opened as a folder (" + std::string(strerror(errno)) + ").";
        }
        return noFile;
    }
    if (!ownFolder(folder, directory.string(), why)) {
        ::close(folder);
        return noFile;
    }
    // Without waiting: a FIFO put in its place would wait for a writer for ever. Anything but a
    // regular file is refused below, and for one O_NONBLOCK changes nothing.
    const int flags = (write ? O_RDWR | O_CREAT : O_RDONLY) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    const int fd = openat(folder, fileName, flags, 0644);
    const int error = errno;
    ::close(folder);
    if (fd < 0 && !write && error == ENOENT) {
        return noFile;
    }
    const std::string path = (directory / fileName).string();
    struct stat status {};
    if (fd < 0 && error == ELOOP) {
        why = "The run record " + path + " is a link: no run is started unguarded.";
    } else if (fd < 0 || fstat(fd, &status) != 0) {
        why = "The run record " + path + " cannot be opened (" +
              std::string(strerror(fd < 0 ? error : errno)) + "): no run is started unguarded.";
    } else if (!S_ISREG(status.st_mode)) {
        why = "The run record " + path + " is not a plain file: no run is started unguarded.";
    } else if (status.st_uid != getuid()) {
        why = "The run record " + path + " is another user's: no run is started unguarded.";
    } else if (status.st_nlink != 1) {
        // A hard link would have a run's record written into the file of its other name.
        why = "The run record " + path +
              " has another name too (a hard link): no run is started unguarded.";
    } else {
        return fd;
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return noFile;
}

bool RunRecord::tryLock(std::intptr_t file, Access access) {
    struct flock lock {};
    lock.l_type = access == Access::Write ? F_WRLCK : F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = lockOffset;
    lock.l_len = 1;
    // An open file description's lock: it is this descriptor's alone and goes when it is closed,
    // whatever else the process opens or closes meanwhile.
    return fcntl(static_cast<int>(file), F_OFD_SETLK, &lock) == 0;
}

void RunRecord::closeFile(std::intptr_t file) {
    ::close(static_cast<int>(file));
}

std::optional<std::string> RunRecord::readFile(std::intptr_t file) {
    std::array<char, 1024> buffer{};
    std::string text;
    off_t at = 0;
    while (text.size() < longestRecord) {
        const ssize_t length = pread(static_cast<int>(file), buffer.data(), buffer.size(), at);
        if (length < 0 && errno == EINTR) {
            continue;
        }
        if (length < 0) {
            return std::nullopt;
        }
        if (length == 0) {
            break;
        }
        text.append(buffer.data(), static_cast<std::size_t>(length));
        at += length;
    }
    return text;
}

bool RunRecord::replaceContent(std::intptr_t file, std::string_view text) {
    const int fd = static_cast<int>(file);
    if (ftruncate(fd, 0) != 0) {
        return false;
    }
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t length =
            pwrite(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
        if (length < 0 && errno == EINTR) {
            continue;
        }
        if (length <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(length);
    }
    return true;
}

std::optional<std::pair<RunClock, std::uint64_t>> RunRecord::livingProcess(const RunEntry& entry) {
    // A run of the Linux build lives while any of its processes does.
    if (entry.mark) {
        const std::optional<pid_t> holder = RunProcesses::liveHolder(*entry.mark);
        return holder ? std::optional(std::pair{RunClock::Unix, std::uint64_t(*holder)})
                      : std::nullopt;
    }
    // The Windows build under Wine writes the Unix process beside the Windows one; a Windows
    // process alone names nothing here.
    if (entry.unixProcess &&
        startTimeOf(RunClock::Unix, entry.unixProcess->pid) == entry.unixProcess->start) {
        return std::pair{RunClock::Unix, entry.unixProcess->pid};
    }
    return std::nullopt;
}

std::optional<std::uint64_t> RunRecord::startTimeOf(RunClock clock, std::uint64_t pid) {
    // A Windows process id names nothing here; only the Windows build away from Wine writes one.
    if (clock != RunClock::Unix || pid == 0 || pid > 0x7fffffffU) {
        return std::nullopt;
    }
    const std::optional<std::string> stat = readSmallFile("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) {
        return std::nullopt;
    }
    return startTimeInStat(*stat);
}

}  // namespace norvu
