// What the Linux launcher checks before and after a run, without Wine: the reasons found before
// Wine is started, the bytes of the script, the run's exit status, and a run that a panel which
// has gone leaves behind. A fake `wineconsole` stands in for Wine's.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "platform/launcher_linux.h"
#include "platform/script_writer_linux.h"
#include "platform/wine_paths_linux.h"
#include "tests/support/native_files.h"
#include "tests/support/run_end.h"

namespace norvu::testing {
namespace {

using namespace std::chrono_literals;

// Polls `condition` every 10 ms and gives up after 60 s. It is asked before the deadline is looked
// at, so one that already holds costs no sleep. It may run many times, so its side effects must
// bear repeating until it turns true.
bool waitFor(const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// ---- The launcher, with a fake Wine

class FakeWine : public ::testing::Test {
protected:
    // A plain `wine` goes in beside the console because a launch is refused without it. `records_`
    // is only named here, not created.
    void SetUp() override {
        bin_ = join(dir_.path(), "bin");
        work_ = join(dir_.path(), "work");
        records_ = join(dir_.path(), "records");
        ASSERT_TRUE(makeDirectory(work_));
        plant("wine", "#!/bin/sh\nexit 0\n");
    }

    // An ASSERT returns from this function alone: a failed plant fails the test, but the caller's
    // body goes on. The 0755 mode is what lets the script be executed.
    void plant(const std::string& name, const std::string& script) const {
        ASSERT_TRUE(makeFile(join(bin_, name), script));
        ASSERT_EQ(chmod(join(bin_, name).c_str(), 0755), 0);
    }
    // A console that leaves a mark where it runs, then ends with `status`.
    void plantConsole(int status = 0) const {
        // The path stands in single quotes within the shell script, so it must hold none itself.
        plant("wineconsole", "#!/bin/sh\necho ran > '" + join(dir_.path(), "console-ran") +
                                 "'\nexit " + std::to_string(status) + "\n");
    }
    // The mark is never removed, so true stays true, while false tells only of this moment. Tests
    // that expect a run therefore wait for it with waitFor().
    [[nodiscard]] bool consoleRan() const {
        return kind(join(dir_.path(), "console-ran")) == Kind::File;
    }
    // The folder `work` must exist by now. The string returned goes unchanged to launch(), which
    // uses it to tell the written script from another in its place.
    [[nodiscard]] std::optional<std::string> writeScript(const std::string& work) const {
        return LinuxScriptWriter(WinePaths("", work)).write("norvu.bat", {"@echo off"});
    }

    // gtest builds a new fixture for each test, so a mark, script or record left by one case is
    // not seen by the next.
    TempDir dir_;
    std::string bin_;
    std::string work_;
    // Launchers given this same folder share one run record; that is how a second one learns of
    // the first one's run or claim.
    std::string records_;
};

struct ReasonCase {
    // Becomes the end of the gtest test name, so it must be unique in the table and hold no spaces
    // or punctuation.
    const char* name;
    // Sets the case up and gives the prefix to launch with.
    std::function<std::string(const std::string& root, const std::string& bin, std::string& work)>
        setUp;
    // The table is built before any test has its temporary folder, so "<root>" stands for that
    // folder and "<other>" for the whole message about another user's prefix; the test fills both
    // in.
    std::string reason;  // "" for a launch that starts
};

// gtest finds this by argument-dependent lookup and so must have it in the type's own namespace;
// otherwise it would print the row as raw bytes.
void PrintTo(const ReasonCase& row, std::ostream* out) {
    *out << row.name;
}

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test beside the one FakeWine already has.
class LaunchReasons : public FakeWine, public ::testing::WithParamInterface<ReasonCase> {};

TEST_P(LaunchReasons, AreGivenBeforeWineIsStarted) {
    plantConsole();
    std::string work = work_;
    // May change `work`, so the directory is made only afterwards. makeDirectory() must then
    // accept both a folder that exists, the unchanged `work_`, and a path several levels deep such
    // as "work /in".
    const std::string prefix = GetParam().setUp(dir_.path(), bin_, work);
    ASSERT_TRUE(makeDirectory(work));
    const std::optional<std::string> script = writeScript(work);
    ASSERT_TRUE(script);
    LinuxLauncher launcher(work, prefix, bin_, records_);

    std::string expected = GetParam().reason;
    // Which prefix is used depends on the user running the test, so the message is built from the
    // one `setUp` chose.
    if (expected == "<other>") {
        expected = "The Wine prefix " + prefix + " belongs to another user.";
    }
    // 6 is the length of "<root>"; the first occurrence alone is replaced.
    if (const std::size_t at = expected.find("<root>"); at != std::string::npos) {
        expected.replace(at, 6, dir_.path());
    }
    const LaunchResult result = launcher.launch("norvu.bat", *script);
    if (expected.empty()) {
        EXPECT_TRUE(result.started()) << result.reason;
        // The console is a process of its own and may not have written its mark when launch()
        // returns.
        EXPECT_TRUE(waitFor([&] { return consoleRan(); }));
    } else {
        EXPECT_FALSE(result.started());
        EXPECT_EQ(result.reason, expected);
        EXPECT_FALSE(consoleRan());
        // A refusal must not leave a claim or a record behind, or the next launch would be turned
        // away too.
        EXPECT_FALSE(launcher.runInProgress());
    }
}

// Lengthens `base` to exactly `length` characters with names of at most 100, well under the usual
// limit of 255 for one name. From a base of 20 to 256: 20 + 101 = 121, + 101 = 222, then a slash
// and 33 letters. A base already that long comes back unchanged.
std::string longName(std::size_t length, const std::string& base) {
    std::string path = base;
    while (path.size() < length) {
        path += "/" + std::string(std::min<std::size_t>(100, length - path.size() - 1), 'd');
    }
    return path;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LaunchReasons,
    ::testing::Values(
        ReasonCase{
            "Usable",
            [](const std::string&, const std::string&, std::string&) { return std::string(); }, ""},
        ReasonCase{"RelativePrefix",
                   [](const std::string&, const std::string&, std::string&) {
                       return std::string("build/wineprefix");
                   },
                   "WINEPREFIX is not an absolute path (build/wineprefix)."},
        ReasonCase{"PrefixIsAFile",
                   [](const std::string& root, const std::string&, std::string&) {
                       const std::string file = join(root, "prefix-file");
                       makeFile(file, "x");
                       return file;
                   },
                   "The Wine prefix <root>/prefix-file is not a directory."},
        ReasonCase{"PrefixOfAnotherUser",
                   [](const std::string& root, const std::string&, std::string&) {
                       // Made by the user running the test, so it is another user's only once
                       // chown has succeeded.
                       const std::string other = join(root, "other-prefix");
                       makeDirectory(other);
                       // Root hands it over; anyone else finds one that is root's.
                       return getuid() == 0 && chown(other.c_str(), 65534, 65534) == 0
                                  ? other
                                  : std::string("/");
                   },
                   "<other>"},
        ReasonCase{"MissingPrefixIsMadeByWine",
                   [](const std::string& root, const std::string&, std::string&) {
                       // Only the path is formed; nothing is there when the launch starts.
                       return join(root, "new-prefix");
                   },
                   ""},
        ReasonCase{"WineMissingBesideWineconsole",
                   [](const std::string&, const std::string& bin, std::string&) {
                       // SetUp() planted `wine` and the test has planted `wineconsole`, so this
                       // leaves the console alone on PATH.
                       std::remove(join(bin, "wine").c_str());
                       return std::string();
                   },
                   "Wine is not completely installed: wineconsole was found on PATH, but not "
                   "wine."},
        ReasonCase{"LongestUsableDirectory",
                   [](const std::string& root, const std::string&, std::string& work) {
                       // The last length accepted; DirectoryTooLong takes one character more. The
                       // whole path counts, the temporary folder's part included.
                       work = longName(256, root);
                       return std::string();
                   },
                   ""},
        ReasonCase{"DirectoryTooLong",
                   [](const std::string& root, const std::string&, std::string& work) {
                       work = longName(257, root);
                       return std::string();
                   },
                   "Wine cannot use the working directory: its path is longer than 256 "
                   "characters."},
        ReasonCase{"TrailingSpace",
                   [](const std::string& root, const std::string&, std::string& work) {
                       // The bad name is not the last one in the path, so checking just the final
                       // name would miss it.
                       work = join(root, "work /in");
                       return std::string();
                   },
                   "Wine cannot use the working directory: the name \"work \" ends in a space "
                   "or a dot or holds a backslash."},
        ReasonCase{"TrailingDot",
                   [](const std::string& root, const std::string&, std::string& work) {
                       work = join(root, "work.");
                       return std::string();
                   },
                   "Wine cannot use the working directory: the name \"work.\" ends in a space "
                   "or a dot or holds a backslash."},
        ReasonCase{"Backslash",
                   [](const std::string& root, const std::string&, std::string& work) {
                       // One backslash once C++ has read the literal. To Linux it is an ordinary
                       // character, so this is a single folder named wo\rk, while Windows paths
                       // take it as a separator.
                       work = root + "/wo\\rk";
                       return std::string();
                   },
                   "Wine cannot use the working directory: the name \"wo\\rk\" ends in a space "
                   "or a dot or holds a backslash."}),
    [](const ::testing::TestParamInfo<ReasonCase>& row) { return std::string(row.param.name); });

// One change made to the script between its writing and the launch, with whether the launch must
// still start.
struct SwapCase {
    const char* name;
    std::function<void(const std::string& script, const std::string& root)> swap;
    bool runs;
};

void PrintTo(const SwapCase& row, std::ostream* out) {
    *out << row.name;
}

class SwappedScript : public FakeWine, public ::testing::WithParamInterface<SwapCase> {};

TEST_P(SwappedScript, OnlyTheWrittenBytesRun) {
    plantConsole();
    const std::optional<std::string> script = writeScript(work_);
    ASSERT_TRUE(script);
    // Lies in the same temporary folder as the script, since rename() cannot move a file across
    // file systems. The fake console never reads a script, so these commands are not carried out.
    ASSERT_TRUE(makeFile(join(dir_.path(), "outside.bat"), "@echo off\r\nrmdir /s /q c:\\\r\n"));
    GetParam().swap(join(work_, "norvu.bat"), dir_.path());
    // Made after the swap, so `script` is all it has for telling what was written from what now
    // lies there.
    LinuxLauncher launcher(work_, "", bin_, records_);

    const LaunchResult result = launcher.launch("norvu.bat", *script);
    EXPECT_EQ(result.started(), GetParam().runs) << result.reason;
    // Checked both ways: a refusal for some other cause, such as an incomplete Wine, would fail
    // here as well.
    EXPECT_EQ(result.state == LaunchResult::State::ScriptReplaced, !GetParam().runs);
    if (GetParam().runs) {
        EXPECT_TRUE(waitFor([&] { return consoleRan(); }));
    } else {
        EXPECT_FALSE(consoleRan());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Swaps, SwappedScript,
    ::testing::Values(SwapCase{"Untouched", [](const std::string&, const std::string&) {}, true},
                      SwapCase{"AnotherFileMovedIn",
                               [](const std::string& script, const std::string& root) {
                                   std::rename(join(root, "outside.bat").c_str(), script.c_str());
                               },
                               false},
                      // The same bytes in another file are the same script.
                      SwapCase{"SameBytesMovedIn",
                               [](const std::string& script, const std::string& root) {
                                   // If the script could not be read, the copy would be empty and
                                   // the case would fail as a replaced script.
                                   const std::string copy = join(root, "copy.bat");
                                   makeFile(copy, readFile(script).value_or(""));
                                   std::rename(copy.c_str(), script.c_str());
                               },
                               true},
                      // Another panel's script in the same file, as when a file system hands
                      // the number of a removed file to the next one made.
                      SwapCase{"RewrittenInPlace",
                               [](const std::string& script, const std::string&) {
                                   // Truncating keeps the same file under the same name, and the
                                   // new line differs in letter case alone. The refusal thus rests
                                   // on the bytes, not on the file's identity or on what the
                                   // command means.
                                   std::ofstream(script, std::ios::binary | std::ios::trunc)
                                       << "@ECHO OFF\r\n";
                               },
                               false},
                      SwapCase{"Grown",
                               [](const std::string& script, const std::string&) {
                                   // The written bytes still stand at the start, so a comparison
                                   // that stopped at their length would let the added line
                                   // through.
                                   std::ofstream(script, std::ios::binary | std::ios::app)
                                       << "rmdir /s /q c:\\\r\n";
                               },
                               false},
                      SwapCase{"LinkToAnotherFile",
                               [](const std::string& script, const std::string& root) {
                                   // A symbolic link cannot be made over an existing name, so the
                                   // script has to go first.
                                   std::remove(script.c_str());
                                   makeSymlink(join(root, "outside.bat"), script);
                               },
                               false},
                      SwapCase{"LinkToTheWrittenFile",
                               [](const std::string& script, const std::string& root) {
                                   // Following the link would give the very file that was written;
                                   // it is refused for being a link.
                                   const std::string moved = join(root, "moved.bat");
                                   std::rename(script.c_str(), moved.c_str());
                                   makeSymlink(moved, script);
                               },
                               false},
                      SwapCase{"Removed",
                               [](const std::string& script, const std::string&) {
                                   // A script that is gone is reported as ScriptReplaced too, not
                                   // as a failure of another kind.
                                   std::remove(script.c_str());
                               },
                               false}),
    [](const ::testing::TestParamInfo<SwapCase>& row) { return std::string(row.param.name); });

// The descriptor turns readable when the run ends; then, and only once, the status is given.
TEST_F(FakeWine, ExitStatusOfTheRunIsGivenOnceItHasEnded) {
    // The shell blocks in opening the FIFO until a writer comes, which keeps the run going for as
    // long as the test wants. Status 3 cannot be mistaken for a default of 0.
    plant("wineconsole", "#!/bin/sh\nread line < '" + join(dir_.path(), "go") + "'\nexit 3\n");
    // Must exist before the launch: without it the redirection fails and the console ends at once.
    ASSERT_EQ(mkfifo(join(dir_.path(), "go").c_str(), 0600), 0);
    const std::optional<std::string> script = writeScript(work_);
    ASSERT_TRUE(script);
    LinuxLauncher launcher(work_, "", bin_, records_);
    EXPECT_FALSE(launcher.runEndWaitable());

    ASSERT_TRUE(launcher.launch("norvu.bat", *script).started());
    const std::optional<std::intptr_t> waitable = launcher.runEndWaitable();
    ASSERT_TRUE(waitable);
    pollfd ended{static_cast<int>(*waitable), POLLIN, 0};
    // A timeout of 0 asks for the state now, without waiting.
    EXPECT_EQ(poll(&ended, 1, 0), 0) << "readable while the run goes on";
    EXPECT_FALSE(launcher.takeRunEnd());

    int go = -1;
    ASSERT_TRUE(waitFor([&] {
        // With O_NONBLOCK, opening a FIFO for writing fails while nobody reads it, so success
        // means the shell has reached its `read`. A blocking open would hang the test if the
        // console never came.
        go = open(join(dir_.path(), "go").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        return go >= 0;
    }));
    ASSERT_EQ(write(go, "\n", 1), 1);
    close(go);
    // The end must have been signalled before takeRunEnd() is asked, as it gives nothing while the
    // run goes on.
    ASSERT_EQ(poll(&ended, 1, 60000), 1);
    // This stand-in writes no code file: to the launcher, its cmd ended before the script.
    EXPECT_EQ(launcher.takeRunEnd(), RunEnd::of(RunEnd::Kind::ConsoleClosed, 3));
    EXPECT_FALSE(launcher.takeRunEnd());
    EXPECT_FALSE(launcher.runInProgress());
    // The record is emptied, not removed: a missing file would not compare equal to "".
    EXPECT_EQ(readFile(join(records_, "run")), "") << "the ended run is still recorded";
}

// Another actor's claim, taken between the click and the launch, stops the launch before Wine is
// started; the launch says so as such, so that the panel shows the run going on and no failure.
TEST_F(FakeWine, ALaunchWhileAnotherActorHoldsTheClaimStartsNothing) {
    plantConsole();
    const std::optional<std::string> script = writeScript(work_);
    ASSERT_TRUE(script);
    LinuxLauncher other(work_, "", bin_, records_);
    // Holds the claim without launching anything, as an actor does that is about to start its run.
    ASSERT_TRUE(other.reserve());
    LinuxLauncher launcher(work_, "", bin_, records_);

    const LaunchResult refused = launcher.launch("norvu.bat", *script);
    EXPECT_EQ(refused.state, LaunchResult::State::RunGoing) << refused.reason;
    EXPECT_FALSE(consoleRan());
    other.release();
    // The refused launch has used up neither the launcher nor the script: the same two succeed
    // once the claim is released.
    EXPECT_TRUE(launcher.launch("norvu.bat", *script).started());
}

// A panel that has gone, by Exit or by SIGKILL, leaves its run known to the next panel.
class LeftRun : public FakeWine, public ::testing::WithParamInterface<bool> {};

TEST_P(LeftRun, IsSeenByTheNextPanelUntilItEnds) {
    const bool killed = GetParam();
    const std::string go = join(dir_.path(), "go");
    plant("wineconsole", "#!/bin/sh\nread line < '" + go + "'\n");
    ASSERT_EQ(mkfifo(go.c_str(), 0600), 0);
    const std::optional<std::string> script = writeScript(work_);
    ASSERT_TRUE(script);

    // Carries one byte from the child that plays the panel, so the parent goes on only after the
    // launch has been tried.
    int launched[2];
    ASSERT_EQ(pipe(launched), 0);
    // Output still buffered would be copied into the child by fork() and could be written twice.
    std::fflush(nullptr);
    const pid_t panel = fork();
    ASSERT_GE(panel, 0);
    // The child must never return from this block, or the rest of the test and the fixture's
    // teardown would run in both processes. _exit() also skips the destructor of `first`, so the
    // launcher gets no chance to tidy up its run.
    if (panel == 0) {
        close(launched[0]);
        LinuxLauncher first(work_, "", bin_, records_);
        const char started = first.launch("norvu.bat", *script).started() ? '1' : '0';
        static_cast<void>(write(launched[1], &started, 1));
        if (killed) {
            // Keeps the panel alive after its report, so that SIGKILL is what ends it.
            pause();
        }
        _exit(0);
    }
    // With the parent's own write end open, read() would never see the end of the pipe if the
    // child died without reporting.
    close(launched[1]);
    char started = 0;
    ASSERT_EQ(read(launched[0], &started, 1), 1);
    close(launched[0]);
    ASSERT_EQ(started, '1');
    if (killed) {
        kill(panel, SIGKILL);
    }
    int status = 0;
    // Reaps the panel, so that it is certainly gone before the next one looks.
    ASSERT_EQ(waitpid(panel, &status, 0), panel);

    // Shares nothing with `first` but the folders, so the run can be known to it only by what was
    // left on disk or by the live processes.
    LinuxLauncher next(work_, "", bin_, records_);
    EXPECT_TRUE(next.runInProgress());
    int release = -1;
    ASSERT_TRUE(waitFor([&] {
        release = open(go.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        return release >= 0;
    }));
    ASSERT_EQ(write(release, "\n", 1), 1);
    close(release);
    // The console was started by the child and is not this process's to wait for, so its end is
    // seen by asking the launcher again.
    EXPECT_TRUE(waitFor([&] { return !next.runInProgress(); }));
}

INSTANTIATE_TEST_SUITE_P(Ends, LeftRun, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& row) {
                             return std::string(row.param ? "PanelKilled" : "PanelExited");
                         });

}  // namespace
}  // namespace norvu::testing
