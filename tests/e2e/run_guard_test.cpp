// What the panel now keeps a script from doing, under Wine's real cmd: deleting through a link in
// the installation, running over a run that a panel which has gone left behind, running a file
// swapped in at its name, and ending in failure unnoticed. Each case first shows what the script
// does when it is let through, where that is the harm, and then that nothing outside the working
// directory and the logs changed when the panel stopped it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "panel/layout.h"
#include "platform/file_probe_linux.h"
#include "platform/launcher_linux.h"
#include "platform/link_finder_linux.h"
#include "platform/script_writer_linux.h"
#include "platform/wine_paths_linux.h"
#include "tests/e2e/installation_test.h"
#include "tests/support/clicks.h"
#include "tests/support/code_file.h"
#include "tests/support/sandbox.h"
#include "tests/support/wait_until.h"
#include "tests/support/wine_processes.h"

namespace norvu::testing {
namespace {

using namespace std::chrono_literals;

std::string searchPath() {
    const char* path = std::getenv("PATH");
    return path != nullptr ? path : "/usr/bin:/bin";
}

// A directory of the operator's own beside the working directory, which no script is for: in the
// sandbox, so its snapshots see it and it goes with the test.
class Outside {
public:
    explicit Outside(const Sandbox& sandbox) : root_(join(sandbox.root(), "outside")) {
        for (const char* file : {"a.log", "sub/c.log", "keep.txt"}) {
            makeFile(join(root_, file), "precious");
        }
    }
    [[nodiscard]] const std::string& path() const { return root_; }
    // The files of `gone` that lay here.
    [[nodiscard]] std::set<std::string> here(const std::set<std::string>& gone) const {
        std::set<std::string> result;
        for (const std::string& file : gone) {
            if (file.starts_with(root_ + "/")) {
                result.insert(file);
            }
        }
        return result;
    }

private:
    std::string root_;
};

// The entries of `snapshot` at or below any of `roots`: what a case is about, leaving out what
// Wine itself changes on drive C: meanwhile.
Sandbox::Snapshot within(const Sandbox::Snapshot& snapshot, const std::vector<std::string>& roots) {
    Sandbox::Snapshot kept;
    for (const auto& [path, entry] : snapshot) {
        for (const std::string& root : roots) {
            if (path == root || path.starts_with(root + "/")) {
                kept.emplace(path, entry);
            }
        }
    }
    return kept;
}

// ---- Links in the installation

struct LinkCase {
    const char* name;
    const char* linkAt;                 // below C:\norvu, '/'-separated
    const char* target;                 // below the outside directory; "" for the directory itself
    bool reset;                         // Reset rather than Uninstall
    std::set<std::string> goneWhenRun;  // outside files the script deletes when let through
};

void PrintTo(const LinkCase& row, std::ostream* out) {
    *out << row.name;
}

class LinksInTheInstallation : public InstallationTest,
                               public ::testing::WithParamInterface<LinkCase> {};

TEST_P(LinksInTheInstallation, AreAskedAboutAndNothingOutsideChangesOnNo) {
    const LinkCase& row = GetParam();
    install();
    const Outside outside(*sandbox);
    ASSERT_TRUE(makeSymlink(join(outside.path(), row.target),
                            join(sandbox->native("C:\\norvu"), row.linkAt)));
    LinuxLinkFinder finder(WinePaths(prefix.driveC(), sandbox->workingDirectory()));
    PanelController panel(view, dialogs, {*probe, *writer, *launcher, programEnd, finder});
    const std::string windowsLink = "C:\\norvu\\" + [&] {
        std::string name = row.linkAt;
        for (char& c : name) {
            c = c == '/' ? '\\' : c;
        }
        return name;
    }();
    const Shown question{windowsLink +
                             " is a link.\nnorvu.bat may delete or overwrite what it points "
                             "to.\nRun it anyway?",
                         "Norvu Utility", true};
    const auto click = [&] { row.reset ? panel.onResetClick() : panel.onUninstallClick(); };

    // No: nothing runs, nothing changes, outside or in the installation.
    const Sandbox::Snapshot before = sandbox->snapshot();
    click();
    dialogs.answers = {true, false};  // Reset's own question first, when it asks one
    if (!row.reset) {
        dialogs.answers = {false};
    }
    panel.onApplyClick();
    EXPECT_EQ(launcher->launches(), 1) << "only the install ran";
    EXPECT_EQ(dialogs.shown.back(), question);
    // The declined script is left hidden in its place, as after a declined reset.
    const std::vector<std::string> watched = {outside.path(), sandbox->workingDirectory(),
                                              sandbox->native("C:\\norvu")};
    EXPECT_EQ(within(sandbox->snapshotWithout(sandbox->snapshot(), layout::actionScript), watched),
              within(sandbox->snapshotWithout(before, layout::actionScript), watched));
    EXPECT_EQ(prefix.serviceState(), ServiceState::Running);

    // Yes: the script runs as it always did, and deletes through the link.
    dialogs.shown.clear();
    click();
    dialogs.answers = row.reset ? std::deque<bool>{true, true} : std::deque<bool>{true};
    panel.onApplyClick();
    ASSERT_EQ(launcher->launches(), 2) << lastOutput();
    EXPECT_EQ(dialogs.shown.back(), question);
    std::set<std::string> expected;
    for (const std::string& file : row.goneWhenRun) {
        expected.insert(join(outside.path(), file));
    }
    EXPECT_EQ(outside.here(Sandbox::goneFiles(before, sandbox->snapshot())), expected)
        << lastOutput();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinksInTheInstallation,
    ::testing::Values(
        LinkCase{"DirectoryLinkUnderTheLogs", "var/logs/linkdir", "", true, {"a.log", "sub/c.log"}},
        LinkCase{"LinkUnderEtc", "etc/conf", "", false, {"a.log", "sub/c.log", "keep.txt"}},
        LinkCase{"FileLinkNamedLikeALog", "var/logs/old.log", "a.log", true, {"a.log"}}),
    [](const ::testing::TestParamInfo<LinkCase>& row) { return std::string(row.param.name); });

// ---- A run left by a panel that has gone

class LeftRun : public InstallationTest, public ::testing::WithParamInterface<bool> {};

// The file that the run going on in the prefix at `prefixRoot` writes its exit code to, as its
// line's cmd names it; empty when there is none.
std::string codeFileOfRecordedRun(const std::string& prefixRoot) {
    std::optional<pid_t> line;
    waitUntil([&] { return (line = wineProcess(prefixRoot, runsTheLine)).has_value(); });
    return line ? codeFileNamedIn(
                      readFile("/proc/" + std::to_string(*line) + "/cmdline").value_or(""))
                : std::string();
}

TEST_P(LeftRun, IsNeitherReplacedNorRemovedByTheNextPanel) {
    const bool killed = GetParam();
    // The service takes this long to start, and `net start norvu`, the install script's last
    // line, waits for it.
    sandbox->makeFile("norvu\\etc\\norvu.conf",
                      sandbox->read("norvu\\etc\\norvu.conf") + "start_delay 3\r\n");
    int launched[2];
    ASSERT_EQ(pipe(launched), 0);
    std::fflush(nullptr);
    const pid_t first = fork();
    ASSERT_GE(first, 0);
    if (first == 0) {
        // The first panel: Install, Apply, then Exit or nothing until it is killed.
        close(launched[0]);
        LinuxLauncher console(sandbox->workingDirectory(), prefix.root(), searchPath());
        RecordingView firstView;
        ScriptedDialogs firstDialogs;
        PanelController panel(firstView, firstDialogs,
                              {*probe, *writer, console, programEnd, links});
        panel.onLoad();
        panel.onInstallClick();
        panel.onApplyClick();
        const char started = firstDialogs.shown.empty() && console.runInProgress() ? '1' : '0';
        static_cast<void>(write(launched[1], &started, 1));
        if (killed) {
            pause();
        }
        panel.onExitClick();
        _exit(0);
    }
    close(launched[1]);
    char started = 0;
    ASSERT_EQ(::read(launched[0], &started, 1), 1);
    close(launched[0]);
    if (killed) {
        kill(first, SIGKILL);
    }
    ASSERT_EQ(waitpid(first, nullptr, 0), first);
    ASSERT_EQ(started, '1');
    const std::string codeFile = codeFileOfRecordedRun(prefix.root());
    ASSERT_EQ(kind(codeFile), Kind::File) << "the run has a file for its exit code: " << codeFile;
    const std::string script = sandbox->read(layout::actionScript);
    ASSERT_FALSE(script.empty()) << "the first panel left its running script";

    // The next panel in the same working directory.
    LinuxLauncher console(sandbox->workingDirectory(), prefix.root(), searchPath());
    RecordingView nextView;
    PanelController next(nextView, dialogs, {*probe, *writer, console, programEnd, links});
    next.onLoad();
    ASSERT_TRUE(console.runInProgress()) << "the run has not ended before the clicks";
    const std::size_t changes = nextView.calls.size();
    next.onResetClick();
    next.onUninstallClick();
    next.onInstallClick();
    EXPECT_EQ(dialogs.shown,
              std::vector<Shown>(3, {"The last action is still running.", "Norvu Utility", false}));
    EXPECT_EQ(nextView.calls.size(), changes) << "a refused click changes no button";
    EXPECT_EQ(sandbox->read(layout::actionScript), script);
    next.onExitClick();
    EXPECT_EQ(sandbox->read(layout::actionScript), script)
        << "Exit leaves the running script in place";

    ASSERT_TRUE(waitUntil([&] { return !console.runInProgress(); }, 120s));
    EXPECT_EQ(prefix.serviceState(), ServiceState::Running) << "the run went on to its last line";
    EXPECT_TRUE(probe->plainTest(layout::pidFile));
    // With no panel left to read its exit code, the run's cmd removed the file it wrote it to.
    EXPECT_TRUE(waitUntil([&] { return kind(codeFile) == Kind::Missing; })) << codeFile;
}

INSTANTIATE_TEST_SUITE_P(Ends, LeftRun, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& row) {
                             return std::string(row.param ? "FirstPanelKilled"
                                                          : "FirstPanelExited");
                         });

// ---- Two panels in one working directory

class TwoPanels : public InstallationTest, public ::testing::WithParamInterface<TwoPanelsCase> {};

// The second click replaces the first panel's script, in a file that the file system may well give
// the number of the one it replaced. The first panel's Apply runs nothing and says why: neither its
// own script nor the other's, which would uninstall the proxy or clear its logs unasked.
TEST_P(TwoPanels, ApplyRunsOnlyTheScriptItsOwnPanelWrote) {
    install();
    LinuxLauncher firstConsole(sandbox->workingDirectory(), prefix.root(), searchPath());
    LinuxLauncher secondConsole(sandbox->workingDirectory(), prefix.root(), searchPath());
    RecordingView firstView;
    RecordingView secondView;
    ScriptedDialogs secondDialogs;
    PanelController first(firstView, dialogs, {*probe, *writer, firstConsole, programEnd, links});
    PanelController second(secondView, secondDialogs,
                           {*probe, *writer, secondConsole, programEnd, links});
    first.onLoad();
    second.onLoad();
    click(first, GetParam().first);
    click(second, GetParam().second);
    const std::string secondScript = sandbox->read(layout::actionScript);
    const Sandbox::Snapshot before =
        sandbox->snapshotWithout(sandbox->snapshot(), layout::actionScript);

    dialogs.answers = {true};  // Reset's own question, where it is asked
    first.onApplyClick();
    ASSERT_FALSE(dialogs.shown.empty());
    EXPECT_EQ(dialogs.shown.back(),
              (Shown{"norvu.bat was changed by another program, so nothing was run.",
                     "Norvu Utility", false}));
    EXPECT_FALSE(firstConsole.runInProgress());
    EXPECT_FALSE(firstConsole.runEndWaitable()) << "nothing was started";
    const std::vector<std::string> watched = {sandbox->workingDirectory(),
                                              sandbox->native("C:\\norvu")};
    EXPECT_EQ(within(sandbox->snapshotWithout(sandbox->snapshot(), layout::actionScript), watched),
              within(before, watched));
    EXPECT_EQ(sandbox->read(layout::actionScript), secondScript);
    EXPECT_EQ(prefix.serviceState(), ServiceState::Running);
}

INSTANTIATE_TEST_SUITE_P(
    Orders, TwoPanels,
    ::testing::Values(TwoPanelsCase{"ResetReplacedByUninstall", Click::Reset, Click::Uninstall},
                      TwoPanelsCase{"InstallReplacedByReset", Click::Install, Click::Reset}),
    [](const ::testing::TestParamInfo<TwoPanelsCase>& row) { return std::string(row.param.name); });

// ---- A file swapped in at the script's name, and a run that fails

TEST_F(InstallationTest, ALinkSwappedInAtTheScriptsNameIsNotRun) {
    LinuxLauncher console(sandbox->workingDirectory(), prefix.root(), searchPath());
    PanelController panel(view, dialogs, {*probe, *writer, console, programEnd, links});
    const Outside outside(*sandbox);
    const std::string evil = join(outside.path(), "evil.bat");
    ASSERT_TRUE(makeFile(evil, "@echo off\r\necho ran> \"Z:" + outside.path() + "/ran.txt\"\r\n"));
    panel.onUninstallClick();
    sandbox->remove(layout::actionScript);
    ASSERT_TRUE(makeSymlink(evil, sandbox->native(layout::actionScript)));
    const Sandbox::Snapshot before = sandbox->snapshot();

    panel.onApplyClick();
    EXPECT_EQ(dialogs.shown,
              (std::vector<Shown>{{"norvu.bat was changed by another program, so nothing was run.",
                                   "Norvu Utility", false}}));
    EXPECT_FALSE(console.runInProgress());
    const std::vector<std::string> watched = {outside.path(), sandbox->workingDirectory(),
                                              sandbox->native("C:\\norvu")};
    EXPECT_EQ(within(sandbox->snapshot(), watched), within(before, watched));
    EXPECT_EQ(kind(join(outside.path(), "ran.txt")), Kind::Missing);
}

// A bundle whose proxy cannot register its service: the install script's last line,
// `net start norvu`, fails, and the run's end says so.
TEST_F(InstallationTest, ARunThatFailsIsReportedWhenItEnds) {
    sandbox->makeFile("norvu\\sbin\\norvu.exe", "not a program");
    LinuxLauncher console(sandbox->workingDirectory(), prefix.root(), searchPath());
    PanelController panel(view, dialogs, {*probe, *writer, console, programEnd, links});
    panel.onInstallClick();
    panel.onApplyClick();
    ASSERT_TRUE(dialogs.shown.empty()) << dialogs.shown.front().prompt;
    const std::optional<std::intptr_t> waitable = console.runEndWaitable();
    ASSERT_TRUE(waitable);
    pollfd ended{static_cast<int>(*waitable), POLLIN, 0};
    ASSERT_EQ(poll(&ended, 1, static_cast<int>(timeLeft().count())), 1);
    panel.onRunEnded();
    ASSERT_EQ(dialogs.shown.size(), 1U);
    EXPECT_EQ(dialogs.shown[0].title, "Norvu Utility");
    EXPECT_EQ(dialogs.shown[0].prompt.substr(0, 31), "norvu.bat ended with exit code ");
    EXPECT_NE(dialogs.shown[0].prompt.substr(31, 2), "0.");
    EXPECT_EQ(dialogs.shown[0].prompt.substr(dialogs.shown[0].prompt.find('\n')),
              "\nIts console window keeps its messages until a key is pressed there.");
}

// ---- Started from drive C:'s root

// There the working directory's norvu is C:\norvu itself. Each action is refused before anything
// reaches Wine's cmd: the installation keeps every file and its running service, and an earlier
// norvu.bat in C:\ stays as it was.
TEST_F(InstallationTest, FromDriveCsRootNoActionTouchesTheInstallation) {
    ASSERT_NO_FATAL_FAILURE(install());
    const std::string root = prefix.driveC();
    const std::string earlier = "@echo off\r\nrem left here earlier\r\n";
    ASSERT_TRUE(makeFile(join(root, "norvu.bat"), earlier));
    LinuxFileProbe rootProbe(root, root);
    LinuxScriptWriter rootWriter(root, root);
    WaitingLauncher rootLauncher(prefix, root);
    RecordingView rootView;
    PanelController panel(rootView, dialogs,
                          {rootProbe, rootWriter, rootLauncher, programEnd, links});
    panel.onLoad();
    const Sandbox::Snapshot before = sandbox->snapshot();

    for (const Click which : {Click::Reset, Click::Uninstall, Click::Install}) {
        dialogs.shown.clear();
        click(panel, which);
        panel.onApplyClick();  // not offered: nothing was written for it to run
        EXPECT_EQ(dialogs.shown,
                  (std::vector<Shown>{{"The folder norvu here is C:\\norvu itself: start the panel "
                                       "from the folder that holds the files to install.",
                                       "Norvu Utility", false},
                                      {"File does not exist.", "Norvu Utility", false}}));
    }
    EXPECT_EQ(rootLauncher.launches(), 0) << "script output:\n" << rootLauncher.lastRun().output;
    EXPECT_EQ(Sandbox::goneFiles(before, sandbox->snapshot()), std::set<std::string>{});
    EXPECT_TRUE(sandbox->exists("C:\\norvu\\sbin\\norvu.exe"));
    EXPECT_EQ(prefix.serviceState(), ServiceState::Running);
    EXPECT_EQ(readFile(join(root, "norvu.bat")), earlier);
    removeAll(join(root, "norvu.bat"));
}

}  // namespace
}  // namespace norvu::testing
