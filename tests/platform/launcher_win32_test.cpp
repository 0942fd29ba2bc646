// Real launches of scripts by the system's cmd.exe (under Wine when cross-built).
#include "launcher_win32.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <winternl.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "file_identity_win32.h"
#include "handle_win32.h"
#include "native_files.h"
#include "unicode_win32.h"
#include "wait_until.h"

namespace norvu::testing {
namespace {

namespace fs = std::filesystem;

std::string contents(const std::string& path) {
    return readFile(path).value_or("");
}

// The identity of the file at `path` as it stands, which the panel gets from its writer.
FileIdentity identity(const std::string& path) {
    const Win32Handle file(
        CreateFileW(toWide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION information{};
    if (!file.valid() || !GetFileInformationByHandle(file.get(), &information)) {
        return {};
    }
    return identityOf(information);
}

// The command line a running process was started with, read from its process parameters; empty
// until the process has set them up.
std::wstring commandLineOf(HANDLE process) {
    PROCESS_BASIC_INFORMATION basic{};
    ULONG length = 0;
    PEB environment{};
    RTL_USER_PROCESS_PARAMETERS parameters{};
    SIZE_T read = 0;
    if (NtQueryInformationProcess(process, ProcessBasicInformation, &basic, sizeof basic,
                                  &length) != 0 ||
        !ReadProcessMemory(process, basic.PebBaseAddress, &environment, sizeof environment,
                           &read) ||
        environment.ProcessParameters == nullptr ||
        !ReadProcessMemory(process, environment.ProcessParameters, &parameters, sizeof parameters,
                           &read)) {
        return {};
    }
    std::wstring line(parameters.CommandLine.Length / sizeof(wchar_t), L'\0');
    if (!ReadProcessMemory(process, parameters.CommandLine.Buffer, line.data(),
                           parameters.CommandLine.Length, &read)) {
        return {};
    }
    return line;
}

std::wstring systemDirectory() {
    wchar_t directory[MAX_PATH + 1] = {};
    const UINT length = GetSystemDirectoryW(directory, MAX_PATH + 1);
    return {directory, length};
}

// Every script here that waits, waits for go.txt in the working directory.
constexpr const char* waitsForGo =
    "@echo off\r\necho started> started.txt\r\n:wait\r\nif not exist go.txt goto wait\r\n"
    "echo done> mark.txt\r\n";

class Win32LauncherTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(makeDirectory(work_));
        ASSERT_TRUE(makeDirectory(elsewhere_));
    }

    // Ends every run the test started, a failed test's too: the waiting scripts are let go, and
    // what still runs after that is terminated.
    void TearDown() override {
        makeFile(join(work_, "go.txt"));
        for (const Win32Handle& run : runs_) {
            if (WaitForSingleObject(run.get(), static_cast<DWORD>(timeLeft(endWait).count())) !=
                WAIT_OBJECT_0) {
                TerminateProcess(run.get(), 1);
                WaitForSingleObject(run.get(), static_cast<DWORD>(endWait.count()));
            }
        }
    }

    // Launches the script at `name` of the working directory as it stands, and keeps the run,
    // to end it in TearDown.
    LaunchResult launch(Win32Launcher& launcher, const std::string& name = "norvu.bat") {
        const LaunchResult result = launcher.launch(name, identity(join(work_, name)));
        HANDLE copy = nullptr;
        if (const std::optional<std::intptr_t> waitable = launcher.runEndWaitable();
            waitable &&
            DuplicateHandle(GetCurrentProcess(), reinterpret_cast<HANDLE>(*waitable),
                            GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
            runs_.emplace_back(copy);
        }
        return result;
    }

    static constexpr std::chrono::milliseconds endWait{10'000};

    TempDir root_;
    std::string work_ = join(root_.path(), "work");
    std::string elsewhere_ = join(root_.path(), "elsewhere");
    std::vector<Win32Handle> runs_;
};

TEST_F(Win32LauncherTest, RunsTheScriptOfTheWorkingDirectoryThere) {
    ASSERT_TRUE(makeFile(join(work_, "norvu.bat"),
                         "@echo off\r\ncd > where.txt\r\necho done> mark.txt\r\n"));
    Win32Launcher launcher(toWide(work_));

    const LaunchResult result = launch(launcher);

    ASSERT_TRUE(result.started) << result.reason;
    EXPECT_TRUE(result.reason.empty());
    ASSERT_TRUE(waitUntil([&] { return !launcher.runInProgress(); }));
    EXPECT_EQ(contents(join(work_, "mark.txt")), "done\r\n");
    const std::string where = contents(join(work_, "where.txt"));
    EXPECT_TRUE(fs::equivalent(where.substr(0, where.find('\r')), work_)) << where;
}

// The system's cmd.exe by its full name, and the script by its name in the current directory: the
// ".\" keeps cmd from looking for it anywhere else.
TEST_F(Win32LauncherTest, TheCommandLineNamesTheSystemsInterpreterAndTheScriptHere) {
    ASSERT_TRUE(makeFile(join(work_, "norvu.bat"), waitsForGo));
    Win32Launcher launcher(toWide(work_));

    ASSERT_TRUE(launch(launcher).started);
    ASSERT_TRUE(waitUntil([&] { return kind(join(work_, "started.txt")) == Kind::File; }));
    const std::optional<std::intptr_t> waitable = launcher.runEndWaitable();
    ASSERT_TRUE(waitable);
    EXPECT_EQ(commandLineOf(reinterpret_cast<HANDLE>(*waitable)),
              L"\"" + systemDirectory() + L"\\cmd.exe\" /c .\\norvu.bat");
}

TEST_F(Win32LauncherTest, LastRunIsActiveExactlyUntilTheScriptEnds) {
    ASSERT_TRUE(makeFile(join(work_, "norvu.bat"), waitsForGo));
    Win32Launcher launcher(toWide(work_));
    EXPECT_FALSE(launcher.runInProgress());

    ASSERT_TRUE(launch(launcher).started);
    EXPECT_TRUE(launcher.runInProgress());
    EXPECT_EQ(kind(join(work_, "mark.txt")), Kind::Missing);

    ASSERT_TRUE(makeFile(join(work_, "go.txt")));
    ASSERT_TRUE(waitUntil([&] { return !launcher.runInProgress(); }));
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
    const LaunchResult result = launch(launcher);
    const bool ended = waitUntil([&] { return !launcher.runInProgress(); });

    SetEnvironmentVariableW(L"PATH", previousPath.c_str());
    fs::current_path(previousDirectory);
    // Without its script in the working directory nothing is started at all.
    EXPECT_FALSE(result.started);
    EXPECT_TRUE(result.scriptReplaced);
    ASSERT_TRUE(ended);
    EXPECT_EQ(kind(join(elsewhere_, "wrong.txt")), Kind::Missing);
}

TEST_F(Win32LauncherTest, AMissingWorkingDirectoryFailsWithTheSystemsReasonOnOneLine) {
    Win32Launcher launcher(toWide(join(root_.path(), "missing")));

    const LaunchResult result = launcher.launch("norvu.bat", identity(join(work_, "norvu.bat")));

    EXPECT_FALSE(result.started);
    EXPECT_FALSE(result.reason.empty());
    EXPECT_EQ(result.reason.find_first_of("\r\n"), std::string::npos) << result.reason;
    EXPECT_FALSE(launcher.runInProgress());
}

// The running script is held: no one can remove or replace it, anyone can read it, and every
// launcher of the working directory (another panel's, or one made after this one has gone) sees
// the run by that hold. Once the run has ended, all of it is free again.
TEST_F(Win32LauncherTest, TheRunningScriptIsHeldForExactlyAsLongAsTheRun) {
    const std::string script = join(work_, "norvu.bat");
    ASSERT_TRUE(makeFile(script, waitsForGo));
    ASSERT_TRUE(makeFile(join(work_, "other.bat"), "@echo off\r\n"));
    {
        Win32Launcher launcher(toWide(work_));
        ASSERT_TRUE(launch(launcher).started);
    }
    Win32Launcher nextPanel(toWide(work_));
    EXPECT_TRUE(nextPanel.runInProgress());
    EXPECT_FALSE(DeleteFileW(toWide(script).c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(MoveFileExW(toWide(join(work_, "other.bat")).c_str(), toWide(script).c_str(),
                             MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_NE(contents(script).find("goto wait"), std::string::npos);

    ASSERT_TRUE(makeFile(join(work_, "go.txt")));
    ASSERT_TRUE(waitUntil([&] { return !nextPanel.runInProgress(); }));
    EXPECT_EQ(contents(join(work_, "mark.txt")), "done\r\n");
    EXPECT_TRUE(DeleteFileW(toWide(script).c_str()));
}

TEST_F(Win32LauncherTest, AnotherFileAtTheScriptsNameIsNotRun) {
    const std::string script = join(work_, "norvu.bat");
    ASSERT_TRUE(makeFile(script, "@echo off\r\necho ran> mark.txt\r\n"));
    const FileIdentity written = identity(script);
    ASSERT_TRUE(makeFile(join(work_, "swapped.bat"), "@echo off\r\necho swapped> mark.txt\r\n"));
    ASSERT_TRUE(MoveFileExW(toWide(join(work_, "swapped.bat")).c_str(), toWide(script).c_str(),
                            MOVEFILE_REPLACE_EXISTING));
    Win32Launcher launcher(toWide(work_));

    const LaunchResult result = launcher.launch("norvu.bat", written);
    EXPECT_FALSE(result.started);
    EXPECT_TRUE(result.scriptReplaced);
    EXPECT_FALSE(launcher.runInProgress());
    EXPECT_EQ(kind(join(work_, "mark.txt")), Kind::Missing);
}

// The whole 32-bit code, as the system keeps it: 1067 does not fit in the 8 bits of a Unix
// status, 0xC000013A (a console closed by its close box) not even in 31.
TEST_F(Win32LauncherTest, TheExitStatusIsGivenOnceTheRunHasEnded) {
    struct Row {
        const char* lastLine;
        std::uint32_t code;
    };
    for (const Row& row : {Row{"cmd /c exit 3", 3}, Row{"cmd /c exit 1067", 1067},
                           Row{"cmd /c exit -1073741510", 0xC000013AU}}) {
        ASSERT_TRUE(makeFile(join(work_, "norvu.bat"),
                             std::string("@echo off\r\necho first\r\n") + row.lastLine + "\r\n"));
        Win32Launcher launcher(toWide(work_));
        EXPECT_FALSE(launcher.runEndWaitable());

        ASSERT_TRUE(launch(launcher).started) << row.lastLine;
        const std::optional<std::intptr_t> waitable = launcher.runEndWaitable();
        ASSERT_TRUE(waitable);
        ASSERT_EQ(WaitForSingleObject(reinterpret_cast<HANDLE>(*waitable),
                                      static_cast<DWORD>(timeLeft().count())),
                  WAIT_OBJECT_0)
            << row.lastLine;
        EXPECT_EQ(launcher.takeExitStatus(), static_cast<int>(row.code)) << row.lastLine;
        EXPECT_FALSE(launcher.takeExitStatus());
    }
}

}  // namespace
}  // namespace norvu::testing
