// Launches that must fail before Wine is reached, each for its own reason: no interpreter on
// PATH, one only in the working directory, one that cannot be executed, one without the execute
// permission. Nothing of these needs Wine.

#include "launcher_linux.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "native_files.h"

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
    LinuxLauncher launcher(work, join(dir.path(), "prefix"), searchPath);

    const LaunchResult result = launcher.launch("norvu.bat", "@echo off\r\n");
    EXPECT_FALSE(result.started);
    EXPECT_EQ(result.reason, row.reason);
    EXPECT_FALSE(launcher.runInProgress());
    EXPECT_EQ(kind(join(dir.path(), "prefix")), Kind::Missing) << "no prefix is made";
    EXPECT_EQ(kind(join(work, "fake-ran")), Kind::Missing) << "no planted interpreter ran";
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedLaunches, ::testing::ValuesIn(refusedLaunches),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace norvu::testing
