// Launches that must fail before Wine is reached, each for its own reason: no interpreter on
// PATH, one only in the working directory, one that cannot be executed, one without the execute
// permission; and what a launch gives Wine's console, seen by a stand-in for it that records how
// it was started. Nothing of these needs Wine.

#include "launcher_linux.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "native_files.h"
#include "wait_until.h"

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

    const LaunchResult result = launcher.launch("norvu.bat", "@echo off\r\n");
    EXPECT_FALSE(result.started);
    EXPECT_EQ(result.reason, row.reason);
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
    void plant(const std::string& end) {
        ASSERT_TRUE(plantConsole(
            join(bin_, "wineconsole"),
            "#!/bin/sh\n"
            "here=${0%/*}\n"
            "printf '%s\\n' \"$@\" > \"$here/argv\"\n"
            "pwd > \"$here/directory\"\n"
            "printf '%s\\n' \"$WINEPREFIX\" \"$WINEDEBUG\" \"$PATH\" > \"$here/variables\"\n" +
                end + "\n",
            0755));
    }

    // Launches norvu.bat and waits for its run to end; its exit status then.
    std::optional<int> launchAndWait() {
        LinuxLauncher launcher(work_, prefix_, bin_, join(dir_.path(), "records"));
        const LaunchResult result =
            launcher.launch("norvu.bat", readFile(join(work_, "norvu.bat")).value_or(""));
        EXPECT_TRUE(result.started) << result.reason;
        EXPECT_TRUE(waitUntil([&] { return !launcher.runInProgress(); }));
        return launcher.takeExitStatus();
    }

    TempDir dir_;
    std::string work_ = join(dir_.path(), "work");
    std::string bin_ = join(dir_.path(), "bin");
    std::string prefix_ = join(dir_.path(), "prefix");
};

// Wine's console runs the system's cmd on the script, named by ".\" so that cmd looks for it in
// its current directory alone, the working directory; first on the line that keeps a failed run's
// console open.
TEST_F(StandInConsole, IsGivenCmdOnTheScriptOfTheWorkingDirectory) {
    ASSERT_NO_FATAL_FAILURE(plant("exit 0"));
    EXPECT_EQ(launchAndWait(), 0);
    const std::string expected = "cmd\n/s\n/v:on\n/c\n.\\norvu.bat & ";
    EXPECT_EQ(readFile(join(bin_, "argv")).value_or("").substr(0, expected.size()), expected);
    EXPECT_EQ(readFile(join(bin_, "directory")), work_ + "\n");
    EXPECT_EQ(readFile(join(bin_, "variables")), prefix_ + "\n-all\n" + bin_ + "\n");
    EXPECT_EQ(kind(join(work_, "fake-ran")), Kind::Missing) << "wine itself was run";
}

// The console's Unix status is the run's: its exit code as Wine gives it (the low 8 bits of the
// script's code), or 128 and the signal's number for a console that was killed.
TEST_F(StandInConsole, EndsWithTheStatusOfTheConsole) {
    struct Row {
        const char* end;
        int status;
    };
    for (const Row& row : {Row{"exit 7", 7}, Row{"exit 255", 255}, Row{"kill -TERM $$", 143}}) {
        ASSERT_NO_FATAL_FAILURE(plant(row.end));
        EXPECT_EQ(launchAndWait(), row.status) << row.end;
    }
}

}  // namespace
}  // namespace norvu::testing
