// Real launches of scripts by the system's cmd.exe (under Wine when cross-built).
#include "launcher_win32.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "native_files.h"
#include "unicode_win32.h"
#include "wait_until.h"

namespace norvu::testing {
namespace {

namespace fs = std::filesystem;

std::string contents(const std::string& path) {
    return readFile(path).value_or("");
}

class Win32LauncherTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(makeDirectory(work_));
        ASSERT_TRUE(makeDirectory(elsewhere_));
    }

    TempDir root_;
    std::string work_ = join(root_.path(), "work");
    std::string elsewhere_ = join(root_.path(), "elsewhere");
};

TEST_F(Win32LauncherTest, RunsTheScriptOfTheWorkingDirectoryThere) {
    ASSERT_TRUE(makeFile(join(work_, "norvu.bat"),
                         "@echo off\r\ncd > where.txt\r\necho done> mark.txt\r\n"));
    Win32Launcher launcher(toWide(work_));

    const LaunchResult result = launcher.launch("norvu.bat");

    ASSERT_TRUE(result.started) << result.reason;
    EXPECT_TRUE(result.reason.empty());
    ASSERT_TRUE(waitUntil([&] { return !launcher.lastRunActive(); }));
    EXPECT_EQ(contents(join(work_, "mark.txt")), "done\r\n");
    const std::string where = contents(join(work_, "where.txt"));
    EXPECT_TRUE(fs::equivalent(where.substr(0, where.find('\r')), work_)) << where;
}

TEST_F(Win32LauncherTest, LastRunIsActiveExactlyUntilTheScriptEnds) {
    ASSERT_TRUE(
        makeFile(join(work_, "norvu.bat"),
                 "@echo off\r\n:wait\r\nif not exist go.txt goto wait\r\necho done> mark.txt\r\n"));
    Win32Launcher launcher(toWide(work_));
    EXPECT_FALSE(launcher.lastRunActive());

    ASSERT_TRUE(launcher.launch("norvu.bat").started);
    EXPECT_TRUE(launcher.lastRunActive());
    EXPECT_EQ(kind(join(work_, "mark.txt")), Kind::Missing);

    ASSERT_TRUE(makeFile(join(work_, "go.txt")));
    ASSERT_TRUE(waitUntil([&] { return !launcher.lastRunActive(); }));
    EXPECT_EQ(contents(join(work_, "mark.txt")), "done\r\n");
}

TEST_F(Win32LauncherTest, NeverRunsAScriptOfTheSameNameFromElsewhere) {
    // One in the panel's own current directory, one on PATH; none in the working directory.
    ASSERT_TRUE(makeFile(join(elsewhere_, "norvu.bat"),
                         "@echo off\r\necho wrong> \"" + join(elsewhere_, "wrong.txt") + "\"\r\n"));
    const fs::path previousDirectory = fs::current_path();
    fs::current_path(elsewhere_);
    const DWORD pathSize = GetEnvironmentVariableW(L"PATH", nullptr, 0);
    std::wstring previousPath(pathSize, L'\0');
    previousPath.resize(GetEnvironmentVariableW(L"PATH", previousPath.data(), pathSize));
    SetEnvironmentVariableW(L"PATH", (toWide(elsewhere_) + L";" + previousPath).c_str());

    Win32Launcher launcher(toWide(work_));
    const LaunchResult result = launcher.launch("norvu.bat");
    const bool ended = waitUntil([&] { return !launcher.lastRunActive(); });

    SetEnvironmentVariableW(L"PATH", previousPath.c_str());
    fs::current_path(previousDirectory);
    ASSERT_TRUE(result.started) << result.reason;
    ASSERT_TRUE(ended);
    EXPECT_EQ(kind(join(elsewhere_, "wrong.txt")), Kind::Missing);
}

TEST_F(Win32LauncherTest, AMissingWorkingDirectoryFailsWithTheSystemsReasonOnOneLine) {
    Win32Launcher launcher(toWide(join(root_.path(), "missing")));

    const LaunchResult result = launcher.launch("norvu.bat");

    EXPECT_FALSE(result.started);
    EXPECT_FALSE(result.reason.empty());
    EXPECT_EQ(result.reason.find_first_of("\r\n"), std::string::npos) << result.reason;
    EXPECT_FALSE(launcher.lastRunActive());
}

}  // namespace
}  // namespace norvu::testing
