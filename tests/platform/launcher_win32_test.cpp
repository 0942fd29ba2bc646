// Real launches of scripts by the system's cmd.exe (under Wine when cross-built).
#include "launcher_win32.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <thread>

namespace norvu {
namespace {

namespace fs = std::filesystem;

bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeScript(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

class Win32LauncherTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        root_ = fs::temp_directory_path() / ("norvu-launch-" + std::to_string(random()));
        work_ = root_ / "work";
        elsewhere_ = root_ / "elsewhere";
        fs::create_directories(work_);
        fs::create_directories(elsewhere_);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    fs::path root_;
    fs::path work_;
    fs::path elsewhere_;
};

TEST_F(Win32LauncherTest, RunsTheScriptOfTheWorkingDirectoryThere) {
    writeScript(work_ / "norvu.bat", "@echo off\r\ncd > where.txt\r\necho done> mark.txt\r\n");
    Win32Launcher launcher(work_);

    const LaunchResult result = launcher.launch("norvu.bat");

    ASSERT_TRUE(result.started) << result.reason;
    EXPECT_TRUE(result.reason.empty());
    ASSERT_TRUE(eventually([&] { return !launcher.lastRunActive(); }));
    EXPECT_EQ(contents(work_ / "mark.txt"), "done\r\n");
    const std::string where = contents(work_ / "where.txt");
    EXPECT_TRUE(fs::equivalent(where.substr(0, where.find('\r')), work_)) << where;
}

TEST_F(Win32LauncherTest, LastRunIsActiveExactlyUntilTheScriptEnds) {
    writeScript(work_ / "norvu.bat",
                "@echo off\r\n:wait\r\nif not exist go.txt goto wait\r\necho done> mark.txt\r\n");
    Win32Launcher launcher(work_);
    EXPECT_FALSE(launcher.lastRunActive());

    ASSERT_TRUE(launcher.launch("norvu.bat").started);
    EXPECT_TRUE(launcher.lastRunActive());
    EXPECT_FALSE(fs::exists(work_ / "mark.txt"));

    writeScript(work_ / "go.txt", "");
    ASSERT_TRUE(eventually([&] { return !launcher.lastRunActive(); }));
    EXPECT_EQ(contents(work_ / "mark.txt"), "done\r\n");
}

TEST_F(Win32LauncherTest, NeverRunsAScriptOfTheSameNameFromElsewhere) {
    // One in the panel's own current directory, one on PATH; none in the working directory.
    writeScript(elsewhere_ / "norvu.bat",
                "@echo off\r\necho wrong> \"" + (elsewhere_ / "wrong.txt").string() + "\"\r\n");
    const fs::path previousDirectory = fs::current_path();
    fs::current_path(elsewhere_);
    const DWORD pathSize = GetEnvironmentVariableW(L"PATH", nullptr, 0);
    std::wstring previousPath(pathSize, L'\0');
    previousPath.resize(GetEnvironmentVariableW(L"PATH", previousPath.data(), pathSize));
    SetEnvironmentVariableW(L"PATH", (elsewhere_.wstring() + L";" + previousPath).c_str());

    Win32Launcher launcher(work_);
    const LaunchResult result = launcher.launch("norvu.bat");
    const bool ended = eventually([&] { return !launcher.lastRunActive(); });

    SetEnvironmentVariableW(L"PATH", previousPath.c_str());
    fs::current_path(previousDirectory);
    ASSERT_TRUE(result.started) << result.reason;
    ASSERT_TRUE(ended);
    EXPECT_FALSE(fs::exists(elsewhere_ / "wrong.txt"));
}

TEST_F(Win32LauncherTest, AMissingWorkingDirectoryFailsWithTheSystemsReasonOnOneLine) {
    Win32Launcher launcher(root_ / "missing");

    const LaunchResult result = launcher.launch("norvu.bat");

    EXPECT_FALSE(result.started);
    EXPECT_FALSE(result.reason.empty());
    EXPECT_EQ(result.reason.find_first_of("\r\n"), std::string::npos) << result.reason;
    EXPECT_FALSE(launcher.lastRunActive());
}

}  // namespace
}  // namespace norvu
