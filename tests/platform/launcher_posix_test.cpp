// Launches that must fail before Wine is reached: no interpreter on PATH, one only in the working
// directory, one that cannot be executed. Nothing of these needs Wine.

#include "launcher_posix.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "native_files.h"

namespace norvu::testing {
namespace {

// A "wineconsole" that leaves a mark where it runs, should it ever be run.
void plantFakeConsole(const std::string& directory) {
    const std::string fake = join(directory, "wineconsole");
    ASSERT_TRUE(makeFile(fake, "#!/bin/sh\necho ran > \"$(dirname \"$0\")/fake-ran\"\n"));
    ASSERT_EQ(chmod(fake.c_str(), 0755), 0);
}

TEST(PosixLauncher, ReportsThatNoInterpreterIsInstalled) {
    TempDir dir;
    const std::string emptyBin = join(dir.path(), "bin");
    ASSERT_TRUE(makeDirectory(emptyBin));
    ASSERT_TRUE(makeFile(join(dir.path(), "work/norvu.bat"), "@echo off\r\n"));
    PosixLauncher launcher(join(dir.path(), "work"), join(dir.path(), "prefix"), emptyBin);

    const LaunchResult result = launcher.launch("norvu.bat");
    EXPECT_FALSE(result.started);
    EXPECT_EQ(result.reason,
              "No Windows command interpreter is installed (wineconsole was not found on PATH).");
    EXPECT_FALSE(launcher.lastRunActive());
    EXPECT_EQ(kind(join(dir.path(), "prefix")), Kind::Missing);
}

TEST(PosixLauncher, NeverRunsAnInterpreterFromTheWorkingDirectory) {
    TempDir dir;
    const std::string work = join(dir.path(), "work");
    ASSERT_TRUE(makeFile(join(work, "norvu.bat"), "@echo off\r\n"));
    plantFakeConsole(work);
    // ".", an empty entry, a relative one, and the working directory by its absolute name.
    PosixLauncher launcher(work, join(dir.path(), "prefix"), ".::work:" + work);

    const LaunchResult result = launcher.launch("norvu.bat");
    EXPECT_FALSE(result.started);
    EXPECT_FALSE(result.reason.empty());
    EXPECT_EQ(kind(join(work, "fake-ran")), Kind::Missing);
}

TEST(PosixLauncher, ReportsAnInterpreterThatCannotBeExecuted) {
    TempDir dir;
    const std::string bin = join(dir.path(), "bin");
    ASSERT_TRUE(makeFile(join(bin, "wineconsole"), std::string("\x7f"
                                                               "ELF garbage",
                                                               12)));
    ASSERT_EQ(chmod(join(bin, "wineconsole").c_str(), 0755), 0);
    ASSERT_TRUE(makeFile(join(dir.path(), "work/norvu.bat"), "@echo off\r\n"));
    PosixLauncher launcher(join(dir.path(), "work"), join(dir.path(), "prefix"), bin);

    const LaunchResult result = launcher.launch("norvu.bat");
    EXPECT_FALSE(result.started);
    EXPECT_NE(result.reason.find("wineconsole could not be started"), std::string::npos)
        << result.reason;
    EXPECT_EQ(result.reason.find('\n'), std::string::npos);
    EXPECT_FALSE(launcher.lastRunActive());
}

TEST(PosixLauncher, SkipsANonExecutableInterpreter) {
    TempDir dir;
    const std::string bin = join(dir.path(), "bin");
    ASSERT_TRUE(makeFile(join(bin, "wineconsole"), "#!/bin/sh\n"));
    ASSERT_EQ(chmod(join(bin, "wineconsole").c_str(), 0644), 0);
    ASSERT_TRUE(makeDirectory(join(dir.path(), "work")));
    PosixLauncher launcher(join(dir.path(), "work"), "", bin);
    EXPECT_FALSE(launcher.launch("norvu.bat").started);
}

}  // namespace
}  // namespace norvu::testing
