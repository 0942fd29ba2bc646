// The run record over real files and real processes: what it takes for a run, and what not.

#include "run_record_linux.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "native_files.h"

namespace norvu::testing {
namespace {

TEST(RunRecord, KnowsALiveProcessByItsStartTime) {
    TempDir dir;
    const RunRecord record(join(dir.path(), "records"), dir.path());
    ASSERT_FALSE(record.path().empty());
    EXPECT_FALSE(record.running()) << "no record yet";
    ASSERT_TRUE(record.store(getpid()));
    EXPECT_TRUE(record.running());
    // Another panel process reads the same record.
    EXPECT_TRUE(RunRecord(join(dir.path(), "records"), dir.path()).running());

    // The same pid with another start time is another process: a pid taken over since.
    const std::optional<unsigned long long> start = RunRecord::startTime(getpid());
    ASSERT_TRUE(start);
    ASSERT_TRUE(makeFile(record.path(),
                         std::to_string(getpid()) + " " + std::to_string(*start + 1) + "\n"));
    EXPECT_FALSE(record.running());
    for (const char* garbage : {"", "12", "x y\n", "-4 5\n", "1 2 3\n"}) {
        ASSERT_TRUE(makeFile(record.path(), garbage));
        EXPECT_FALSE(record.running()) << garbage;
    }
}

TEST(RunRecord, AnEndedProcessIsNoRunEvenBeforeItIsReaped) {
    TempDir dir;
    int release[2];
    ASSERT_EQ(pipe(release), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        char byte = 0;
        close(release[1]);
        static_cast<void>(read(release[0], &byte, 1));
        _exit(0);
    }
    close(release[0]);
    const RunRecord record(join(dir.path(), "records"), dir.path());
    ASSERT_TRUE(record.store(child));
    EXPECT_TRUE(record.running());
    close(release[1]);
    siginfo_t info{};
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
    EXPECT_FALSE(record.running()) << "a zombie has ended";
    waitpid(child, nullptr, 0);
    EXPECT_FALSE(record.running());
    record.clear(child);
    EXPECT_EQ(kind(record.path()), Kind::Missing);
}

TEST(RunRecord, KeepsNothingInADirectoryOthersCanWrite) {
    TempDir dir;
    const std::string shared = join(dir.path(), "shared");
    ASSERT_TRUE(makeDirectory(shared));
    ASSERT_EQ(chmod(shared.c_str(), 0777), 0);
    const RunRecord record(shared, dir.path());
    EXPECT_TRUE(record.path().empty());
    EXPECT_FALSE(record.store(getpid()));
    EXPECT_FALSE(record.running());
}

TEST(RunRecord, DefaultDirectoryLiesOutsideTheWorkingDirectory) {
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    const std::string previous = saved != nullptr ? saved : "";
    setenv("XDG_RUNTIME_DIR", "/run/user/4242", 1);
    EXPECT_EQ(RunRecord::defaultDirectory(), "/run/user/4242/norvu-panel");
    unsetenv("XDG_RUNTIME_DIR");
    const std::string fallback = RunRecord::defaultDirectory();
    EXPECT_EQ(fallback.substr(fallback.rfind('/')), "/norvu-panel-" + std::to_string(getuid()));
    if (saved != nullptr) {
        setenv("XDG_RUNTIME_DIR", previous.c_str(), 1);
    }
}

}  // namespace
}  // namespace norvu::testing
