#include "platform/launcher_linux.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>
#include <variant>
#include <vector>

#include "platform/interpreter_command.h"
#include "platform/process_spawn_linux.h"
#include "platform/wine_paths_linux.h"
#include "platform/wine_programs_linux.h"

namespace norvu {

namespace {

constexpr std::string_view consoleProgram = "wineconsole";
// wineconsole is a loader script that starts its program through wine.
constexpr std::string_view wineProgram = "wine";
// The system's cmd of every Wine prefix, for the cmd that runs the script and the console's keeper.
constexpr std::string_view systemInterpreter = "C:\\windows\\system32\\cmd.exe";
// The record's folder in a prefix that Wine has not made yet, below the prefix.
constexpr std::string_view freshRecordFolder = "drive_c/ProgramData/norvu-panel";

// Wine keeps the current directory in its DOS form ("Z:\..." with a "\" after it) within
// MAX_PATH, and cannot name a component that ends in a space or a dot or holds a "\": it then
// starts in C:\windows, where the script is not.
constexpr std::size_t longestWineDirectory = 256;

// The wait status of `pid` once it has ended (and is reaped now); `ended` is also true for a pid
// that is no child of ours, which has no status.
std::optional<int> endedStatus(pid_t pid, bool& ended) {
    int status = 0;
    pid_t result = 0;
    do {
        result = waitpid(pid, &status, WNOHANG);
    } while (result < 0 && errno == EINTR);
    ended = result != 0;
    if (result != pid) {
        return std::nullopt;
    }
    return status;
}

// True when the file open at `fd` is a regular file of exactly `bytes`.
bool holdsExactly(int fd, std::string_view bytes) {
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
        static_cast<std::uintmax_t>(status.st_size) != bytes.size()) {
        return false;
    }
    // One byte more than expected is asked for, so that a file grown meanwhile shows.
    std::string content(bytes.size() + 1, '\0');
    std::size_t got = 0;
    while (got < content.size()) {
        const ssize_t length = ::read(fd, content.data() + got, content.size() - got);
        if (length < 0 && errno == EINTR) {
            continue;
        }
        if (length <= 0) {
            break;
        }
        got += static_cast<std::size_t>(length);
    }
    return got == bytes.size() && std::string_view(content.data(), got) == bytes;
}

// True when `pid` has ended (and is reaped now), or is no child of ours.
bool reaped(pid_t pid) {
    bool ended = false;
    static_cast<void>(endedStatus(pid, ended));
    return ended;
}

std::optional<std::string> unusableComponent(const std::string& directory) {
    std::size_t start = 0;
    while (start < directory.size()) {
        std::size_t end = directory.find('/', start);
        if (end == std::string::npos) {
            end = directory.size();
        }
        const std::string_view part = std::string_view(directory).substr(start, end - start);
        if (!part.empty() && (part.back() == ' ' || part.back() == '.' ||
                              part.find('\\') != std::string_view::npos)) {
            if (part != "." && part != "..") {
                return std::string(part);
            }
        }
        start = end + 1;
    }
    return std::nullopt;
}

// An empty file of our own, private, for a run's full exit code: a Unix exit status carries its
// low 8 bits alone. In the temporary directory, where cmd names it unquoted; empty when there is
// no such place.
std::string makeCodeFile() {
    std::vector<std::string> directories;
    if (const char* temporary = std::getenv("TMPDIR"); temporary != nullptr && *temporary == '/') {
        directories.emplace_back(temporary);
    }
    directories.emplace_back("/tmp");
    for (std::string& directory : directories) {
        if (!directory.ends_with('/')) {
            directory += '/';
        }
        std::string path = directory + "norvu-exit-XXXXXX";
        if (!plainInCommandLine(path)) {
            continue;
        }
        const int fd = mkostemp(path.data(), O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
    }
    return {};
}

// A Unix path as Wine's programs name it whatever its drives: \\?\unix\...
std::string wineNameOf(const std::string& path) {
    std::string name = "\\\\?\\unix" + path;
    std::replace(name.begin(), name.end(), '/', '\\');
    return name;
}

// What the run left in `codeFile`; nothing when it cannot be read.
std::optional<std::string> codeFileText(const std::string& codeFile) {
    const int fd = open(codeFile.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    char text[32] = {};
    const ssize_t length = ::read(fd, text, sizeof text);
    ::close(fd);
    if (length < 0) {
        return std::nullopt;
    }
    return std::string(text, static_cast<std::size_t>(length));
}

// How the run ended, as its Unix wait status tells: `program`, the process started, exited or
// ended by a signal, given as 128 and the signal's number, as a shell reports it.
RunEnd runEndOf(std::optional<int> waitStatus, std::string_view program) {
    if (waitStatus && WIFEXITED(*waitStatus)) {
        return RunEnd::exited(WEXITSTATUS(*waitStatus));
    }
    if (!waitStatus || !WIFSIGNALED(*waitStatus)) {
        return {};
    }
    const int signal = WTERMSIG(*waitStatus);
    const char* name = sigabbrev_np(signal);
    return {RunEnd::Kind::Killed, 128 + signal, signal, name != nullptr ? name : "",
            std::string(program)};
}

}  // namespace

LinuxLauncher::LinuxLauncher(std::string workingDirectory, std::string winePrefix,
                             std::string_view searchPath, const std::string& recordDirectory,
                             ScriptConsole console)
    : workingDirectory_(workingDirectory.empty() ? std::string(".") : std::move(workingDirectory)),
      winePrefix_(std::move(winePrefix)),
      console_(console),
      // The working directory is skipped too: a program there is where the script runs.
      programs_(winePrefix_, searchPath, workingDirectory_),
      record_(recordDirectory.empty() ? machineRecordDirectory(winePrefix_) : recordDirectory) {}

void LinuxLauncher::makeServerPersistent() const {
    // The services Wine starts with a server must be running before the run, or they would be
    // born holding its mark, and in the caller's console the caller's streams too.
    programs_.startPersistentPrograms(true);
}

LinuxLauncher::~LinuxLauncher() {
    // A run going on writes its code file still, and with no reader left removes it.
    ownRunGoing();
    if (codeReader_ >= 0) {
        ::close(codeReader_);
    }
}

std::optional<std::string> LinuxLauncher::unusableSetup() const {
    if (!programs_.find(wineProgram)) {
        return "Wine is not completely installed: wineconsole was found on PATH, but not wine.";
    }
    struct stat status {};
    if (stat(workingDirectory_.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        return "The working directory " + workingDirectory_ + " is not there any more.";
    }
    if (workingDirectory_.size() > longestWineDirectory) {
        return "Wine cannot use the working directory: its path is longer than " +
               std::to_string(longestWineDirectory) + " characters.";
    }
    if (const std::optional<std::string> part = unusableComponent(workingDirectory_)) {
        return "Wine cannot use the working directory: the name \"" + *part +
               "\" ends in a space or a dot or holds a backslash.";
    }
    if (std::optional<std::string> reason = WinePaths::unnamedInLocale(workingDirectory_)) {
        return reason;
    }
    if (!winePrefix_.empty()) {
        if (winePrefix_.front() != '/') {
            return "WINEPREFIX is not an absolute path (" + winePrefix_ + ").";
        }
        // A prefix that is not there yet is made by Wine on first use.
        if (stat(winePrefix_.c_str(), &status) == 0) {
            if (!S_ISDIR(status.st_mode)) {
                return "The Wine prefix " + winePrefix_ + " is not a directory.";
            }
            if (status.st_uid != getuid()) {
                return "The Wine prefix " + winePrefix_ + " belongs to another user.";
            }
        } else if (errno != ENOENT) {
            return "The Wine prefix " + winePrefix_ + " cannot be used (" +
                   std::string(strerror(errno)) + ").";
        }
    }
    return std::nullopt;
}

bool LinuxLauncher::reserve() {
    makeFreshRecordFolder();
    return claim_.reserve(record_);
}

void LinuxLauncher::release() {
    claim_.release();
}

LaunchResult LinuxLauncher::launch(std::string_view scriptName, std::string_view script) {
    const ClaimHolder::Release release{claim_};
    // wineconsole opens the console window; in the caller's console, wine starts cmd itself.
    const std::string_view starter =
        console_ == ScriptConsole::OwnWindow ? consoleProgram : wineProgram;
    const std::optional<std::string> console = programs_.find(starter);
    if (!console) {
        return LaunchResult::failed("No Windows command interpreter is installed (" +
                                    std::string(starter) + " was not found on PATH).");
    }
    if (std::optional<std::string> reason = unusableSetup()) {
        return LaunchResult::failed(std::move(*reason));
    }
    const std::vector<std::string> environment = programs_.environment();
    makeServerPersistent();
    makeFreshRecordFolder();
    // Claimed before the bytes are checked, unless reserve() has claimed it already, and held
    // until the run is stored: no other actor starts a run in between.
    std::variant<RunRecord::Claim, LaunchResult> taken = claim_.take(record_);
    if (LaunchResult* refused = std::get_if<LaunchResult>(&taken)) {
        return std::move(*refused);
    }
    RunRecord::Claim& claim = std::get<RunRecord::Claim>(taken);
    // The very bytes that were written, in a file and not behind a link. Nothing can hold a file
    // here against another program: Wine's cmd opens it by name an instant later, and the run
    // record keeps the other actors from replacing it; that short gap stays.
    const std::string scriptPath = workingDirectory_ + "/" + std::string(scriptName);
    const int scriptFd = open(scriptPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    const bool same = scriptFd >= 0 && holdsExactly(scriptFd, script);
    if (scriptFd >= 0) {
        ::close(scriptFd);
    }
    if (!same) {
        return {LaunchResult::State::ScriptReplaced, {}};
    }

    const std::string codeFile = makeCodeFile();
    // The code file is read, and removed, by this launcher when the run has ended; where it has
    // gone by then, as a norvuctl that stopped waiting or a panel closed meanwhile, the run's cmd
    // removes it. A descriptor of this process's own on it is what tells cmd that it is there.
    const int reader = codeFile.empty() ? -1 : open(codeFile.c_str(), O_RDONLY | O_CLOEXEC);
    const std::string readerName =
        reader < 0
            ? std::string()
            : wineNameOf("/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(reader));
    std::vector<std::string> arguments = {std::string(starter), "cmd"};
    for (std::string& argument :
         interpreterArguments(scriptName, console_, systemInterpreter,
                              codeFile.empty() ? std::string() : wineNameOf(codeFile),
                              plainInCommandLine(readerName) ? readerName : std::string())) {
        arguments.push_back(std::move(argument));
    }
    // In the caller's console the run keeps the caller's output and error, and stays in the
    // caller's session, so that the caller can end the whole run when it is told to stop.
    const bool ownConsole = console_ == ScriptConsole::OwnWindow;
    auto processes = std::make_unique<RunProcesses>(winePrefix_);
    const ProcessSpawn spawn{
        .program = *console,
        .arguments = std::move(arguments),
        .environment = environment,
        .output = ownConsole ? ProcessSpawn::nullDevice : STDOUT_FILENO,
        .errors = ownConsole ? ProcessSpawn::nullDevice : STDERR_FILENO,
        .apart = ownConsole ? ProcessSpawn::Apart::Session : ProcessSpawn::Apart::Group,
        .passed = processes->childEnd(),
        .directory = workingDirectory_};
    pid_t pid = -1;
    if (const int error = processes->usable() ? spawn.start(pid) : errno; error != 0) {
        if (!codeFile.empty()) {
            unlink(codeFile.c_str());
        }
        if (reader >= 0) {
            ::close(reader);
        }
        return LaunchResult::failed(std::string(starter) + " could not be started (" +
                                    std::string(strerror(error)) + ").");
    }
    reapEarlierRuns();
    if (ownRunGoing()) {
        earlierRuns_.push_back(lastRun_);
    }
    if (!codeFile_.empty()) {
        unlink(codeFile_.c_str());
    }
    if (codeReader_ >= 0) {
        ::close(codeReader_);
    }
    codeFile_ = codeFile;
    codeReader_ = reader;
    lastRun_ = pid;
    // wine becomes the cmd it starts; wineconsole starts cmd as a process of its own.
    lastProgram_ = console_ == ScriptConsole::OwnWindow ? consoleProgram : "cmd.exe";
    end_.reset();
    processes->started(pid, codeFile, ownConsole);
    processes_ = std::move(processes);
    // A run that has ended already needs no record.
    lastEntry_.reset();
    if (const std::optional<std::uint64_t> start =
            RunRecord::startTimeOf(RunClock::Unix, static_cast<std::uint64_t>(pid))) {
        lastEntry_ = RunEntry::of(RunClock::Unix, static_cast<std::uint64_t>(pid), *start);
        lastEntry_->mark = processes_->mark();
        if (!claim.store(*lastEntry_)) {
            kill(pid, SIGTERM);
            return LaunchResult::failed("The run could not be recorded in " +
                                        record_.directory().string() +
                                        ", so it was ended at once.");
        }
    }
    return {LaunchResult::State::Started, {}};
}

bool LinuxLauncher::ownRunGoing() {
    if (lastRun_ <= 0) {
        return false;
    }
    bool serverGone = false;
    bool ended = false;
    const auto codeText = [this] {
        return codeFile_.empty() ? std::nullopt : codeFileText(codeFile_);
    };
    if (processes_ && !processes_->over(!codeText().value_or("").empty(), serverGone)) {
        return true;
    }
    const std::optional<int> status = endedStatus(lastRun_, ended);
    if (!ended) {
        return true;
    }
    if (lastEntry_) {
        record_.clear(*lastEntry_);
        lastEntry_.reset();
    }
    lastRun_ = -1;
    end_ = serverGone ? RunEnd::of(RunEnd::Kind::ServerGone, std::nullopt)
                      : withCodeFile(runEndOf(status, lastProgram_), codeText());
    if (!codeFile_.empty()) {
        unlink(codeFile_.c_str());
        codeFile_.clear();
    }
    if (codeReader_ >= 0) {
        ::close(codeReader_);
        codeReader_ = -1;
    }
    return false;
}

bool LinuxLauncher::runInProgress() {
    reapEarlierRuns();
    // While this launcher holds the claim, no other actor's run can go on.
    if (claim_.granted()) {
        return ownRunGoing();
    }
    // Another actor's run, or one whose actor has gone, is known by its record alone.
    return ownRunGoing() || record_.running();
}

std::optional<RunEnd> LinuxLauncher::takeRunEnd() {
    ownRunGoing();
    return std::exchange(end_, std::nullopt);
}

std::optional<std::intptr_t> LinuxLauncher::runEndWaitable() const {
    if (!processes_) {
        return std::nullopt;
    }
    return processes_->waitable();
}

std::string LinuxLauncher::machineRecordDirectory(const std::string& winePrefix) {
    const std::string prefix = winePrefix.empty()
                                   ? WinePaths::prefixFromEnvironment()
                                   : WinePaths::prefixFrom(winePrefix.c_str(), nullptr);
    if (prefix.empty()) {
        return {};
    }
    // Where the Windows build under Wine keeps it: %ProgramData% of the prefix's drive C:.
    const std::string driveC = WinePaths::driveCOf(prefix);
    if (std::optional<std::string> folder =
            WinePaths(driveC, ".").resolveForCreate("C:\\ProgramData\\norvu-panel")) {
        return std::move(*folder);
    }
    // A prefix Wine has not made yet: its drive C: will be drive_c, made around what is there.
    struct stat status {};
    if (lstat(driveC.c_str(), &status) != 0 && errno == ENOENT &&
        lstat((prefix + "/dosdevices").c_str(), &status) != 0 && errno == ENOENT) {
        return prefix + "/" + std::string(freshRecordFolder);
    }
    return {};
}

void LinuxLauncher::makeFreshRecordFolder() const {
    const std::string& folder = record_.directory().native();
    const std::string suffix = "/" + std::string(freshRecordFolder);
    if (!folder.ends_with(suffix)) {
        return;
    }
    // Wine makes the rest of the prefix around these on its first start; where drive C: is
    // there already, they are too.
    const std::string prefix = folder.substr(0, folder.size() - suffix.size());
    mkdir((prefix + "/drive_c").c_str(), 0755);
    mkdir((prefix + "/drive_c/ProgramData").c_str(), 0755);
}

void LinuxLauncher::reapEarlierRuns() {
    std::erase_if(earlierRuns_, reaped);
}

}  // namespace norvu
