// Launches that must fail before Wine is reached, each for its own reason: no interpreter on
// PATH, one only in the working directory, one that cannot be executed, one without the execute
// permission; and what a launch gives Wine's console, seen by a stand-in for it that records how
// it was started. Nothing of these needs Wine.

#include "platform/launcher_linux.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/code_file.h"
#include "tests/support/native_files.h"
#include "tests/support/run_end.h"
#include "tests/support/wait_until.h"

namespace norvu::testing {
namespace {

constexpr const char* notFound =
    "No Windows command interpreter is installed (wineconsole was not found on PATH).";

// A "wineconsole" at `path` with these bytes and this mode.
bool plantConsole(const std::string& path, const std::string& bytes, mode_t mode) {
    return makeFile(path, bytes) && chmod(path.c_str(), mode) == 0;
}

// A script that leaves a mark beside itself, should it ever be run.
const std::string leavesAMark = "#!/bin/sh\necho ran > \"$(dirname \"$0\")/fake-ran\"\n";

struct RefusedLaunch {
    const char* name;
    // Plants the interpreter below the temporary directory; the PATH the launcher is given.
    std::function<std::string(const std::string& root)> plant;
    std::string reason;
};

void PrintTo(const RefusedLaunch& row, std::ostream* out) {
    *out << row.name;
}

const std::vector<RefusedLaunch> refusedLaunches = {
    {"NoInterpreterOnPath",
     [](const std::string& root) {
         makeDirectory(join(root, "bin"));
         return join(root, "bin");
     },
     notFound},
    // ".", an empty entry, a relative one, and the working directory by its absolute name.
    {"InterpreterOnlyInTheWorkingDirectory",
     [](const std::string& root) {
         const std::string work = join(root, "work");
         plantConsole(join(work, "wineconsole"), leavesAMark, 0755);
         return ".::work:" + work;
     },
     notFound},
    {"InterpreterThatCannotBeExecuted",
     [](const std::string& root) {
         plantConsole(join(root, "bin/wineconsole"),
                      std::string("\x7f"
                                  "ELF garbage",
                                  12),
                      0755);
         plantConsole(join(root, "bin/wine"), "#!/bin/sh\n", 0755);
         return join(root, "bin");
     },
     "wineconsole could not be started (Exec format error)."},
    // Without the execute permission it is no interpreter, and the search goes past it.
    {"NonExecutableInterpreterIsSkipped",
     [](const std::string& root) {
         plantConsole(join(root, "bin/wineconsole"), leavesAMark, 0644);
         return join(root, "bin");
     },
     notFound},
};

class RefusedLaunches : public ::testing::TestWithParam<RefusedLaunch> {};

TEST_P(RefusedLaunches, SayWhyAndStartNothing) {
    const RefusedLaunch& row = GetParam();
    TempDir dir;
    const std::string work = join(dir.path(), "work");
    ASSERT_TRUE(makeFile(join(work, "norvu.bat"), "@echo off\r\n"));
    const std::string searchPath = row.plant(dir.path());
    LinuxLauncher launcher(work, join(dir.path(), "prefix"), searchPath,
                           join(dir.path(), "records"));
    ASSERT_TRUE(launcher.reserve());

    const LaunchResult result = launcher.launch("norvu.bat", "@echo off\r\n");
    EXPECT_EQ(result.state, LaunchResult::State::Failed);
    EXPECT_EQ(result.reason, row.reason);
    EXPECT_TRUE(LinuxLauncher(work, "", searchPath, join(dir.path(), "records")).reserve())
        << "the refused launch kept its claim";
    EXPECT_FALSE(launcher.runInProgress());
    EXPECT_EQ(kind(join(dir.path(), "prefix")), Kind::Missing) << "no prefix is made";
    EXPECT_EQ(kind(join(work, "fake-ran")), Kind::Missing) << "no planted interpreter ran";
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedLaunches, ::testing::ValuesIn(refusedLaunches),
                         [](const auto& row) { return std::string(row.param.name); });

// A "wineconsole" that writes its arguments, one a line, its current directory and the Wine
// variables it was given beside itself, then ends as `end` says; and a "wine" beside it, which the
// launcher wants to find as well and which must never run.
class StandInConsole : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(makeFile(join(work_, "norvu.bat"), "@echo off\r\n"));
        ASSERT_TRUE(makeDirectory(bin_));
        ASSERT_TRUE(plantConsole(join(bin_, "wine"), leavesAMark, 0755));
    }

    // The stand-in has nothing but the shell: its PATH is the launcher's, this directory alone.
    void plant(const std::string& end, const std::string& program = "wineconsole") {
        ASSERT_TRUE(plantConsole(
            join(bin_, program),
            "#!/bin/sh\n"
            "here=${0%/*}\n"
            "printf '%s\\n' \"$@\" > \"$here/argv\"\n"
            "pwd > \"$here/directory\"\n"
            "printf '%s\\n' \"$WINEPREFIX\" \"$WINEDEBUG\" \"$PATH\" > \"$here/variables\"\n" +
                end + "\n",
            0755));
    }

    // Launches norvu.bat and waits for its run to end; how it ended then.
    RunEnd launchAndWait(ScriptConsole console = ScriptConsole::OwnWindow) {
        LinuxLauncher launcher(work_, prefix_, bin_, join(dir_.path(), "records"), console);
        const LaunchResult result =
            launcher.launch("norvu.bat", readFile(join(work_, "norvu.bat")).value_or(""));
        EXPECT_TRUE(result.started()) << result.reason;
        EXPECT_TRUE(waitUntil([&] { return !launcher.runInProgress(); }));
        const std::optional<RunEnd> end = launcher.takeRunEnd();
        EXPECT_TRUE(end) << "the run's end is not known";
        EXPECT_EQ(launcher.takeRunEnd(), std::nullopt) << "an end is given once";
        return end.value_or(RunEnd{});
    }

    TempDir dir_;
    std::string work_ = join(dir_.path(), "work");
    std::string bin_ = join(dir_.path(), "bin");
    std::string prefix_ = join(dir_.path(), "prefix");
};

// The name on the console's line that is there while the launcher can read the code file: a
// descriptor of this process's own, as Wine's programs name it.
std::string readerNameOf(const std::string& line) {
    const std::string before =
        "if not exist \\\\?\\unix\\proc\\" + std::to_string(getpid()) + "\\fd\\";
    const std::size_t start = line.find(before);
    if (start == std::string::npos) {
        return {};
    }
    const std::size_t end = line.find(' ', start + before.size());
    return line.substr(start + 13, end - start - 13);
}

// Wine's console runs the system's cmd, with no AutoRun commands and with command extensions, on
// a line that runs the script of its current directory, the working directory, named by ".\" so
// that cmd looks for it nowhere else, in a cmd of its own; that keeps a failed run's console open
// by a third cmd that it does not wait for; and that leaves the full exit code in a file of the
// launcher's, which it removes itself where the launcher has gone. The codes are read with `!`, as
// each command runs: Windows' cmd expands `%...%` once for the whole line, before the script has
// run.
TEST_F(StandInConsole, IsGivenCmdOnTheScriptOfTheWorkingDirectory) {
    ASSERT_NO_FATAL_FAILURE(plant("exit 0"));
    EXPECT_EQ(launchAndWait().exitCode, 0);
    const std::string argv = readFile(join(bin_, "argv")).value_or("");
    const std::string codeFile = codeFileNamedIn(argv);
    EXPECT_TRUE(codeFile.starts_with('/') && codeFile.find("/norvu-exit-") != std::string::npos)
        << argv;
    std::string wineName = "\\\\?\\unix" + codeFile;
    std::replace(wineName.begin(), wineName.end(), '/', '\\');
    const std::string cmd = "C:\\windows\\system32\\cmd.exe";
    const std::string reader = readerNameOf(argv);
    EXPECT_FALSE(reader.empty()) << argv;
    EXPECT_EQ(argv, "cmd\n/d\n/e:on\n/s\n/v:on\n/c\n" + cmd +
                        " /d /e:on /c .\\norvu.bat & set norvu_exit=!errorlevel!& echo "
                        "!norvu_exit!>" +
                        wineName + "& (if not exist " + reader + " del " + wineName +
                        ")& (if !norvu_exit! neq 0 start /b " + cmd +
                        " /d /c echo.^&echo norvu.bat ended with exit code !norvu_exit!. Press a "
                        "key to close this window.^&pause^>nul)& set /a "
                        "norvu_low=norvu_exit^&255 >nul& (if !norvu_low! equ 0 if !norvu_exit! "
                        "neq 0 set norvu_low=1)& exit !norvu_low!\n");
    EXPECT_EQ(readFile(join(bin_, "directory")), work_ + "\n");
    EXPECT_EQ(readFile(join(bin_, "variables")), prefix_ + "\n-all\n" + bin_ + "\n");
    EXPECT_EQ(kind(join(work_, "fake-ran")), Kind::Missing) << "wine itself was run";
    EXPECT_EQ(kind(codeFile), Kind::Missing) << "the code file was left behind";
}

// In the caller's console Wine's cmd is started by wine itself, on the same line without the
// console's keeper: the script in a cmd of its own, its full code left in the launcher's file.
TEST_F(StandInConsole, InTheCallersConsoleWineIsGivenTheLineWithoutTheKeeper) {
    ASSERT_NO_FATAL_FAILURE(plant("exit 0", "wine"));
    ASSERT_TRUE(plantConsole(join(bin_, "wineconsole"), leavesAMark, 0755));
    EXPECT_EQ(launchAndWait(ScriptConsole::Caller).exitCode, 0);
    const std::string argv = readFile(join(bin_, "argv")).value_or("");
    std::string wineName = "\\\\?\\unix" + codeFileNamedIn(argv);
    std::replace(wineName.begin(), wineName.end(), '/', '\\');
    const std::string cmd = "C:\\windows\\system32\\cmd.exe";
    const std::string reader = readerNameOf(argv);
    EXPECT_FALSE(reader.empty()) << argv;
    EXPECT_EQ(argv, "cmd\n/d\n/e:on\n/s\n/v:on\n/c\n" + cmd +
                        " /d /e:on /c .\\norvu.bat & set norvu_exit=!errorlevel!& echo "
                        "!norvu_exit!>" +
                        wineName + "& (if not exist " + reader + " del " + wineName +
                        ")& set /a norvu_low=norvu_exit^&255 >nul& (if !norvu_low! equ 0 if "
                        "!norvu_exit! neq 0 set norvu_low=1)& exit !norvu_low!\n");
    EXPECT_EQ(kind(join(work_, "fake-ran")), Kind::Missing) << "wineconsole was run";
}

// The console's Unix status is the run's: the full code the run wrote where that agrees with
// the status, else the status as Wine gives it (the low 8 bits of cmd's code, 1 for a code whose
// low 8 bits are 0), or 128 and the signal's number for a console that was killed. A run that
// left its code file empty, or whose console a signal ended, did not reach its own end.
TEST_F(StandInConsole, EndsWithTheFullCodeOrTheStatusOfTheConsole) {
    using Kind = RunEnd::Kind;
    struct Row {
        std::string end;
        RunEnd ended;
    };
    // Its PATH holds nothing but itself.
    const std::string writes = "printf '%s\\r\\n' ";
    const std::string theFile =
        "\"$(/usr/bin/sed -n 's/.*>\\\\\\\\?\\\\unix\\([^& ]*\\).*/\\1/p' \"$here/argv\" | "
        "/usr/bin/tr '\\\\' /)\"";
    const std::string toTheFile = " > " + theFile + "; ";
    const std::vector<Row> rows = {
        {"exit 7", RunEnd::of(Kind::ConsoleClosed, 7)},
        {"exit 255", RunEnd::of(Kind::ConsoleClosed, 255)},
        {"kill -TERM $$", {Kind::Killed, 143, SIGTERM, "TERM", "wineconsole"}},
        {"kill -KILL $$", {Kind::Killed, 137, SIGKILL, "KILL", "wineconsole"}},
        // A signal ends the run whatever its code file says.
        {writes + "0" + toTheFile + "kill -HUP $$",
         {Kind::Killed, 129, SIGHUP, "HUP", "wineconsole"}},
        {writes + "9009" + toTheFile + "exit 49", RunEnd::of(Kind::OwnExit, 9009)},
        {writes + "256" + toTheFile + "exit 1", RunEnd::of(Kind::OwnExit, 256)},
        {writes + "-1073741510" + toTheFile + "exit 58", RunEnd::of(Kind::OwnExit, -1073741510)},
        {writes + "0" + toTheFile + "exit 0", RunEnd::of(Kind::OwnExit, 0)},
        // A code that does not agree with the status is not the run's.
        {writes + "256" + toTheFile + "exit 7", RunEnd::of(Kind::OwnExit, 7)},
        {writes + "x" + toTheFile + "exit 9", RunEnd::of(Kind::OwnExit, 9)},
        // A code file removed by another hand tells nothing either way.
        {"/bin/rm -f " + theFile + "; exit 5", RunEnd::of(Kind::OwnExit, 5)},
    };
    for (const Row& row : rows) {
        ASSERT_NO_FATAL_FAILURE(plant(row.end));
        EXPECT_EQ(launchAndWait(), row.ended) << row.end;
    }
}

}  // namespace
}  // namespace norvu::testing
