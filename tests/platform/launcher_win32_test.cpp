// Real launches of scripts by the system's cmd.exe (under Wine when cross-built).
#include "platform/launcher_win32.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <winternl.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <ios>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "panel/panel_controller.h"
#include "platform/file_probe_win32.h"
#include "platform/handle_win32.h"
#include "platform/run_record.h"
#include "platform/script_writer_win32.h"
#include "platform/unicode_win32.h"
#include "platform/unix_side_win32.h"
#include "tests/support/clicks.h"
#include "tests/support/left_program.h"
#include "tests/support/native_files.h"
#include "tests/support/recording_doubles.h"
#include "tests/support/run_end.h"
#include "tests/support/wait_until.h"

namespace norvu::testing {
namespace {

namespace fs = std::filesystem;

std::string contents(const std::string& path) {
    return readFile(path).value_or("");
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
        const LaunchResult result = launcher.launch(name, contents(join(work_, name)));
        HANDLE copy = nullptr;
        if (const std::optional<std::intptr_t> waitable = launcher.runEndWaitable();
            waitable &&
            DuplicateHandle(GetCurrentProcess(), reinterpret_cast<HANDLE>(*waitable),
                            GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
            runs_.emplace_back(copy);
        }
        return result;
    }

    // Launches the script that waits for go.txt; the run's cmd.exe once the script has begun, or
    // null.
    HANDLE launchWaiting(Win32Launcher& launcher) {
        if (!makeFile(join(work_, "norvu.bat"), waitsForGo) || !launch(launcher).started() ||
            !waitUntil([&] { return kind(join(work_, "started.txt")) == Kind::File; })) {
            return nullptr;
        }
        const std::optional<std::intptr_t> waitable = launcher.runEndWaitable();
        return waitable ? reinterpret_cast<HANDLE>(*waitable) : nullptr;
    }

    // The run record of this test alone: the tests run side by side in one prefix.
    [[nodiscard]] std::wstring records() const { return toWide(join(root_.path(), "records")); }

    static constexpr std::chrono::milliseconds endWait{10'000};

    TempDir root_;
    std::string work_ = join(root_.path(), "work");
    std::string elsewhere_ = join(root_.path(), "elsewhere");
    std::vector<Win32Handle> runs_;
};

TEST_F(Win32LauncherTest, RunsTheScriptOfTheWorkingDirectoryThere) {
    ASSERT_TRUE(makeFile(join(work_, "norvu.bat"),
                         "@echo off\r\ncd > where.txt\r\necho done> mark.txt\r\n"));
    Win32Launcher launcher(toWide(work_), ScriptConsole::OwnWindow, records());

    const LaunchResult result = launch(launcher);

    ASSERT_TRUE(result.started()) << result.reason;
    EXPECT_TRUE(result.reason.empty());
    ASSERT_TRUE(waitUntil([&] { return !launcher.runInProgress(); }));
    EXPECT_EQ(contents(join(work_, "mark.txt")), "done\r\n");
    const std::string where = contents(join(work_, "where.txt"));
    EXPECT_TRUE(fs::equivalent(where.substr(0, where.find('\r')), work_)) << where;
}

// The file named on cmd.exe's line where the run leaves its full exit code; empty when the line
// names none.
std::wstring codeFileOf(const std::wstring& line) {
    const std::wstring before = L"echo !norvu_exit!>";
    const std::size_t start = line.find(before);
    if (start == std::wstring::npos) {
        return {};
    }
    const std::size_t from = start + before.size();
    return line.substr(from, line.find(L'&', from) - from);
}

// The system's cmd.exe by its full name, with no AutoRun commands and with command extensions, on
// a line that runs the script of its current directory, named by ".\" so that cmd looks for it
// nowhere else, in a cmd.exe of its own; that leaves the script's full code in a file of the
// launcher's, in the temporary folder, gone once the run has ended; and that keeps a failed run's
// console open by a third cmd.exe that it does not wait for. The code is read with `!`, as each
// command runs: `%...%` is expanded once for the whole line, before the script has run.
TEST_F(Win32LauncherTest, TheCommandLineNamesTheSystemsInterpreterAndTheScriptHere) {
    const std::wstring cmd = systemDirectory() + L"\\cmd.exe";
    const bool blank = cmd.find(L' ') != std::wstring::npos;
    const std::wstring word = blank ? L"\"" + cmd + L"\"" : cmd;
    const std::wstring keeper = L"& (if !norvu_exit! neq 0 start " +
                                std::wstring(blank ? L"\"\" " : L"") + L"/b " + word +
                                L" /d /c echo.^&echo norvu.bat ended with exit code !norvu_exit!. "
                                L"Press a key to close this window.^&pause^>nul)";
    Win32Launcher launcher(toWide(work_), ScriptConsole::OwnWindow, records());
    const HANDLE run = launchWaiting(launcher);
    ASSERT_NE(run, nullptr);
    const std::wstring line = commandLineOf(run);
    const std::wstring codeFile = codeFileOf(line);
    wchar_t temporary[MAX_PATH + 1] = {};
    ASSERT_NE(GetTempPathW(MAX_PATH + 1, temporary), 0U);
    EXPECT_TRUE(codeFile.starts_with(temporary)) << toUtf8(line);
    EXPECT_EQ(line, L"\"" + cmd + L"\" /d /e:on /s /v:on /c \"" + word +
                        L" /d /e:on /c .\\norvu.bat & set norvu_exit=!errorlevel!& echo "
                        L"!norvu_exit!>" +
                        codeFile + keeper +
                        L"& set /a norvu_low=norvu_exit^&255 >nul& (if !norvu_low! equ 0 if "
                        L"!norvu_exit! neq 0 set norvu_low=1)& exit !norvu_low!\"");
    ASSERT_TRUE(makeFile(join(work_, "go.txt")));
    ASSERT_TRUE(waitUntil([&] { return !launcher.runInProgress(); }));
    EXPECT_EQ(launcher.takeRunEnd(), RunEnd::of(RunEnd::Kind::OwnExit, 0));
    EXPECT_EQ(kind(toUtf8(codeFile)), Kind::Missing) << "the code file was left behind";
}

// In the caller's console cmd.exe runs the script itself, so that a caller told to stop ends the
// script when it ends cmd.exe: there is nothing to keep, and no second cmd.exe.
TEST_F(Win32LauncherTest, InTheCallersConsoleTheCommandLineRunsTheScriptAlone) {
    ASSERT_TRUE(makeFile(join(work_, "norvu.bat"), waitsForGo));
    Win32Launcher launcher(toWide(work_), ScriptConsole::Caller, records());

    ASSERT_TRUE(launch(launcher).started());
    ASSERT_TRUE(waitUntil([&] { return kind(join(work_, "started.txt")) == Kind::File; }));
    const std::optional<std::intptr_t> waitable = launcher.runEndWaitable();
    ASSERT_TRUE(waitable);
    EXPECT_EQ(commandLineOf(reinterpret_cast<HANDLE>(*waitable)),
              L"\"" + systemDirectory() + L"\\cmd.exe\" /d /e:on /c .\\norvu.bat");
}

// An inheritable handle of the launching program that is not meant for the run: cmd inherits
// none, in either console, so the program it was given by ends with its last holder here, the
// launching program, while the run goes on.
TEST_F(Win32LauncherTest, TheRunInheritsNoHandleButThoseMeantForIt) {
    for (const ScriptConsole console : {ScriptConsole::Caller, ScriptConsole::OwnWindow}) {
        SCOPED_TRACE(console == ScriptConsole::Caller ? "the caller's console" : "its own");
        SECURITY_ATTRIBUTES inheritable{};
        inheritable.nLength = sizeof inheritable;
        inheritable.bInheritHandle = TRUE;
        HANDLE reading = nullptr;
        HANDLE writing = nullptr;
        ASSERT_TRUE(CreatePipe(&reading, &writing, &inheritable, 0));
        const Win32Handle readEnd(reading);
        Win32Handle writeEnd(writing);
        DeleteFileW(toWide(join(work_, "go.txt")).c_str());
        DeleteFileW(toWide(join(work_, "started.txt")).c_str());
        Win32Launcher launcher(toWide(work_), console, records());
        const HANDLE run = launchWaiting(launcher);
        ASSERT_NE(run, nullptr);
        writeEnd = Win32Handle();
        DWORD available = 0;
        EXPECT_FALSE(PeekNamedPipe(readEnd.get(), nullptr, 0, nullptr, &available, nullptr));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE))
            << "the run holds the other end";
        EXPECT_EQ(WaitForSingleObject(run, 0), static_cast<DWORD>(WAIT_TIMEOUT))
            << "the run had ended";
        ASSERT_TRUE(makeFile(join(work_, "go.txt")));
        EXPECT_TRUE(waitUntil([&] { return !launcher.runInProgress(); }));
    }
}

// cmd cannot take a network path for its current directory: it would start in the Windows
// directory, where ".\norvu.bat" is another file than the one checked. The claim reserved for
// the launch goes with it: the installation is not locked out.
TEST_F(Win32LauncherTest, ANetworkWorkingFolderIsRefused) {
    const std::wstring records = toWide(join(root_.path(), "records"));
    for (const std::wstring folder :
         {L"\\\\server\\share\\panel", L"\\\\?\\UNC\\server\\share\\panel",
          L"//server/share/panel"}) {
        Win32Launcher launcher(folder, ScriptConsole::OwnWindow, records);
        ASSERT_TRUE(launcher.reserve());
        const LaunchResult result = launcher.launch("norvu.bat", "@echo off\r\n");
        EXPECT_EQ(result.state, LaunchResult::State::Failed);
        EXPECT_TRUE(Win32Launcher(toWide(work_), ScriptConsole::OwnWindow, records).reserve())
            << "the refused launch kept its claim";
        EXPECT_EQ(result.reason, "The working folder " + toUtf8(folder) +
                                     " is a network path, where cmd cannot run norvu.bat: start "
                                     "the panel from a folder on a drive letter.");
        EXPECT_FALSE(launcher.runEndWaitable());
    }
}

TEST_F(Win32LauncherTest, LastRunIsActiveExactlyUntilTheScriptEnds) {
    ASSERT_TRUE(makeFile(join(work_, "norvu.bat"), waitsForGo));
    Win32Launcher launcher(toWide(work_), ScriptConsole::OwnWindow, records());
    EXPECT_FALSE(launcher.runInProgress());

    ASSERT_TRUE(launch(launcher).started());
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

    Win32Launcher launcher(toWide(work_), ScriptConsole::OwnWindow, records());
    const LaunchResult result = launch(launcher);
    const bool ended = waitUntil([&] { return !launcher.runInProgress(); });

    SetEnvironmentVariableW(L"PATH", previousPath.c_str());
    fs::current_path(previousDirectory);
    // Without its script in the working directory nothing is started at all.
    EXPECT_FALSE(result.started());
    EXPECT_EQ(result.state, LaunchResult::State::ScriptReplaced);
    ASSERT_TRUE(ended);
    EXPECT_EQ(kind(join(elsewhere_, "wrong.txt")), Kind::Missing);
}

TEST_F(Win32LauncherTest, AMissingWorkingDirectoryFailsWithTheSystemsReasonOnOneLine) {
    Win32Launcher launcher(toWide(join(root_.path(), "missing")), ScriptConsole::OwnWindow,
                           records());

    const LaunchResult result = launcher.launch("norvu.bat", contents(join(work_, "norvu.bat")));

    EXPECT_FALSE(result.started());
    EXPECT_FALSE(result.reason.empty());
    EXPECT_EQ(result.reason.find_first_of("\r\n"), std::string::npos) << result.reason;
    EXPECT_FALSE(launcher.runInProgress());
}

// The running script is held: no one can remove, replace or write it, anyone can read it, and every
// launcher of the working directory (another panel's, or one made after this one has gone) sees
// the run by that hold. Once the run has ended, all of it is free again.
TEST_F(Win32LauncherTest, TheRunningScriptIsHeldForExactlyAsLongAsTheRun) {
    const std::string script = join(work_, "norvu.bat");
    ASSERT_TRUE(makeFile(script, waitsForGo));
    ASSERT_TRUE(makeFile(join(work_, "other.bat"), "@echo off\r\n"));
    {
        Win32Launcher launcher(toWide(work_), ScriptConsole::OwnWindow, records());
        ASSERT_TRUE(launch(launcher).started());
    }
    Win32Launcher nextPanel(toWide(work_), ScriptConsole::OwnWindow, records());
    EXPECT_TRUE(nextPanel.runInProgress());
    EXPECT_FALSE(DeleteFileW(toWide(script).c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(MoveFileExW(toWide(join(work_, "other.bat")).c_str(), toWide(script).c_str(),
                             MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // Nor rewritten in place, by a program that would share everything with the hold.
    for (const DWORD access :
         {static_cast<DWORD>(GENERIC_WRITE), static_cast<DWORD>(FILE_WRITE_DATA),
          static_cast<DWORD>(FILE_APPEND_DATA)}) {
        const Win32Handle writer(CreateFileW(toWide(script).c_str(), access,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                             nullptr, OPEN_EXISTING, 0, nullptr));
        EXPECT_FALSE(writer.valid()) << "opened for writing with access " << std::hex << access;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    }
    EXPECT_EQ(contents(script), waitsForGo);

    ASSERT_TRUE(makeFile(join(work_, "go.txt")));
    ASSERT_TRUE(waitUntil([&] { return !nextPanel.runInProgress(); }));
    EXPECT_EQ(contents(join(work_, "mark.txt")), "done\r\n");
    EXPECT_TRUE(DeleteFileW(toWide(script).c_str()));
}

struct SwapCase {
    const char* name;
    // Puts something at the script's name, beside which `work` holds the file swapped.bat.
    bool (*swap)(const std::string& script, const std::string& work);
    bool runs;
};

void PrintTo(const SwapCase& row, std::ostream* out) {
    *out << row.name;
}

class SwappedScript : public Win32LauncherTest, public ::testing::WithParamInterface<SwapCase> {};

TEST_P(SwappedScript, OnlyTheWrittenBytesRun) {
    const std::string script = join(work_, "norvu.bat");
    const std::string written = "@echo off\r\necho ran> mark.txt\r\n";
    ASSERT_TRUE(makeFile(script, written));
    ASSERT_TRUE(makeFile(join(work_, "swapped.bat"), "@echo off\r\necho swapped> mark.txt\r\n"));
    ASSERT_TRUE(GetParam().swap(script, work_));
    Win32Launcher launcher(toWide(work_), ScriptConsole::OwnWindow,
                           toWide(join(root_.path(), "records")));

    const LaunchResult result = launcher.launch("norvu.bat", written);
    EXPECT_EQ(result.started(), GetParam().runs) << result.reason;
    EXPECT_EQ(result.state == LaunchResult::State::ScriptReplaced, !GetParam().runs);
    if (GetParam().runs) {
        EXPECT_TRUE(waitUntil([&] { return contents(join(work_, "mark.txt")) == "ran\r\n"; }));
        EXPECT_TRUE(waitUntil([&] { return !launcher.runInProgress(); }));
    } else {
        EXPECT_FALSE(launcher.runInProgress());
        EXPECT_EQ(kind(join(work_, "mark.txt")), Kind::Missing);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Swaps, SwappedScript,
    ::testing::Values(
        SwapCase{"Untouched", [](const std::string&, const std::string&) { return true; }, true},
        SwapCase{"AnotherFileMovedIn",
                 [](const std::string& script, const std::string& work) {
                     return MoveFileExW(toWide(join(work, "swapped.bat")).c_str(),
                                        toWide(script).c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
                 },
                 false},
        // Another panel's script in the same file, as when a file system hands the number of a
        // removed file to the next one made: the same file ID, other bytes of the same length.
        SwapCase{"RewrittenInPlace",
                 [](const std::string& script, const std::string&) {
                     return makeFile(script, "@ECHO OFF\r\necho ran> mark.txt\r\n");
                 },
                 false},
        // The same bytes in another file are the same script.
        SwapCase{"SameBytesMovedIn",
                 [](const std::string& script, const std::string& work) {
                     const std::string copy = join(work, "copy.bat");
                     return makeFile(copy, contents(script)) &&
                            MoveFileExW(toWide(copy).c_str(), toWide(script).c_str(),
                                        MOVEFILE_REPLACE_EXISTING) != 0;
                 },
                 true},
        SwapCase{"Removed",
                 [](const std::string& script, const std::string&) {
                     return DeleteFileW(toWide(script).c_str()) != 0;
                 },
                 false}),
    [](const ::testing::TestParamInfo<SwapCase>& row) { return std::string(row.param.name); });

// The whole 32-bit code, as the system keeps it: 1067 does not fit in the 8 bits of a Unix
// status, 0xC000013A (a console closed by its close box) not even in 31.
TEST_F(Win32LauncherTest, TheExitStatusIsGivenOnceTheRunHasEnded) {
    struct Row {
        const char* lastLine;
        std::uint32_t code;
    };
    for (const Row& row :
         {Row{"cmd /c exit 3", 3}, Row{"cmd /c exit 1067", 1067}, Row{"exit 9009", 9009},
          Row{"exit 256", 256}, Row{"cmd /c exit -1073741510", 0xC000013AU}, Row{"echo done", 0}}) {
        ASSERT_TRUE(makeFile(join(work_, "norvu.bat"),
                             std::string("@echo off\r\necho first\r\n") + row.lastLine + "\r\n"));
        Win32Launcher launcher(toWide(work_), ScriptConsole::OwnWindow, records());
        EXPECT_FALSE(launcher.runEndWaitable());

        const LaunchResult result = launch(launcher);
        ASSERT_TRUE(result.started())
            << row.lastLine << ": " << result.reason
            << (result.state == LaunchResult::State::ScriptReplaced ? " (script replaced)" : "");
        const std::optional<std::intptr_t> waitable = launcher.runEndWaitable();
        ASSERT_TRUE(waitable);
        ASSERT_EQ(WaitForSingleObject(reinterpret_cast<HANDLE>(*waitable),
                                      static_cast<DWORD>(timeLeft().count())),
                  WAIT_OBJECT_0)
            << row.lastLine;
        EXPECT_EQ(launcher.takeRunEnd(),
                  RunEnd::of(RunEnd::Kind::OwnExit, static_cast<int>(row.code)))
            << row.lastLine;
        EXPECT_FALSE(launcher.takeRunEnd());
        EXPECT_EQ(readFile(join(toUtf8(records()), "run")), "")
            << "the ended run is still recorded";
    }
}

// Sends `signal` to a Unix process, from under Wine, which starts a Unix program named by its Unix
// path. The handle of such a program tells nothing of its end: what the signal ends is waited on.
bool killUnixProcess(std::uint64_t pid, int signal) {
    std::wstring line = L"/usr/bin/kill -" + std::to_wstring(signal) + L" " + std::to_wstring(pid);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(L"\\\\?\\unix\\usr\\bin\\kill", line.data(), nullptr, nullptr, FALSE, 0,
                        nullptr, nullptr, &startup, &process)) {
        return false;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

// The run's cmd.exe ended from outside while its script waits, killed on the Unix side under Wine
// or terminated as a task manager does: the run did not reach its own end, and the launcher says
// so, whatever exit code the system gives (0 for a cmd killed under Wine). The script's own cmd
// goes on, and ends by itself when let go.
TEST_F(Win32LauncherTest, ARunWhoseCmdWasEndedFromOutsideGivesItsCause) {
    enum class End { UnixKill, Terminate };
    for (const End end : {End::UnixKill, End::Terminate}) {
        if (end == End::UnixKill && !UnixSide::underWine()) {
            continue;
        }
        Win32Launcher launcher(toWide(work_), ScriptConsole::OwnWindow, records());
        const HANDLE run = launchWaiting(launcher);
        ASSERT_NE(run, nullptr);
        if (end == End::UnixKill) {
            std::optional<ProcessStamp> unix;
            ASSERT_TRUE(waitUntil([&] {
                unix = UnixSide::newProcess(0, "cmd.exe", toWide(work_), "/v:on");
                return unix.has_value();
            }));
            ASSERT_TRUE(killUnixProcess(unix->pid, 9));
        } else {
            ASSERT_TRUE(TerminateProcess(run, 1));
        }
        ASSERT_EQ(WaitForSingleObject(run, static_cast<DWORD>(timeLeft().count())), WAIT_OBJECT_0);
        const std::optional<RunEnd> ended = launcher.takeRunEnd();
        ASSERT_TRUE(ended);
        EXPECT_EQ(ended->kind, RunEnd::Kind::ConsoleClosed);
        EXPECT_EQ(launcher.takeRunEnd(), std::nullopt) << "given once";
        ASSERT_TRUE(makeFile(join(work_, "go.txt")));
        EXPECT_TRUE(waitUntil([&] { return kind(join(work_, "mark.txt")) == Kind::File; }));
        EXPECT_TRUE(waitUntil([&] { return !launcher.runInProgress(); }));
        for (const char* name : {"go.txt", "started.txt", "mark.txt"}) {
            DeleteFileW(toWide(join(work_, name)).c_str());
        }
    }
}

// ---- The run record

// "cmd.exe /c exit", started suspended and without a window in `directory`: a process of the
// test's own that ends as soon as it is let go, and is ended if the test did not let it go. A
// test that looks for it by its folder gives one that no other test runs a cmd in.
struct SuspendedExit {
    explicit SuspendedExit(const std::wstring& directory) {
        std::wstring commandLine = L"cmd.exe /c exit";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        if (CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE,
                           CREATE_NO_WINDOW | CREATE_SUSPENDED, nullptr, directory.c_str(),
                           &startup, &process)) {
            id = process.dwProcessId;
            run.reset(process.hProcess);
            thread.reset(process.hThread);
        }
    }
    SuspendedExit(const SuspendedExit&) = delete;
    SuspendedExit& operator=(const SuspendedExit&) = delete;
    ~SuspendedExit() {
        if (run.valid() && WaitForSingleObject(run.get(), 0) == WAIT_TIMEOUT) {
            TerminateProcess(run.get(), 1);
        }
    }

    DWORD id = 0;
    Win32Handle run;
    Win32Handle thread;
};

TEST(Win32RunRecord, KnowsALiveProcessAndIgnoresOneThatDoesNotExist) {
    TempDir dir;
    const std::string records = join(dir.path(), "records");
    const RunRecord record(toWide(records));
    EXPECT_FALSE(record.running()) << "no record yet";
    const std::uint64_t self = GetCurrentProcessId();
    const std::optional<std::uint64_t> start = RunRecord::startTimeOf(RunClock::Windows, self);
    ASSERT_TRUE(start);
    {
        RunRecord::Claim claim = record.claim();
        ASSERT_EQ(claim.outcome(), ClaimOutcome::Claimed) << claim.reason();
        ASSERT_TRUE(claim.store(RunEntry::of(RunClock::Windows, self, *start)));
    }
    EXPECT_TRUE(RunRecord(toWide(records)).running());
    EXPECT_EQ(RunRecord(toWide(records)).claim().outcome(), ClaimOutcome::RunGoing);

    // No such process, by either clock; the same id created at another time; not an entry.
    for (const std::string& stale :
         {RunEntry::of(RunClock::Windows, 0xFFFFFFF0U, 1).text(),
          RunEntry::of(RunClock::Unix, 0x7FFFFFF0U, 1).text(),
          RunEntry::of(RunClock::Windows, self, *start + 1).text(), std::string("x y\n")}) {
        ASSERT_TRUE(makeFile(join(records, "run"), stale));
        EXPECT_FALSE(record.running()) << stale;
        EXPECT_EQ(record.claim().outcome(), ClaimOutcome::Claimed) << stale;
    }
}

// Under Wine the Windows side is asked first: it has a process ended the moment its last thread
// has gone, while the Unix process may go on ending for a while. Where Windows does not know the
// process recorded (gone from its tables, or its id now another's), the Unix process tells.
TEST(Win32RunRecord, WindowsIsAskedFirstAndTheUnixProcessWhereWindowsDoesNotKnowIt) {
    TempDir dir;
    const std::string records = join(dir.path(), "records");
    const RunRecord record(toWide(records));
    const std::uint64_t self = GetCurrentProcessId();
    const std::optional<std::uint64_t> start = RunRecord::startTimeOf(RunClock::Windows, self);
    ASSERT_TRUE(start);
    // A process that has ended, whose handle is still held, as a launcher holds its run's.
    const SuspendedExit ended(toWide(dir.path()));
    ASSERT_TRUE(ended.run.valid());
    const std::optional<std::uint64_t> endedStart =
        RunRecord::startTimeOf(RunClock::Windows, ended.id);
    ASSERT_TRUE(endedStart);
    ResumeThread(ended.thread.get());
    ASSERT_EQ(WaitForSingleObject(ended.run.get(), 60000), WAIT_OBJECT_0);
    // A Unix process that lives on: the first one, with its own start time.
    std::optional<ProcessStamp> liveUnix;
    if (UnixSide::underWine()) {
        const std::optional<std::string> stat = UnixSide::readFile("/proc/1/stat");
        ASSERT_TRUE(stat);
        const std::optional<std::uint64_t> first = RunRecord::startTimeInStat(*stat);
        ASSERT_TRUE(first);
        liveUnix = ProcessStamp{1, *first};
    }

    struct Case {
        const char* name;
        RunEntry entry;
        bool running;
        bool needsUnix;
    };
    const ProcessStamp staleUnix{0x7FFFFFF0U, 1};
    const ProcessStamp unknownWindows{0xFFFFFFF0U, 1};
    for (const Case& row : {
             Case{"ended by Windows, its Unix process going on",
                  {liveUnix, ProcessStamp{ended.id, *endedStart}},
                  false,
                  true},
             Case{"running by Windows", {staleUnix, ProcessStamp{self, *start}}, true, false},
             Case{"an id Windows does not know", {liveUnix, unknownWindows}, true, true},
             Case{"the id of a later process",
                  {liveUnix, ProcessStamp{self, *start + 1}},
                  true,
                  true},
             Case{"neither", {staleUnix, unknownWindows}, false, false},
             Case{"a record of the Unix process alone", {liveUnix, std::nullopt}, true, true},
         }) {
        if (row.needsUnix && !liveUnix) {
            continue;
        }
        ASSERT_TRUE(makeFile(join(records, "run"), row.entry.text()));
        EXPECT_EQ(record.running(), row.running) << row.name;
        EXPECT_EQ(record.claim().outcome(),
                  row.running ? ClaimOutcome::RunGoing : ClaimOutcome::Claimed)
            << row.name;
    }
    // A refusal names the process by the system that found it going, and the record's file.
    ASSERT_TRUE(
        makeFile(join(records, "run"), RunEntry{staleUnix, ProcessStamp{self, *start}}.text()));
    EXPECT_EQ(record.recordedRun(), (RecordedRun{join(records, "run"), self, true}));
}

// A folder or a file put in the record's place as a link is not written through.
TEST(Win32RunRecord, IsNeverMadeThroughALink) {
    TempDir dir;
    const std::string elsewhere = join(dir.path(), "elsewhere");
    ASSERT_TRUE(makeDirectory(elsewhere));
    const std::string linkedFolder = join(dir.path(), "linked-folder");
    ASSERT_TRUE(makeSymlink(elsewhere, linkedFolder));
    const std::string dangling = join(dir.path(), "dangling");
    ASSERT_TRUE(makeDirectory(dangling));
    ASSERT_TRUE(makeSymlink(join(elsewhere, "made"), join(dangling, "run")));
    for (const std::string& folder : {linkedFolder, dangling}) {
        const RunRecord record(toWide(folder));
        RunRecord::Claim claim = record.claim();
        EXPECT_EQ(claim.outcome(), ClaimOutcome::Unusable) << folder;
        EXPECT_FALSE(claim.reason().empty());
        EXPECT_FALSE(record.running());
    }
    EXPECT_TRUE(list(elsewhere).empty());
}

// A link put in the record's own place, to a file of the user's: under Wine a symbolic one reads
// as that file and a handle opened on it without following it is the file's, so nothing but the
// name the system gives the open file shows it; a hard link is the file itself under a second
// name. The record is refused and the file left as it was.
TEST(Win32RunRecord, IsNeverWrittenThroughALinkToAFile) {
    for (const bool symbolic : {true, false}) {
        if (symbolic && whyNoLink(LinkNeed::Made)) {
            continue;
        }
        TempDir dir;
        const std::string records = join(dir.path(), "records");
        ASSERT_TRUE(makeDirectory(records));
        const std::string precious = join(dir.path(), "precious.txt");
        ASSERT_TRUE(makeFile(precious, "the user's own\n"));
        const std::string run = join(records, "run");
        ASSERT_TRUE(symbolic ? makeSymlink(precious, run)
                             : CreateHardLinkW(toWide(run).c_str(), toWide(precious).c_str(),
                                               nullptr) != FALSE);
        const RunRecord record(toWide(records));
        {
            RunRecord::Claim claim = record.claim();
            EXPECT_EQ(claim.outcome(), ClaimOutcome::Unusable) << symbolic;
            EXPECT_NE(claim.reason().find("run"), std::string::npos) << claim.reason();
            EXPECT_FALSE(claim.store(RunEntry::of(RunClock::Windows, GetCurrentProcessId(), 1)));
        }
        EXPECT_FALSE(record.running());
        record.clear(RunEntry::of(RunClock::Windows, 1, 1));
        EXPECT_EQ(readFile(precious), "the user's own\n") << symbolic;
    }
}

// The Unix side of the record's folder is what keeps others out under Wine, where every file
// shows as the user's own: a folder that the group or others can write is refused, as the Linux
// build refuses it.
TEST(Win32RunRecord, UnderWineIsRefusedInAFolderThatOthersCanWrite) {
    if (!UnixSide::underWine()) {
        GTEST_SKIP() << "only under Wine is there a Unix side";
    }
    struct Case {
        unsigned mode;
        bool usable;
    };
    for (const Case row : {Case{0777, false}, Case{0775, false}, Case{0757, false},
                           Case{0755, true}, Case{0700, true}}) {
        TempDir dir;
        const std::string records = join(dir.path(), "records");
        ASSERT_TRUE(makeDirectory(records));
        ASSERT_TRUE(setUnixMode(records, row.mode));
        const RunRecord record(toWide(records));
        RunRecord::Claim claim = record.claim();
        EXPECT_EQ(claim.outcome(), row.usable ? ClaimOutcome::Claimed : ClaimOutcome::Unusable)
            << std::oct << row.mode << " " << claim.reason();
        if (!row.usable) {
            EXPECT_FALSE(claim.store(RunEntry::of(RunClock::Windows, GetCurrentProcessId(), 1)));
            EXPECT_EQ(kind(join(records, "run")), Kind::Missing) << std::oct << row.mode;
        }
    }
}

// Under Wine the interpreter's Unix process is recorded, which the Linux build can look at: it is
// found while still suspended, and is the process the Unix side names.
TEST(Win32RunRecord, UnderWineTheNewInterpretersUnixProcessIsFound) {
    if (!UnixSide::underWine()) {
        GTEST_SKIP() << "Windows has no Unix side";
    }
    const std::optional<std::uint64_t> since = UnixSide::uptimeTicks();
    ASSERT_TRUE(since);
    TempDir dir;
    const SuspendedExit process(toWide(dir.path()));
    ASSERT_TRUE(process.run.valid());
    const std::optional<ProcessStamp> entry =
        UnixSide::newProcess(*since, "cmd.exe", toWide(dir.path()));
    ASSERT_TRUE(entry);
    EXPECT_EQ(RunRecord::startTimeOf(RunClock::Unix, entry->pid), entry->start);
    const std::optional<std::string> comm =
        UnixSide::readFile("/proc/" + std::to_string(entry->pid) + "/comm");
    EXPECT_EQ(comm, "cmd.exe\n");
    ResumeThread(process.thread.get());
    ASSERT_EQ(WaitForSingleObject(process.run.get(), 60000), WAIT_OBJECT_0);
    EXPECT_TRUE(
        waitUntil([&] { return !RunRecord::startTimeOf(RunClock::Unix, entry->pid).has_value(); }));
}

// One run for the installation: a launch in another working folder, while a run goes on, starts
// nothing and says so; the first run's folder holds its script against deletion, which another
// launcher counts as a run even without the record.
TEST_F(Win32LauncherTest, ALaunchFromAnotherFolderIsRefusedWhileARunGoesOn) {
    ASSERT_TRUE(makeFile(join(work_, "norvu.bat"), waitsForGo));
    ASSERT_TRUE(makeFile(join(elsewhere_, "norvu.bat"), "@echo off\r\necho ran> ran.txt\r\n"));
    Win32Launcher first(toWide(work_), ScriptConsole::OwnWindow, records());
    ASSERT_TRUE(launch(first).started());
    ASSERT_TRUE(waitUntil([&] { return kind(join(work_, "started.txt")) == Kind::File; }));

    Win32Launcher second(toWide(elsewhere_), ScriptConsole::OwnWindow, records());
    EXPECT_TRUE(second.runInProgress());
    const LaunchResult refused =
        second.launch("norvu.bat", contents(join(elsewhere_, "norvu.bat")));
    EXPECT_FALSE(refused.started());
    EXPECT_EQ(refused.state, LaunchResult::State::RunGoing);
    EXPECT_FALSE(second.runEndWaitable());
    const std::wstring otherRecords = toWide(join(root_.path(), "other-records"));
    EXPECT_TRUE(
        Win32Launcher(toWide(work_), ScriptConsole::OwnWindow, otherRecords).runInProgress())
        << "the hold on the running script counts as a run";

    ASSERT_TRUE(makeFile(join(work_, "go.txt")));
    ASSERT_TRUE(waitUntil([&] { return !second.runInProgress(); }));
    EXPECT_EQ(kind(join(elsewhere_, "ran.txt")), Kind::Missing);
    const LaunchResult next = second.launch("norvu.bat", contents(join(elsewhere_, "norvu.bat")));
    EXPECT_TRUE(next.started()) << next.reason;
    EXPECT_TRUE(waitUntil([&] { return kind(join(elsewhere_, "ran.txt")) == Kind::File; }));
    EXPECT_TRUE(waitUntil([&] { return !second.runInProgress(); }));
}

// ---- A program left running by the script

// A program of ours that the script leaves running (tests/platform/lingerer_win32.cpp), beside
// this test program.
std::string lingererPath() {
    std::wstring self(MAX_PATH, L'\0');
    self.resize(GetModuleFileNameW(nullptr, self.data(), MAX_PATH));
    return toUtf8(fs::path(self).parent_path().native()) + "\\lingerer.exe";
}

// Writes these lines whatever the controller asked for, through the real writer.
class FixedScriptWriter : public ScriptWriter {
public:
    FixedScriptWriter(const std::string& driveC, const std::string& work,
                      std::vector<std::string> lines)
        : writer_(toWide(driveC), toWide(work)), lines_(std::move(lines)) {}
    std::optional<std::string> write(std::string_view path,
                                     const std::vector<std::string>& /*lines*/) override {
        return writer_.write(path, lines_);
    }

private:
    Win32ScriptWriter writer_;
    std::vector<std::string> lines_;
};

// A panel of the working directory: the real probe, the real launcher, a fixed script.
struct Win32PanelOver {
    Win32PanelOver(const std::string& driveC, const std::string& work, const std::string& records,
                   std::vector<std::string> lines)
        : probe(toWide(driveC), toWide(work)),
          writer(driveC, work, std::move(lines)),
          launcher(toWide(work), ScriptConsole::OwnWindow, toWide(records)) {}

    Win32FileProbe probe;
    FixedScriptWriter writer;
    Win32Launcher launcher;
    RecordingView view;
    ScriptedDialogs dialogs;
    RecordingProgramEnd programEnd;
    ScriptedLinks links;
    PanelController controller{view, dialogs, {probe, writer, launcher, programEnd, links}};
};

class ProgramLeftRunning : public Win32LauncherTest,
                           public ::testing::WithParamInterface<LeftProgram> {};

// The run is cmd.exe and nothing else: a program the script leaves behind, with every handle cmd
// could give it, neither keeps the panels refusing nor keeps the script from being removed.
TEST_P(ProgramLeftRunning, HoldsNothingOnceTheInterpreterHasEnded) {
    const std::string marks = join(root_.path(), "marks");
    const std::string driveC = join(root_.path(), "c");
    const std::string records = join(root_.path(), "records");
    ASSERT_TRUE(makeDirectory(marks));
    ASSERT_TRUE(makeDirectory(driveC));
    const std::vector<std::string> lingering = lingeringScript(GetParam(), lingererPath(), marks);
    const EndsEverything ends(work_, marks);
    Win32PanelOver first(driveC, work_, records, lingering);
    first.controller.onUninstallClick();
    first.controller.onApplyClick();
    ASSERT_TRUE(first.dialogs.shown.empty()) << first.dialogs.shown.front().prompt;
    ASSERT_TRUE(waitUntil([&] { return kind(join(marks, "lingering.txt")) == Kind::File; }));

    // While cmd runs, a second panel refuses and leaves the running script in place.
    Win32PanelOver second(driveC, work_, records, {"@echo off", "echo second> second.txt"});
    second.controller.onResetClick();
    EXPECT_EQ(second.dialogs.shown,
              (std::vector<Shown>{{"The last action is still running.", "Norvu Utility", false}}));
    second.controller.onExitClick();
    EXPECT_NE(contents(join(work_, "norvu.bat")).find("goto wait"), std::string::npos);

    // cmd ends; the program it left goes on.
    ASSERT_TRUE(makeFile(join(work_, "go.txt")));
    const std::optional<std::intptr_t> waitable = first.launcher.runEndWaitable();
    ASSERT_TRUE(waitable);
    ASSERT_EQ(WaitForSingleObject(reinterpret_cast<HANDLE>(*waitable), 60000), WAIT_OBJECT_0);
    ASSERT_EQ(kind(join(marks, "lingering.txt")), Kind::File);

    // The next action is accepted and writes its script; Exit removes it.
    Win32PanelOver next(driveC, work_, records, {"@echo off", "echo next> next.txt"});
    EXPECT_FALSE(next.launcher.runInProgress());
    next.controller.onResetClick();
    EXPECT_TRUE(next.dialogs.shown.empty()) << next.dialogs.shown.front().prompt;
    EXPECT_EQ(contents(join(work_, "norvu.bat")), "@echo off\r\necho next> next.txt\r\n");
    first.controller.onResetClick();
    EXPECT_TRUE(first.dialogs.shown.empty()) << first.dialogs.shown.front().prompt;
    EXPECT_NE(contents(join(work_, "norvu.bat")).find("goto wait"), std::string::npos);
    first.controller.onExitClick();
    EXPECT_EQ(kind(join(work_, "norvu.bat")), Kind::Missing);
    EXPECT_EQ(first.programEnd.ends, 1);
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramLeftRunning, ::testing::ValuesIn(leftPrograms),
                         [](const ::testing::TestParamInfo<LeftProgram>& row) {
                             return std::string(row.param.name);
                         });

// ---- Two panels in one working directory

class TwoPanels : public Win32LauncherTest, public ::testing::WithParamInterface<TwoPanelsCase> {};

// The second click replaces the first panel's script, in a file that may well get the number of
// the one it replaced: the first panel's Apply runs nothing and says why, the second's runs its
// own.
TEST_P(TwoPanels, ApplyRunsOnlyTheScriptItsOwnPanelWrote) {
    const std::string driveC = join(root_.path(), "c");
    const std::string records = join(root_.path(), "records");
    ASSERT_TRUE(makeDirectory(driveC));
    ASSERT_TRUE(makeDirectory(join(work_, "norvu\\sbin")));
    Win32PanelOver first(driveC, work_, records, {"@echo off", "echo first> first.txt"});
    Win32PanelOver second(driveC, work_, records, {"@echo off", "echo second> second.txt"});
    click(first.controller, GetParam().first);
    click(second.controller, GetParam().second);

    first.dialogs.answers = {true};  // Reset's own question, where it is asked
    first.controller.onApplyClick();
    ASSERT_FALSE(first.dialogs.shown.empty());
    EXPECT_EQ(first.dialogs.shown.back(),
              (Shown{"norvu.bat was changed by another program, so nothing was run.",
                     "Norvu Utility", false}));
    EXPECT_FALSE(first.launcher.runEndWaitable()) << "nothing was started";

    second.dialogs.answers = {true};
    second.controller.onApplyClick();
    const std::optional<std::intptr_t> waitable = second.launcher.runEndWaitable();
    ASSERT_TRUE(waitable);
    ASSERT_EQ(WaitForSingleObject(reinterpret_cast<HANDLE>(*waitable), 60000), WAIT_OBJECT_0);
    EXPECT_EQ(contents(join(work_, "second.txt")), "second\r\n");
    EXPECT_EQ(kind(join(work_, "first.txt")), Kind::Missing);
}

INSTANTIATE_TEST_SUITE_P(
    Orders, TwoPanels,
    ::testing::Values(TwoPanelsCase{"ResetReplacedByUninstall", Click::Reset, Click::Uninstall},
                      TwoPanelsCase{"InstallReplacedByReset", Click::Install, Click::Reset}),
    [](const ::testing::TestParamInfo<TwoPanelsCase>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace norvu::testing
