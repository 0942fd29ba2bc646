// The run record over real files and real processes: what it takes for a run, what a claim
// excludes, and where the record may not be kept.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <functional>
#include <ios>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "platform/run_record.h"
#include "tests/support/native_files.h"
#include "tests/support/wait_until.h"

namespace norvu::testing {
namespace {

ProcessStamp selfStamp() {
    const auto pid = static_cast<std::uint64_t>(getpid());
    return {pid, RunRecord::startTimeOf(RunClock::Unix, pid).value_or(0)};
}

RunEntry self() {
    return RunEntry{selfStamp(), std::nullopt};
}

// The time since boot in /proc's clock ticks, by the kernel's boot-time clock.
std::uint64_t bootTicks() {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 100U +
           static_cast<std::uint64_t>(now.tv_nsec) / 10'000'000U;
}

TEST(RunRecord, AClaimSeesALiveRunAndNothingElse) {
    TempDir dir;
    const std::string records = join(dir.path(), "records");
    const RunRecord record(records);
    EXPECT_FALSE(record.running()) << "no record yet";
    {
        RunRecord::Claim claim = record.claim();
        ASSERT_EQ(claim.outcome(), ClaimOutcome::Claimed) << claim.reason();
        ASSERT_TRUE(claim.store(self()));
    }
    EXPECT_TRUE(record.running());
    // Another actor reads the same record, and is refused.
    EXPECT_TRUE(RunRecord(records).running());
    EXPECT_EQ(RunRecord(records).claim().outcome(), ClaimOutcome::RunGoing);

    // The Windows build under Wine gives its interpreter's Windows process too, which names
    // nothing here: the Unix one is the run.
    const ProcessStamp live = selfStamp();
    ASSERT_TRUE(makeFile(join(records, "run"), RunEntry{live, ProcessStamp{1, 2}}.text()));
    EXPECT_TRUE(record.running());
    EXPECT_EQ(record.claim().outcome(), ClaimOutcome::RunGoing);

    // A stale entry locks no one out: the same pid with another start time (a pid taken over
    // since), a Windows process id, which names nothing here, and anything not an entry.
    for (const std::string& stale :
         {RunEntry::of(RunClock::Unix, live.pid, live.start + 1).text(),
          RunEntry::of(RunClock::Windows, live.pid, live.start).text(),
          RunEntry{ProcessStamp{live.pid, live.start + 1}, live}.text(), std::string(),
          std::to_string(live.pid) + " " + std::to_string(live.start) + "\n", std::string("x"),
          std::string("unix -4 5\n"), std::string("unix 1 2 3\n"),
          "unix " + std::to_string(live.pid) + " " + std::to_string(live.start) + " unix 1 2\n"}) {
        ASSERT_TRUE(makeFile(join(records, "run"), stale));
        EXPECT_FALSE(record.running()) << stale;
        EXPECT_EQ(record.claim().outcome(), ClaimOutcome::Claimed) << stale;
    }
}

// What a refusal names so that an operator can end a lock-out: the process the record holds by
// the system that found it going, and the record's file; nothing once it has ended.
TEST(RunRecord, NamesTheRecordedProcessWhileItGoesOn) {
    TempDir dir;
    const std::string records = join(dir.path(), "records");
    const RunRecord record(records);
    EXPECT_EQ(record.recordedRun(), std::nullopt) << "no record yet";
    ASSERT_TRUE(record.claim().store(RunEntry{selfStamp(), ProcessStamp{7, 8}}));
    EXPECT_EQ(record.recordedRun(), (RecordedRun{join(records, "run"), selfStamp().pid, false}));
    ASSERT_TRUE(
        makeFile(join(records, "run"),
                 RunEntry::of(RunClock::Unix, selfStamp().pid, selfStamp().start + 1).text()));
    EXPECT_EQ(record.recordedRun(), std::nullopt);
}

// A run marked by a pipe goes on while any process holds the pipe's write end, whatever became of
// the process recorded, and is over once its wineserver has gone; the reader's own read end of
// such a pipe is no run.
TEST(RunRecord, AMarkedRunLivesWhileAProcessHoldsTheMarkAndItsServerLives) {
    TempDir dir;
    const std::string records = join(dir.path(), "records");
    const RunRecord record(records);
    int ends[2] = {-1, -1};
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    struct stat pipeStatus {};
    ASSERT_EQ(fstat(ends[0], &pipeStatus), 0);
    const pid_t holder = fork();
    if (holder == 0) {
        close(ends[0]);
        pause();
        _exit(0);
    }
    close(ends[1]);
    ASSERT_GT(holder, 0);
    const ProcessStamp live = selfStamp();
    const ProcessStamp gone{live.pid, live.start + 1};
    struct Case {
        const char* name;
        std::optional<ProcessStamp> server;
        bool running;
    };
    for (const Case& row :
         {Case{"no server found", std::nullopt, true}, Case{"its server lives", live, true},
          Case{"its server has gone", gone, false}}) {
        RunEntry entry = RunEntry::of(RunClock::Unix, gone.pid, gone.start);
        entry.mark = RunMark{pipeStatus.st_ino, row.server};
        ASSERT_EQ(RunEntry::parse(entry.text()), entry) << entry.text();
        ASSERT_TRUE(makeFile(join(records, "run"), entry.text()));
        EXPECT_EQ(record.running(), row.running) << row.name;
        EXPECT_EQ(record.recordedRun(),
                  row.running
                      ? std::optional(RecordedRun{join(records, "run"),
                                                  static_cast<std::uint64_t>(holder), false})
                      : std::nullopt)
            << row.name;
    }
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    EXPECT_FALSE(record.running()) << "only the reader's read end is left";
    close(ends[0]);
}

TEST(RunRecord, AClaimHeldByAnotherActorRefusesEveryOtherClaim) {
    TempDir dir;
    const std::string records = join(dir.path(), "records");
    RunRecord::Claim held = RunRecord(records).claim();
    ASSERT_EQ(held.outcome(), ClaimOutcome::Claimed) << held.reason();
    // Another process, checking while the first has not stored its run yet.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const RunRecord other(records);
        _exit(other.claim().outcome() == ClaimOutcome::RunGoing && other.running() ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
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
    const RunRecord record(join(dir.path(), "records"));
    const auto pid = static_cast<std::uint64_t>(child);
    const RunEntry entry =
        RunEntry::of(RunClock::Unix, pid, RunRecord::startTimeOf(RunClock::Unix, pid).value_or(0));
    ASSERT_TRUE(record.claim().store(entry));
    EXPECT_TRUE(record.running());
    close(release[1]);
    siginfo_t info{};
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
    EXPECT_FALSE(record.running()) << "a zombie has ended";
    waitpid(child, nullptr, 0);
    record.clear(entry);
    EXPECT_EQ(readFile(join(dir.path(), "records/run")), "");
}

TEST(RunRecord, TheStartTimeIsTheKernelsBootClockAtTheFork) {
    // Measured apart from /proc: the boot-time clock read just before and just after the fork.
    const std::uint64_t before = bootTicks();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        pause();
        _exit(0);
    }
    const std::uint64_t after = bootTicks();
    const std::optional<std::uint64_t> start =
        RunRecord::startTimeOf(RunClock::Unix, static_cast<std::uint64_t>(child));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    ASSERT_TRUE(start);
    EXPECT_GE(*start + 1, before);
    EXPECT_LE(*start, after + 1);
}

// Anyone but the user who can write into the folder could put their own "run" there: a folder
// its group can write is refused as one everyone can, and only the write bits count.
TEST(RunRecord, IsRefusedInAFolderThatTheGroupOrOthersCanWrite) {
    struct Case {
        mode_t mode;
        bool usable;
    };
    for (const Case row : {Case{0775, false}, Case{0757, false}, Case{0777, false},
                           Case{0770, false}, Case{0755, true}, Case{0700, true}}) {
        TempDir dir;
        const std::string records = join(dir.path(), "records");
        ASSERT_TRUE(makeDirectory(records));
        ASSERT_EQ(chmod(records.c_str(), row.mode), 0);
        const RunRecord record(records);
        RunRecord::Claim claim = record.claim();
        EXPECT_EQ(claim.outcome(), row.usable ? ClaimOutcome::Claimed : ClaimOutcome::Unusable)
            << std::oct << row.mode;
        if (!row.usable) {
            EXPECT_NE(claim.reason().find(records), std::string::npos) << claim.reason();
            EXPECT_FALSE(claim.store(self()));
            EXPECT_EQ(kind(join(records, "run")), Kind::Missing) << std::oct << row.mode;
        }
    }
}

// A FIFO put in the record's place: opened to be read, it would wait for a writer for ever, and
// so would every actor asking whether a run goes on. It is refused at once, as anything but a
// regular file is.
TEST(RunRecord, AFifoInItsPlaceIsRefusedWithoutWaitingForAWriter) {
    TempDir dir;
    const std::string records = join(dir.path(), "records");
    ASSERT_TRUE(makeDirectory(records));
    const std::string fifo = join(records, "run");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::atomic<bool> answered = false;
    bool going = true;
    std::thread asker([&] {
        going = RunRecord(records).running();
        answered = true;
    });
    const bool inTime = waitUntil([&] { return answered.load(); });
    if (!inTime) {
        // A writer lets the waiting open go, so that the test ends.
        const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        close(writer);
    }
    asker.join();
    EXPECT_TRUE(inTime) << "the record was waited on";
    EXPECT_FALSE(going);
    RunRecord::Claim claim = RunRecord(records).claim();
    EXPECT_EQ(claim.outcome(), ClaimOutcome::Unusable);
    EXPECT_NE(claim.reason().find(fifo), std::string::npos) << claim.reason();
    EXPECT_EQ(kind(fifo), Kind::Other);
}

TEST(RunRecord, IsKeptOnlyInAFolderOfTheUsersOwnAndNeverThroughALink) {
    TempDir dir;
    const std::string shared = join(dir.path(), "shared");
    ASSERT_TRUE(makeDirectory(shared));
    ASSERT_EQ(chmod(shared.c_str(), 0777), 0);
    const std::string elsewhere = join(dir.path(), "elsewhere");
    ASSERT_TRUE(makeDirectory(elsewhere));
    const std::string linkedFolder = join(dir.path(), "linked-folder");
    ASSERT_TRUE(makeSymlink(elsewhere, linkedFolder));
    const std::string linkedFile = join(dir.path(), "linked-file");
    ASSERT_TRUE(makeDirectory(linkedFile));
    const std::string target = join(elsewhere, "target");
    ASSERT_TRUE(makeFile(target, "precious"));
    ASSERT_TRUE(makeSymlink(target, join(linkedFile, "run")));
    const std::string dangling = join(dir.path(), "dangling");
    ASSERT_TRUE(makeDirectory(dangling));
    ASSERT_TRUE(makeSymlink(join(elsewhere, "made"), join(dangling, "run")));
    const std::string hardLinked = join(dir.path(), "hard-linked");
    ASSERT_TRUE(makeDirectory(hardLinked));
    ASSERT_EQ(link(target.c_str(), join(hardLinked, "run").c_str()), 0);

    for (const std::string& directory : {shared, linkedFolder, linkedFile, dangling, hardLinked}) {
        const RunRecord record(directory);
        RunRecord::Claim claim = record.claim();
        EXPECT_EQ(claim.outcome(), ClaimOutcome::Unusable) << directory;
        EXPECT_FALSE(claim.reason().empty());
        EXPECT_FALSE(claim.store(self()));
        EXPECT_FALSE(record.running());
    }
    EXPECT_EQ(readFile(target), "precious");
    EXPECT_EQ(list(elsewhere), std::vector<std::string>{"target"});
}

// A full disk at the record's write: the store fails, so the caller ends the run it was for, and
// nothing of it is left to refuse the next claim.
TEST(RunRecord, AStoreOnAFullDiskFailsAndLeavesNoClaim) {
    TempDir dir;
    const std::string records = join(dir.path(), "records");
    ASSERT_TRUE(makeDirectory(records));
    if (getuid() != 0 || mount("tmpfs", records.c_str(), "tmpfs", 0, "size=4k,mode=0755") != 0) {
        GTEST_SKIP() << "a small tmpfs could not be mounted (root is needed)";
    }
    struct Unmount {
        std::string folder;
        ~Unmount() { umount(folder.c_str()); }
    } unmount{records};
    const int filler = open(join(records, "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const std::string block(4096, 'x');
    while (filler >= 0 && ::write(filler, block.data(), block.size()) > 0) {
    }
    close(filler);
    {
        RunRecord::Claim claim = RunRecord(records).claim();
        ASSERT_EQ(claim.outcome(), ClaimOutcome::Claimed) << claim.reason();
        EXPECT_FALSE(claim.store(self()));
    }
    EXPECT_FALSE(RunRecord(records).running());
    EXPECT_EQ(RunRecord(records).claim().outcome(), ClaimOutcome::Claimed);
}

// What stands in the record's place, and what the refusal says of it: the real cause, and the
// file of the user's that a link or a second name leads to left as it was.
struct PlaceCase {
    const char* name;
    // Puts it at `run` in `records`, `precious` beside; false where this user cannot.
    std::function<bool(const std::string& run, const std::string& records,
                       const std::string& precious)>
        put;
    const char* said;
};

void PrintTo(const PlaceCase& row, std::ostream* out) {
    *out << row.name;
}

class RecordPlace : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(RecordPlace, IsRefusedWithItsCause) {
    TempDir dir;
    const std::string records = join(dir.path(), "records");
    ASSERT_TRUE(makeDirectory(records));
    const std::string precious = join(dir.path(), "precious");
    ASSERT_TRUE(makeFile(precious, "the user's own"));
    const std::string run = join(records, "run");
    struct Unmount {
        std::string folder;
        ~Unmount() { umount(folder.c_str()); }
    } unmount{records};
    if (!GetParam().put(run, records, precious)) {
        GTEST_SKIP() << "only root can put it there";
    }
    RunRecord::Claim claim = RunRecord(records).claim();
    EXPECT_EQ(claim.outcome(), ClaimOutcome::Unusable);
    EXPECT_EQ(claim.reason(),
              "The run record " + run + " " + GetParam().said + ": no run is started unguarded.");
    EXPECT_FALSE(claim.store(self()));
    EXPECT_EQ(readFile(precious), "the user's own");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RecordPlace,
    ::testing::Values(
        PlaceCase{"Directory",
                  [](const std::string& run, const std::string&, const std::string&) {
                      return makeDirectory(run);
                  },
                  "cannot be opened (Is a directory)"},
        PlaceCase{"Fifo",
                  [](const std::string& run, const std::string&, const std::string&) {
                      return mkfifo(run.c_str(), 0600) == 0;
                  },
                  "is not a plain file"},
        PlaceCase{"LinkToAFileOfTheUsers",
                  [](const std::string& run, const std::string&, const std::string& precious) {
                      return makeSymlink(precious, run);
                  },
                  "is a link"},
        PlaceCase{"HardLinkToAFileOfTheUsers",
                  [](const std::string& run, const std::string&, const std::string& precious) {
                      return link(precious.c_str(), run.c_str()) == 0;
                  },
                  "has another name too (a hard link)"},
        PlaceCase{"AnotherUsersFile",
                  [](const std::string& run, const std::string&, const std::string&) {
                      return getuid() == 0 && makeFile(run, "") &&
                             chown(run.c_str(), 65534, 65534) == 0;
                  },
                  "is another user's"},
        // A file system with no inode left for the record: the system's word, not a guess.
        PlaceCase{"NoInodeLeft",
                  [](const std::string& run, const std::string& records, const std::string&) {
                      if (getuid() != 0 || mount("tmpfs", records.c_str(), "tmpfs", 0,
                                                 "size=64k,nr_inodes=2,mode=0755") != 0) {
                          return false;
                      }
                      for (int at = 0; makeFile(join(records, std::to_string(at)), ""); ++at) {
                      }
                      return kind(run) == Kind::Missing;
                  },
                  "cannot be opened (No space left on device)"}),
    [](const ::testing::TestParamInfo<PlaceCase>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace norvu::testing
