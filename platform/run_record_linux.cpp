#include "run_record_linux.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string_view>

namespace norvu {

namespace {

// `directory` as a directory of this user's that no one else can write into, made when missing.
bool privateDirectory(const std::string& directory) {
    if (mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
        return false;
    }
    struct stat status {};
    return lstat(directory.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
           status.st_uid == getuid() && (status.st_mode & 0022) == 0;
}

std::optional<std::string> readSmallFile(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::array<char, 1024> buffer{};
    std::string text;
    ssize_t length = 0;
    while ((length = ::read(fd, buffer.data(), buffer.size())) > 0 && text.size() < 4096) {
        text.append(buffer.data(), static_cast<std::size_t>(length));
    }
    ::close(fd);
    if (length < 0) {
        return std::nullopt;
    }
    return text;
}

bool parse(std::string_view text, unsigned long long& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

RunRecord::RunRecord(const std::string& recordDirectory, const std::string& workingDirectory) {
    struct stat work {};
    if (recordDirectory.empty() || stat(workingDirectory.c_str(), &work) != 0 ||
        !privateDirectory(recordDirectory)) {
        return;
    }
    path_ =
        recordDirectory + "/run-" + std::to_string(work.st_dev) + "-" + std::to_string(work.st_ino);
}

bool RunRecord::store(pid_t pid) const {
    const std::optional<unsigned long long> start = startTime(pid);
    if (path_.empty() || !start) {
        return false;
    }
    // Written beside and renamed into place, so a reader never sees half a record.
    const std::string temporary = path_ + "." + std::to_string(getpid()) + ".tmp";
    const int fd =
        open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    const std::string text =
        RunEntry{static_cast<std::uint64_t>(pid), static_cast<std::uint64_t>(*start)}.text();
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || rename(temporary.c_str(), path_.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

std::optional<RunEntry> RunRecord::read() const {
    if (path_.empty()) {
        return std::nullopt;
    }
    const std::optional<std::string> text = readSmallFile(path_);
    if (!text) {
        return std::nullopt;
    }
    const std::optional<RunEntry> entry = RunEntry::parse(*text);
    if (!entry || entry->pid > static_cast<std::uint64_t>(std::numeric_limits<pid_t>::max())) {
        return std::nullopt;
    }
    return entry;
}

bool RunRecord::running() const {
    const std::optional<RunEntry> entry = read();
    if (!entry) {
        return false;
    }
    const std::optional<unsigned long long> start = startTime(static_cast<pid_t>(entry->pid));
    return start && *start == entry->start;
}

void RunRecord::clear(pid_t pid) const {
    const std::optional<RunEntry> entry = read();
    if (entry && entry->pid == static_cast<std::uint64_t>(pid)) {
        unlink(path_.c_str());
    }
}

std::string RunRecord::defaultDirectory() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') {
        return std::string(runtime) + "/norvu-panel";
    }
    const char* temporary = std::getenv("TMPDIR");
    const std::string base = temporary != nullptr && temporary[0] == '/' ? temporary : "/tmp";
    return base + "/norvu-panel-" + std::to_string(getuid());
}

std::optional<unsigned long long> RunRecord::startTime(pid_t pid) {
    const std::optional<std::string> stat = readSmallFile("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) {
        return std::nullopt;
    }
    // "pid (name) state ppid ...": the name may hold spaces and parentheses, so the fields are
    // counted from the last ")". The start time is field 22, the state field 3.
    const std::size_t close = stat->rfind(')');
    if (close == std::string::npos) {
        return std::nullopt;
    }
    std::string_view rest = std::string_view(*stat).substr(close + 1);
    std::string_view field;
    for (int index = 3; index <= 22; ++index) {
        while (!rest.empty() && rest.front() == ' ') {
            rest.remove_prefix(1);
        }
        const std::size_t end = rest.find(' ');
        field = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
        if (index == 3 && (field == "Z" || field == "X")) {
            return std::nullopt;
        }
    }
    unsigned long long start = 0;
    if (!parse(field, start)) {
        return std::nullopt;
    }
    return start;
}

}  // namespace norvu
