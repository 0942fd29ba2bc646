#include "platform/run_processes_linux.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <mutex>
#include <string_view>
#include <utility>

#include "platform/run_record.h"
#include "platform/wine_paths_linux.h"

namespace norvu {

namespace {

// Through syscall(): glibc 2.36 declares pidfd_open without C linkage for C++.
int pidfdOf(pid_t pid) {
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

std::string smallFile(const std::string& path) {
    std::string text;
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        char buffer[512];
        const ssize_t length = ::read(fd, buffer, sizeof buffer);
        text.assign(buffer, static_cast<std::size_t>(std::max<ssize_t>(length, 0)));
        ::close(fd);
    }
    return text;
}

// The wineserver of `prefix`: the process holding the lock in the server's folder, which is named
// after the prefix's device and inode, in /tmp/.wine-UID or, in Debian's Wine, in a folder of the
// temporary directory that the prefix's "wineserver" file names.
std::optional<ProcessStamp> serverOf(const std::string& prefix) {
    struct stat status {};
    if (prefix.empty() || stat(prefix.c_str(), &status) != 0) {
        return std::nullopt;
    }
    char name[64];
    std::snprintf(name, sizeof name, "/server-%llx-%llx/lock",
                  static_cast<unsigned long long>(status.st_dev),
                  static_cast<unsigned long long>(status.st_ino));
    std::vector<std::string> folders = {"/tmp/.wine-" + std::to_string(getuid())};
    std::string own = smallFile(prefix + "/wineserver");
    own.erase(own.find_last_not_of(" \n") + 1);
    for (const char* temporary :
         std::initializer_list<const char*>{std::getenv("TMPDIR"), "/tmp"}) {
        if (!own.empty() && own.find('/') == std::string::npos && temporary != nullptr &&
            *temporary == '/') {
            folders.push_back(std::string(temporary) + "/" + own);
        }
    }
    for (const std::string& folder : folders) {
        const int fd = open((folder + name).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        const bool asked = fcntl(fd, F_GETLK, &lock) == 0;
        ::close(fd);
        if (!asked || lock.l_type == F_UNLCK || lock.l_pid <= 0) {
            continue;
        }
        const auto pid = static_cast<std::uint64_t>(lock.l_pid);
        if (const std::optional<std::uint64_t> start =
                RunRecord::startTimeOf(RunClock::Unix, pid)) {
            return ProcessStamp{pid, *start};
        }
    }
    return std::nullopt;
}

// True when the descriptor that /proc gives `fdinfo` for is open for writing only.
bool writesTo(const std::string& fdinfo) {
    const std::string text = smallFile(fdinfo);
    const std::size_t at = text.find("flags:");
    if (at == std::string::npos) {
        return false;
    }
    std::size_t digits = text.find_first_not_of(" \t", at + 6);
    unsigned flags = 0;
    const char* begin = text.data() + std::min(digits, text.size());
    if (std::from_chars(begin, text.data() + text.size(), flags, 8).ec != std::errc()) {
        return false;
    }
    return (flags & O_ACCMODE) == O_WRONLY;
}

// True when `pid` is a cmd, as Wine names it in the command line it writes over the Unix one.
bool runsCmd(pid_t pid) {
    const std::string arguments = smallFile("/proc/" + std::to_string(pid) + "/cmdline");
    const std::string program =
        arguments.substr(0, arguments.find_first_of(std::string_view(" \0", 2)));
    return program == "cmd" || program.ends_with("\\cmd.exe");
}

// The runs this process started and watches, for starterOf().
struct Watched {
    std::mutex lock;
    std::vector<std::pair<int, pid_t>> runs;
};

Watched& watched() {
    static Watched runs;
    return runs;
}

}  // namespace

RunProcesses::RunProcesses(const std::string& winePrefix) {
    int ends[2] = {-1, -1};
    if (pipe2(ends, O_CLOEXEC) != 0) {
        return;
    }
    readEnd_ = ends[0];
    // Above the descriptor it is inherited as, so that the spawn's copy of it is inherited.
    writeEnd_ = fcntl(ends[1], F_DUPFD_CLOEXEC, inheritedAs + 1);
    ::close(ends[1]);
    struct stat status {};
    const int epoll = epoll_create1(EPOLL_CLOEXEC);
    if (writeEnd_ < 0 || fcntl(readEnd_, F_SETFL, O_NONBLOCK) != 0 ||
        fstat(readEnd_, &status) != 0 || epoll < 0) {
        if (epoll >= 0) {
            ::close(epoll);
        }
        return;
    }
    mark_.pipe = status.st_ino;
    const std::string prefix = winePrefix.empty() ? WinePaths::prefixFromEnvironment() : winePrefix;
    if (const std::optional<ProcessStamp> server = serverOf(prefix)) {
        server_ = pidfdOf(static_cast<pid_t>(server->pid));
        if (server_ >= 0) {
            mark_.server = server;
        }
    }
    waitable_ = epoll;
    if (!watch(readEnd_) || !watch(server_)) {
        ::close(epoll);
        waitable_ = -1;
    }
}

bool RunProcesses::watch(int fd) const {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = fd;
    return fd < 0 || epoll_ctl(waitable_, EPOLL_CTL_ADD, fd, &event) == 0;
}

RunProcesses::~RunProcesses() {
    {
        const std::scoped_lock guard(watched().lock);
        std::erase_if(watched().runs, [this](const auto& run) { return run.first == waitable_; });
    }
    for (const int fd : {readEnd_, writeEnd_, waitable_, server_, starter_, codeWritten_}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

void RunProcesses::started(pid_t starter, const std::string& codeFile, bool ownConsole) {
    ::close(writeEnd_);
    writeEnd_ = -1;
    starter_ = pidfdOf(starter);
    // Once, for a console window closed, which ends it: killed, it ends before the run does.
    epoll_event event{};
    event.events = EPOLLIN | EPOLLONESHOT;
    if (ownConsole && starter_ >= 0) {
        epoll_ctl(waitable_, EPOLL_CTL_ADD, starter_, &event);
    }
    codeWritten_ = codeFile.empty() ? -1 : inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (codeWritten_ >= 0 &&
        (inotify_add_watch(codeWritten_, codeFile.c_str(), IN_CLOSE_WRITE) < 0 ||
         !watch(codeWritten_))) {
        ::close(codeWritten_);
        codeWritten_ = -1;
    }
    const std::scoped_lock guard(watched().lock);
    watched().runs.emplace_back(waitable_, starter);
}

bool RunProcesses::over(bool scriptEnded, bool& serverGone) {
    // Nothing of the run writes to the pipe; what one wrote is dropped, as are the events of the
    // code file, so that the waitable turns readable again only at what comes next.
    char bytes[256];
    while (codeWritten_ >= 0 && ::read(codeWritten_, bytes, sizeof bytes) > 0) {
    }
    ssize_t length = 0;
    while ((length = ::read(readEnd_, bytes, sizeof bytes)) > 0) {
    }
    pollfd server{server_, POLLIN, 0};
    pollfd starter{starter_, POLLIN, 0};
    if (length != 0 && !scriptEnded) {
        serverGone = server_ >= 0 && poll(&server, 1, 0) > 0;
        const std::vector<pid_t> left = holders(mark_.pipe);
        // No cmd left of a run whose process started has ended, as when its console window was
        // closed: nothing runs the script any more. Windows ends the programs of a closed console
        // with it, while under Wine one may be left hung on it.
        const bool noInterpreter =
            poll(&starter, 1, 0) > 0 && std::none_of(left.begin(), left.end(), runsCmd);
        if (!serverGone && !noInterpreter) {
            return false;
        }
        for (const pid_t pid : left) {
            kill(pid, SIGKILL);
        }
    }
    // The process started lets go of the mark as it exits, ends with the line's cmd that wrote
    // the code, or was just killed: it is gone at once.
    while (starter_ >= 0 && poll(&starter, 1, -1) < 0) {
    }
    return true;
}

std::optional<pid_t> RunProcesses::liveHolder(const RunMark& mark) {
    if (mark.server &&
        RunRecord::startTimeOf(RunClock::Unix, mark.server->pid) != mark.server->start) {
        return std::nullopt;
    }
    const std::vector<pid_t> found = holders(mark.pipe);
    if (found.empty()) {
        return std::nullopt;
    }
    return found.front();
}

pid_t RunProcesses::starterOf(int waitable) {
    const std::scoped_lock guard(watched().lock);
    for (const auto& [fd, pid] : watched().runs) {
        if (fd == waitable) {
            return pid;
        }
    }
    return 0;
}

std::vector<pid_t> RunProcesses::holders(std::uint64_t pipe) {
    std::vector<pid_t> found;
    const std::string target = "pipe:[" + std::to_string(pipe) + "]";
    DIR* processes = opendir("/proc");
    if (processes == nullptr) {
        return found;
    }
    while (const dirent* process = readdir(processes)) {
        const std::string_view name = process->d_name;
        pid_t pid = 0;
        struct stat status {};
        const std::string folder = "/proc/" + std::string(name);
        if (std::from_chars(name.data(), name.data() + name.size(), pid).ec != std::errc() ||
            stat(folder.c_str(), &status) != 0 || status.st_uid != getuid()) {
            continue;
        }
        DIR* descriptors = opendir((folder + "/fd").c_str());
        while (const dirent* descriptor = descriptors != nullptr ? readdir(descriptors) : nullptr) {
            char link[64];
            const ssize_t length =
                readlinkat(dirfd(descriptors), descriptor->d_name, link, sizeof link);
            if (length > 0 && std::string_view(link, static_cast<std::size_t>(length)) == target &&
                writesTo(folder + "/fdinfo/" + descriptor->d_name)) {
                found.push_back(pid);
                break;
            }
        }
        if (descriptors != nullptr) {
            closedir(descriptors);
        }
    }
    closedir(processes);
    return found;
}

}  // namespace norvu
