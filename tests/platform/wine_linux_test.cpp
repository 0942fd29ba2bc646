// Real launches under Wine and Wine's own view of the attributes the probe writes. WINEPREFIX
// names the test prefix (its wineserver persistent) while these run.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "panel/outcome_text.h"
#include "panel/panel_controller.h"
#include "platform/file_probe_linux.h"
#include "platform/launcher_linux.h"
#include "platform/script_writer_linux.h"
#include "platform/wine_paths_linux.h"
#include "tests/support/left_program.h"
#include "tests/support/native_files.h"
#include "tests/support/recording_doubles.h"
#include "tests/support/run_end.h"
#include "tests/support/wait_until.h"
#include "tests/support/wine_prefix.h"
#include "tests/support/wine_processes.h"

namespace norvu::testing {
namespace {

using namespace std::chrono_literals;

class UnderWine : public ::testing::Test {
protected:
    void SetUp() override {
        const char* path = std::getenv("PATH");
        if (!wine_.valid() || path == nullptr) {
            GTEST_SKIP() << "WINEPREFIX names no test prefix";
        }
        prefix_ = wine_.root();
        path_ = path;
    }

    // A failed test may leave its script running: every process of the test prefix, which this
    // test holds alone, ends with it.
    void TearDown() override {
        if (HasFailure() && wine_.valid()) {
            wine_.restartServer();
        }
    }

    // Writes the script and keeps its bytes, which the launch is given.
    bool writeScript(const std::string& work, const std::vector<std::string>& lines) {
        written_ = LinuxScriptWriter(WinePaths("", work)).write("norvu.bat", lines);
        return written_.has_value();
    }

    TempDir dir_;
    WinePrefix wine_;
    std::optional<std::string> written_;
    std::string prefix_;
    std::string path_;
};

TEST_F(UnderWine, LaunchRunsTheScriptInANonAsciiWorkingDirectory) {
    const std::string work = join(dir_.path(), "Arbeit \xC3\xBC\xE2\x82\xAC");
    ASSERT_TRUE(makeDirectory(work));
    ASSERT_TRUE(writeScript(
        work, {"@echo off", "Title Norvu V 2.7 Proxy for Windows.......", "echo ran> mark.txt"}));
    LinuxLauncher launcher(work, prefix_, path_);

    const auto start = std::chrono::steady_clock::now();
    const LaunchResult result = launcher.launch("norvu.bat", *written_);
    ASSERT_TRUE(result.started()) << result.reason;
    EXPECT_TRUE(waitUntil([&] { return readFile(join(work, "mark.txt")) == "ran\r\n"; }));
    EXPECT_TRUE(waitUntil([&] { return !launcher.runInProgress(); }));
    std::printf("launch to end of run: %lld ms\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - start)
                                           .count()));
}

TEST_F(UnderWine, LastRunIsActiveExactlyWhileTheScriptRuns) {
    const std::string work = join(dir_.path(), "work");
    ASSERT_TRUE(makeDirectory(work));
    // The script waits for the test's go-ahead, so the test knows it is still running.
    ASSERT_TRUE(writeScript(
        work, {"@echo off", "echo started> started.txt", ":wait", "if exist go.txt goto done",
               "ping -n 2 127.0.0.1 > nul", "goto wait", ":done", "echo finished> finished.txt"}));
    LinuxLauncher launcher(work, prefix_, path_);

    ASSERT_TRUE(launcher.launch("norvu.bat", *written_).started());
    EXPECT_TRUE(launcher.runInProgress());
    ASSERT_TRUE(waitUntil([&] { return kind(join(work, "started.txt")) == Kind::File; }));
    EXPECT_TRUE(launcher.runInProgress());
    EXPECT_EQ(kind(join(work, "finished.txt")), Kind::Missing);
    ASSERT_TRUE(makeFile(join(work, "go.txt")));
    ASSERT_TRUE(waitUntil([&] { return !launcher.runInProgress(); }));
    // The process has ended no earlier than the script's last line.
    EXPECT_EQ(kind(join(work, "finished.txt")), Kind::File);
    EXPECT_FALSE(launcher.runInProgress());
}

TEST_F(UnderWine, InterpreterInTheWorkingDirectoryIsNotRun) {
    const std::string work = join(dir_.path(), "work");
    ASSERT_TRUE(makeDirectory(work));
    const std::string fake = join(work, "wineconsole");
    ASSERT_TRUE(makeFile(fake, "#!/bin/sh\necho ran > \"$(dirname \"$0\")/fake-ran\"\n"));
    ASSERT_EQ(chmod(fake.c_str(), 0755), 0);
    // Wine's own scripts look for more of Wine on PATH: a planted "wine-stable" must not run
    // either.
    ASSERT_TRUE(makeFile(join(work, "wine-stable"), "#!/bin/sh\necho ran > fake-ran\n"));
    ASSERT_EQ(chmod(join(work, "wine-stable").c_str(), 0755), 0);
    ASSERT_TRUE(writeScript(work, {"@echo off", "echo ran> mark.txt"}));
    LinuxLauncher launcher(work, prefix_, ".::" + work + ":" + path_);

    ASSERT_TRUE(launcher.launch("norvu.bat", *written_).started());
    EXPECT_TRUE(waitUntil([&] { return kind(join(work, "mark.txt")) == Kind::File; }));
    EXPECT_TRUE(waitUntil([&] { return !launcher.runInProgress(); }));
    EXPECT_EQ(kind(join(work, "fake-ran")), Kind::Missing);
}

// A prefix that is not there yet: the launch makes its wineserver persistent first, so the server
// (and with it any service the script started) is still there after the script has ended and
// Wine's idle time-out has passed.
TEST_F(UnderWine, ServerOutlivesTheScript) {
    const std::string prefix = join(dir_.path(), "fresh-prefix");
    const WinePrefix fresh(prefix);
    // The server the launch makes persistent stays until it is ended, failed test or not.
    struct EndServer {
        const WinePrefix& prefix;
        ~EndServer() {
            (void)prefix.wineserver({"-k"});
            (void)prefix.wineserver({"-w"});
        }
    } endServer{fresh};
    const std::string work = join(dir_.path(), "work");
    ASSERT_TRUE(makeDirectory(work));
    ASSERT_TRUE(writeScript(work, {"@echo off", "echo ran> mark.txt"}));
    LinuxLauncher launcher(work, prefix, path_);

    ASSERT_TRUE(launcher.launch("norvu.bat", *written_).started());
    EXPECT_TRUE(waitUntil([&] { return kind(join(work, "mark.txt")) == Kind::File; }));
    EXPECT_TRUE(waitUntil([&] { return !launcher.runInProgress(); }));
    // Wine ends an idle server 3 s after its last process; nothing announces that it has not,
    // so give it well past that.
    std::this_thread::sleep_for(6s);
    // `wineserver -p` exits with 2 when a server of the prefix is already running.
    EXPECT_EQ(fresh.wineserver({"-p"}).exitCode, 2);
}

// The launcher gives the script's full exit code, in its own console window and in the caller's,
// though a Unix exit status carries only its low 8 bits (9009 ends wine as 49, 256 as 0), and an
// `exit` that ends the script's cmd too. The launcher's descriptor turns readable when the run
// ends, and then gives that code.
TEST_F(UnderWine, ExitStatusOfTheScriptReachesThePanel) {
    struct Row {
        const char* lastLine;
        int status;
    };
    int round = 0;
    for (const ScriptConsole console : {ScriptConsole::OwnWindow, ScriptConsole::Caller}) {
        for (const Row& row :
             {Row{"net start norvu-no-such-service", 1}, Row{"cmd /c exit 3", 3},
              Row{"cmd /c exit 1067", 1067}, Row{"exit 9009", 9009}, Row{"exit 256", 256},
              Row{"cmd /c exit -1073741510", -1073741510}, Row{"echo done", 0}}) {
            const std::string work = join(dir_.path(), "work-" + std::to_string(++round));
            ASSERT_TRUE(makeDirectory(work));
            ASSERT_TRUE(writeScript(work, {"@echo off", "echo first", row.lastLine}));
            LinuxLauncher launcher(work, prefix_, path_, join(dir_.path(), "records"), console);

            ASSERT_TRUE(launcher.launch("norvu.bat", *written_).started()) << row.lastLine;
            const std::optional<std::intptr_t> waitable = launcher.runEndWaitable();
            ASSERT_TRUE(waitable);
            pollfd ended{static_cast<int>(*waitable), POLLIN, 0};
            ASSERT_EQ(poll(&ended, 1, static_cast<int>(timeLeft().count())), 1) << row.lastLine;
            EXPECT_EQ(launcher.takeRunEnd(), RunEnd::of(RunEnd::Kind::OwnExit, row.status))
                << row.lastLine << (console == ScriptConsole::Caller ? " (caller's console)" : "");
        }
    }
}

// The run's cmd, or the process the launcher started, killed while its script waits: the run goes
// on until the script's own cmd has ended, and then the launcher says what was killed. Wine gives
// a killed program the exit code 0, so cmd's code alone would be a success.
TEST_F(UnderWine, RunWhoseCmdWasKilledGivesItsCause) {
    const std::string noCode =
        "cmd.exe ended before the script did, without its exit code: its console window was "
        "closed, or it was killed";
    struct Row {
        ScriptConsole console;
        int signal;
        bool (*killed)(const std::vector<std::string>&);
        std::string cause;
    };
    int round = 0;
    for (const Row& row : {Row{ScriptConsole::OwnWindow, SIGKILL, runsTheLine, noCode},
                           Row{ScriptConsole::Caller, SIGKILL, runsTheLine, noCode},
                           Row{ScriptConsole::OwnWindow, SIGTERM, runsTheLine, noCode},
                           Row{ScriptConsole::OwnWindow, SIGKILL, startsTheRun,
                               "wineconsole was killed (SIGKILL)"}}) {
        const std::string work = join(dir_.path(), "killed-" + std::to_string(++round));
        ASSERT_TRUE(makeDirectory(work));
        ASSERT_TRUE(writeScript(
            work, {"@echo off", "echo started> started.txt", ":wait", "if exist go.txt goto done",
                   "ping -n 2 127.0.0.1 > nul", "goto wait", ":done", "exit 3"}));
        LinuxLauncher launcher(work, prefix_, path_, join(dir_.path(), "records"), row.console);
        ASSERT_TRUE(launcher.launch("norvu.bat", *written_).started());
        ASSERT_TRUE(waitUntil([&] { return kind(join(work, "started.txt")) == Kind::File; }));
        std::optional<pid_t> line;
        std::optional<pid_t> script;
        ASSERT_TRUE(waitUntil([&] {
            line = wineProcess(prefix_, row.killed);
            script = wineProcess(prefix_, runsTheScript);
            return line && script;
        }));
        ASSERT_EQ(kill(*line, row.signal), 0);
        // The script's cmd goes on, and so does the run, until it has ended.
        ASSERT_TRUE(waitUntil([&] { return argumentsOf(*line).empty(); }));
        EXPECT_TRUE(launcher.runInProgress()) << row.signal;
        ASSERT_TRUE(makeFile(join(work, "go.txt")));
        ASSERT_TRUE(waitUntil([&] { return !launcher.runInProgress(); })) << row.signal;
        EXPECT_TRUE(argumentsOf(*script).empty());
        const std::optional<RunEnd> end = launcher.takeRunEnd();
        ASSERT_TRUE(end) << row.signal;
        EXPECT_EQ(OutcomeText::endCause(*end), row.cause) << row.signal;
        EXPECT_EQ(launcher.takeRunEnd(), std::nullopt) << "given once";
    }
}

TEST_F(UnderWine, AttribSeesWhatTheProbeSetsAndTheOtherWayRound) {
    const std::string driveC = WinePaths::driveCOf(prefix_);
    const std::string name = "norvu-probe-" + std::to_string(getpid());
    const std::string path = join(driveC, name + ".txt");
    ASSERT_TRUE(makeFile(path, "x"));
    LinuxFileProbe probe(WinePaths(driveC, dir_.path()));
    const std::string windowsName = "C:\\" + name + ".txt";
    // The attribute letters attrib shows before the name: "   H   C:\...".
    const auto attribLetters = [&] {
        const CommandResult listing = wine_.wine({"cmd", "/c", "attrib", windowsName}, dir_.path());
        EXPECT_EQ(listing.exitCode, 0) << listing.output;
        const std::size_t drive = listing.output.find(":\\");
        EXPECT_NE(drive, std::string::npos) << listing.output;
        const std::size_t at = drive == std::string::npos ? drive : drive - 1;
        const std::size_t lineStart = listing.output.rfind('\n', at);
        const std::size_t from = lineStart == std::string::npos ? 0 : lineStart + 1;
        return at == std::string::npos ? listing.output : listing.output.substr(from, at - from);
    };

    ASSERT_TRUE(probe.setAttributes(windowsName, FileAttributes::Hidden));
    const std::string hidden = attribLetters();
    EXPECT_NE(hidden.find('H'), std::string::npos) << hidden;

    ASSERT_EQ(wine_.wine({"cmd", "/c", "attrib", "-h", "+s", windowsName}, dir_.path()).exitCode,
              0);
    EXPECT_FALSE(probe.plainTest(windowsName));
    ASSERT_EQ(wine_.wine({"cmd", "/c", "attrib", "-s", windowsName}, dir_.path()).exitCode, 0);
    EXPECT_TRUE(probe.plainTest(windowsName));

    ASSERT_TRUE(probe.setAttributes(windowsName, FileAttributes::Normal));
    const std::string normal = attribLetters();
    EXPECT_EQ(normal.find_first_of("HSR"), std::string::npos) << normal;
    EXPECT_TRUE(probe.remove(windowsName));
}

// ---- A program left running by the script

// A Unix path as Wine's programs name it, on drive Z:.
std::string onDriveZ(const std::string& path) {
    std::string windows = "Z:" + path;
    for (char& c : windows) {
        c = c == '/' ? '\\' : c;
    }
    return windows;
}

// Writes these lines whatever the controller asked for, through the real writer.
class FixedScriptWriter : public ScriptWriter {
public:
    FixedScriptWriter(const std::string& work, std::vector<std::string> lines)
        : writer_(WinePaths("", work)), lines_(std::move(lines)) {}
    std::optional<std::string> write(std::string_view path,
                                     const std::vector<std::string>& /*lines*/) override {
        return writer_.write(path, lines_);
    }

private:
    LinuxScriptWriter writer_;
    std::vector<std::string> lines_;
};

// A panel of the working directory: the real probe, the real launcher, a fixed script.
struct PanelOver {
    PanelOver(const std::string& driveC, const std::string& work, const std::string& prefix,
              const std::string& searchPath, const std::string& records,
              std::vector<std::string> lines)
        : probe(WinePaths(driveC, work)),
          writer(work, std::move(lines)),
          launcher(work, prefix, searchPath, records) {}

    LinuxFileProbe probe;
    FixedScriptWriter writer;
    LinuxLauncher launcher;
    RecordingView view;
    ScriptedDialogs dialogs;
    RecordingProgramEnd programEnd;
    ScriptedLinks links;
    PanelController controller{view, dialogs, {probe, writer, launcher, programEnd, links}};
};

class ProgramLeftRunning : public UnderWine, public ::testing::WithParamInterface<LeftProgram> {};

// The run ends with the script's cmd: a program the script leaves behind, with every handle cmd
// could give it, neither keeps the panels refusing once the run's panel has taken its end, nor
// keeps the script from being removed.
TEST_P(ProgramLeftRunning, HoldsNothingOnceTheInterpreterHasEnded) {
    const std::string work = join(dir_.path(), "work");
    const std::string marks = join(dir_.path(), "marks");
    const std::string driveC = join(dir_.path(), "c");
    const std::string records = join(dir_.path(), "records");
    for (const std::string& directory : {work, marks, driveC}) {
        ASSERT_TRUE(makeDirectory(directory));
    }
    const std::vector<std::string> lingering =
        lingeringScript(GetParam(), onDriveZ(NORVU_LINGERER), onDriveZ(marks));
    const EndsEverything ends(work, marks);
    PanelOver first(driveC, work, prefix_, path_, records, lingering);
    first.controller.onUninstallClick();
    first.controller.onApplyClick();
    ASSERT_TRUE(first.dialogs.shown.empty()) << first.dialogs.shown.front().prompt;
    ASSERT_TRUE(waitUntil([&] { return kind(join(marks, "lingering.txt")) == Kind::File; }));

    // While cmd runs, a second panel refuses and leaves the running script in place.
    PanelOver second(driveC, work, prefix_, path_, records, {"@echo off", "echo second> x.txt"});
    second.controller.onResetClick();
    EXPECT_EQ(second.dialogs.shown,
              (std::vector<Shown>{{"The last action is still running.", "Norvu Utility", false}}));
    second.controller.onExitClick();
    EXPECT_NE(readFile(join(work, "norvu.bat")).value_or("").find("goto wait"), std::string::npos);

    // cmd ends; the program it left goes on.
    ASSERT_TRUE(makeFile(join(work, "go.txt")));
    const std::optional<std::intptr_t> waitable = first.launcher.runEndWaitable();
    ASSERT_TRUE(waitable);
    pollfd ended{static_cast<int>(*waitable), POLLIN, 0};
    ASSERT_EQ(poll(&ended, 1, 120000), 1);
    ASSERT_EQ(kind(join(marks, "lingering.txt")), Kind::File);
    // The panel takes the run's end, as a window does when it is told.
    EXPECT_FALSE(first.launcher.runInProgress());

    // The next action is accepted and writes its script; Exit removes it.
    PanelOver next(driveC, work, prefix_, path_, records, {"@echo off", "echo next> x.txt"});
    EXPECT_FALSE(next.launcher.runInProgress());
    next.controller.onResetClick();
    EXPECT_TRUE(next.dialogs.shown.empty()) << next.dialogs.shown.front().prompt;
    EXPECT_EQ(readFile(join(work, "norvu.bat")), "@echo off\r\necho next> x.txt\r\n");
    first.controller.onResetClick();
    EXPECT_TRUE(first.dialogs.shown.empty()) << first.dialogs.shown.front().prompt;
    EXPECT_NE(readFile(join(work, "norvu.bat")).value_or("").find("goto wait"), std::string::npos);
    first.controller.onExitClick();
    EXPECT_EQ(kind(join(work, "norvu.bat")), Kind::Missing);
    EXPECT_EQ(first.programEnd.ends, 1);
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramLeftRunning, ::testing::ValuesIn(leftPrograms),
                         [](const ::testing::TestParamInfo<LeftProgram>& row) {
                             return std::string(row.param.name);
                         });

// ---- The locale Wine names the working folder in

struct LocaleCase {
    const char* name;
    const char* all;
    const char* ctype;
    const char* lang;
    const char* folder;
    bool runs;
};

void PrintTo(const LocaleCase& row, std::ostream* out) {
    *out << row.name;
}

// Where Wine cannot open the working folder it starts cmd in C:\windows: a norvu.bat planted there
// must never run. Either the script of the folder runs, or the launch says why not.
class LocaleOfWine : public UnderWine, public ::testing::WithParamInterface<LocaleCase> {};

TEST_P(LocaleOfWine, RunsTheFoldersScriptOrRefusesIt) {
    const LocaleCase& row = GetParam();
    const std::string work = join(dir_.path(), row.folder);
    const std::string marks = join(dir_.path(), "marks");
    ASSERT_TRUE(makeDirectory(work));
    ASSERT_TRUE(makeDirectory(marks));
    const std::string planted = join(wine_.driveC(), "windows/norvu.bat");
    ASSERT_TRUE(makeFile(planted, "echo planted> " + onDriveZ(marks) + "\\planted.txt\r\n"));
    struct Restore {
        std::string planted;
        std::vector<std::pair<const char*, std::optional<std::string>>> variables;
        ~Restore() {
            std::remove(planted.c_str());
            for (const auto& [name, value] : variables) {
                value ? setenv(name, value->c_str(), 1) : unsetenv(name);
            }
        }
    } restore{planted, {}};
    for (const auto& [name, value] :
         {std::pair{"LC_ALL", row.all}, std::pair{"LC_CTYPE", row.ctype},
          std::pair{"LANG", row.lang}}) {
        const char* was = std::getenv(name);
        restore.variables.emplace_back(name, was ? std::optional<std::string>(was) : std::nullopt);
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    ASSERT_TRUE(writeScript(work, {"@echo off", "echo ran> mark.txt"}));
    LinuxLauncher launcher(work, prefix_, path_, join(dir_.path(), "records"));

    const LaunchResult result = launcher.launch("norvu.bat", *written_);
    EXPECT_EQ(result.started(), row.runs) << result.reason;
    EXPECT_TRUE(waitUntil([&] { return !launcher.runInProgress(); }));
    if (row.runs) {
        EXPECT_EQ(readFile(join(work, "mark.txt")), "ran\r\n");
    } else {
        EXPECT_NE(result.reason.find("Wine cannot use the working directory: its name is not "
                                     "ASCII"),
                  std::string::npos)
            << result.reason;
    }
    EXPECT_EQ(kind(join(marks, "planted.txt")), Kind::Missing);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LocaleOfWine,
    ::testing::Values(LocaleCase{"AsciiInC", "C", nullptr, nullptr, "work", true},
                      LocaleCase{"UmlautInC", "C", nullptr, nullptr, "Arbeit \xC3\xBC", false},
                      LocaleCase{"EuroInLangC", nullptr, nullptr, "C", "\xE2\x82\xAC", false},
                      LocaleCase{"CAboveUtf8", "C", nullptr, "C.UTF-8", "\xC3\x81", false},
                      LocaleCase{"NotInstalled", nullptr, nullptr, "xx_YY.UTF-8", "\xC3\x90",
                                 false},
                      LocaleCase{"Utf8CtypeAboveC", nullptr, "C.UTF-8", "C", "\xC3\xBC", true},
                      LocaleCase{"CCtypeAboveUtf8", nullptr, "C", "C.UTF-8", "\xC3\xBC", false},
                      LocaleCase{"Utf8", nullptr, nullptr, "C.UTF-8", "\xE6\x97\xA5", true},
                      LocaleCase{"Latin1BytesInUtf8", nullptr, nullptr, "C.UTF-8", "l\xE9", true}),
    [](const ::testing::TestParamInfo<LocaleCase>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace norvu::testing
