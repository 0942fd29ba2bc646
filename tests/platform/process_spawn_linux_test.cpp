// A spawned process holds nothing of ours but what it is given: a long-lived child (sleep) is
// started from a test process that has a descriptor without close-on-exec, signals ignored and
// signals blocked, and is read back through /proc while it lives; and a spawn or an exec that
// fails says why.

#include "platform/process_spawn_linux.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/native_files.h"
#include "tests/support/wait_until.h"

namespace norvu::testing {
namespace {

using Apart = ProcessSpawn::Apart;

std::string linkOf(const std::string& path) {
    std::error_code error;
    return std::filesystem::read_symlink(path, error).string();
}

// The field after "NAME:" in /proc/PID/status.
std::string statusField(pid_t pid, const std::string& name) {
    std::istringstream lines(readFile("/proc/" + std::to_string(pid) + "/status").value_or(""));
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with(name + ":")) {
            return line.substr(line.find_first_not_of(" \t", name.size() + 1));
        }
    }
    return {};
}

// The process group and the session of `pid`, from /proc/PID/stat.
std::pair<pid_t, pid_t> groupAndSession(pid_t pid) {
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat").value_or("");
    std::istringstream rest(stat.substr(stat.rfind(')') + 2));
    std::string state;
    pid_t parent = 0;
    pid_t group = 0;
    pid_t session = 0;
    rest >> state >> parent >> group >> session;
    return {group, session};
}

// The test process as a careless caller leaves it: a descriptor that an exec keeps, signals
// ignored and signals blocked; put back as they were afterwards.
class CarelessCaller : public ::testing::Test {
protected:
    void SetUp() override {
        leaked_ = open(join(dir_.path(), "ours").c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(leaked_, 3);
        for (const int signal : {SIGINT, SIGTERM, SIGPIPE, SIGUSR1}) {
            ignored_.push_back({signal, std::signal(signal, SIG_IGN)});
        }
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGUSR2);
        sigaddset(&blocked, SIGHUP);
        pthread_sigmask(SIG_BLOCK, &blocked, &mask_);
    }
    void TearDown() override {
        if (child_ > 0) {
            kill(child_, SIGKILL);
            waitpid(child_, nullptr, 0);
        }
        pthread_sigmask(SIG_SETMASK, &mask_, nullptr);
        for (const auto& [signal, handler] : ignored_) {
            std::signal(signal, handler);
        }
        ::close(leaked_);
    }

    TempDir dir_;
    int leaked_ = -1;
    pid_t child_ = -1;
    std::vector<std::pair<int, void (*)(int)>> ignored_;
    sigset_t mask_{};
};

constexpr int ourPipe = 99;

struct Setting {
    const char* name;
    int output;
    int errors;
    Apart apart;
    bool inTemporaryDirectory;
};

class SpawnedChild : public CarelessCaller, public ::testing::WithParamInterface<Setting> {};

TEST_P(SpawnedChild, HoldsOnlyWhatItIsGiven) {
    const Setting& setting = GetParam();
    int ends[2] = {-1, -1};
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    const auto descriptor = [&](int stream) {
        const int given = stream == STDOUT_FILENO ? setting.output : setting.errors;
        return given == ourPipe ? ends[1] : given;
    };
    const ProcessSpawn spawn{.program = "/bin/sleep",
                             .arguments = {"sleep", "60"},
                             .environment = {"ONLY=this", "AND=that"},
                             .output = descriptor(STDOUT_FILENO),
                             .errors = descriptor(STDERR_FILENO),
                             .apart = setting.apart,
                             .directory = setting.inTemporaryDirectory ? dir_.path() : "/"};
    ASSERT_EQ(spawn.start(child_), 0);
    // The spawn returns once the exec has begun; the new program's environment is in place once
    // it sleeps.
    ASSERT_TRUE(waitUntil([&] { return statusField(child_, "State").starts_with('S'); }));
    const std::string proc = "/proc/" + std::to_string(child_);

    std::set<std::string> descriptors;
    for (const auto& entry : std::filesystem::directory_iterator(proc + "/fd")) {
        descriptors.insert(entry.path().filename().string());
    }
    EXPECT_EQ(descriptors, (std::set<std::string>{"0", "1", "2"}));
    EXPECT_EQ(linkOf(proc + "/fd/0"), "/dev/null");
    for (const int stream : {STDOUT_FILENO, STDERR_FILENO}) {
        const int from = descriptor(stream);
        const std::string expected = from == ProcessSpawn::nullDevice
                                         ? "/dev/null"
                                         : linkOf("/proc/self/fd/" + std::to_string(from));
        EXPECT_EQ(linkOf(proc + "/fd/" + std::to_string(stream)), expected) << stream;
    }
    // Signals 1 to 31; the C library's own real-time signals above them are its business.
    for (const char* set : {"SigIgn", "SigBlk"}) {
        EXPECT_EQ(std::stoull(statusField(child_, set), nullptr, 16) & 0x7fffffffU, 0U) << set;
    }
    const auto [group, session] = groupAndSession(child_);
    switch (setting.apart) {
        case Apart::Session:
            EXPECT_EQ(session, child_);
            EXPECT_EQ(group, child_);
            break;
        case Apart::Group:
            EXPECT_EQ(session, getsid(0));
            EXPECT_EQ(group, child_);
            break;
        case Apart::No:
            EXPECT_EQ(group, getpgrp());
            break;
    }
    EXPECT_EQ(linkOf(proc + "/cwd"), setting.inTemporaryDirectory ? dir_.path() : "/");
    const std::string environment = readFile(proc + "/environ").value_or("");
    EXPECT_EQ(environment, std::string("ONLY=this\0AND=that\0", 19));
    ::close(ends[0]);
    ::close(ends[1]);
}

const Setting settings[] = {
    {"NullDeviceInASessionOfItsOwn", ProcessSpawn::nullDevice, ProcessSpawn::nullDevice,
     Apart::Session, false},
    {"OurStreamsInAGroupOfItsOwn", STDOUT_FILENO, STDERR_FILENO, Apart::Group, true},
    {"OutputToAPipeInOurGroup", ourPipe, ProcessSpawn::nullDevice, Apart::No, true},
    {"BothToOneDescriptor", ourPipe, ourPipe, Apart::Session, false},
};

INSTANTIATE_TEST_SUITE_P(Settings, SpawnedChild, ::testing::ValuesIn(settings),
                         [](const auto& row) { return std::string(row.param.name); });

// What could not be started says why, whether the spawn or the exec in the child failed, and
// leaves no child behind.
TEST_F(CarelessCaller, AFailedStartGivesItsErrno) {
    const std::string plain = join(dir_.path(), "plain");
    ASSERT_TRUE(makeFile(plain, "#!/bin/sh\nexit 0\n"));
    struct Row {
        std::string program;
        std::string directory;
        int error;
    };
    for (const Row& row : {Row{join(dir_.path(), "missing"), "/", ENOENT}, Row{plain, "/", EACCES},
                           Row{"/bin/true", join(dir_.path(), "gone"), ENOENT}}) {
        const ProcessSpawn spawn{.program = row.program,
                                 .arguments = {"x"},
                                 .environment = {},
                                 .directory = row.directory};
        pid_t pid = -1;
        EXPECT_EQ(spawn.start(pid), row.error) << row.program << " in " << row.directory;
        const ProcessSpawn::Ended ended = spawn.run(std::nullopt);
        EXPECT_EQ(ended.error, row.error) << row.program;
        EXPECT_EQ(ended.exitStatus, std::nullopt) << row.program;
    }
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "a child was left";
}

// A run gives the exit status of a program that exited by itself, and nothing for one that a
// signal ended or that outlived its limit, which is killed (whenever that comes, so it writes
// nothing); and what it wrote to the streams it captures, in the order written.
TEST_F(CarelessCaller, ARunGivesTheExitStatusOfAnEndByItselfAndWhatItWrote) {
    struct Row {
        std::string line;
        std::optional<std::chrono::milliseconds> limit;
        std::optional<int> exitStatus;
        std::string captured;
    };
    const std::vector<Row> rows = {
        {"echo out; echo error >&2; echo out again; exit 3", std::nullopt, 3,
         "out\nerror\nout again\n"},
        {"echo out; exit 0", std::chrono::seconds(60), 0, "out\n"},
        {"echo out; kill -9 $$", std::chrono::seconds(60), std::nullopt, "out\n"},
        {"exec sleep 60", std::chrono::milliseconds(50), std::nullopt, ""},
    };
    for (const Row& row : rows) {
        const ProcessSpawn::Ended ended = ProcessSpawn{.program = "/bin/sh",
                                                       .arguments = {"sh", "-c", row.line},
                                                       .environment = {},
                                                       .output = ProcessSpawn::captured,
                                                       .errors = ProcessSpawn::captured}
                                              .run(row.limit);
        EXPECT_EQ(ended.error, 0) << row.line;
        EXPECT_EQ(ended.exitStatus, row.exitStatus) << row.line;
        EXPECT_EQ(ended.captured, row.captured) << row.line;
    }
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "a child was left";
}

}  // namespace
}  // namespace norvu::testing
