// An ending signal that norvuctl takes while it waits for a run ends the run even where the run
// ignores SIGTERM: it is killed a few seconds later, as a whole process group, and the signal is
// what norvuctl reports.

#include "cli/ending_signals_linux.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "platform/process_spawn_linux.h"

namespace norvu::testing {
namespace {

TEST(EndingSignals, AnInterruptKillsARunThatIgnoresSigterm) {
    noteEndingSignals();
    int ready[2] = {-1, -1};
    ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
    // It says when it ignores SIGTERM, and a signal of ours can no longer end it by chance.
    const ProcessSpawn run{.program = "/bin/sh",
                           .arguments = {"sh", "-c", "trap '' TERM; echo ready; exec sleep 60"},
                           .environment = {"PATH=/usr/bin:/bin"},
                           .output = ready[1],
                           .apart = ProcessSpawn::Apart::Group};
    pid_t pid = -1;
    ASSERT_EQ(run.start(pid), 0);
    ::close(ready[1]);
    char said[6] = {};
    ASSERT_EQ(::read(ready[0], said, sizeof said), 6);
    ::close(ready[0]);
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    ASSERT_GE(pidfd, 0);

    ASSERT_EQ(raise(SIGINT), 0);
    EXPECT_TRUE(waitPassingSignalsOn(pidfd, std::nullopt));
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    ::close(pidfd);
    const std::optional<Interruption> interruption = firstInterruption();
    ASSERT_TRUE(interruption);
    EXPECT_EQ(interruption->exitCode, 130);
    EXPECT_EQ(interruption->name, "SIGINT");
}

}  // namespace
}  // namespace norvu::testing
