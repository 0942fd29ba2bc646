#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "handle_win32.h"
#include "launcher.h"
#include "run_record_win32.h"
#include "script_console.h"

namespace norvu {

// Launcher on Win32: the system's own cmd.exe, by its absolute path, runs the script in a console
// of its own with the working directory as its current directory. The script is held open, without
// delete or write sharing, through a handle put into cmd.exe's own handle table, not inheritable:
// the programs the script starts do not get it, so it goes exactly when cmd.exe ends, after the
// panel has ended too. Until then the system refuses to remove or replace the script. A run record
// outside the working directory, of cmd.exe alone, lets every panel process see that run. In the
// caller's console, cmd.exe runs the script in the console of the launching process, with that
// process's standard output and error, for it to wait on.
// A failed run's console window is kept open after the script by a cmd.exe of its own, which
// holds nothing and is no part of the run.
// A working folder on a network path (\\server\share, \\?\UNC\...) is refused.
class Win32Launcher : public Launcher {
public:
    /// Scripts run in `workingDirectory`, in `console`; runs are recorded in `recordDirectory`.
    explicit Win32Launcher(const std::filesystem::path& workingDirectory,
                           ScriptConsole console = ScriptConsole::OwnWindow,
                           const std::wstring& recordDirectory = RunRecord::defaultDirectory());

    LaunchResult launch(std::string_view scriptName, std::string_view script) override;
    [[nodiscard]] bool runInProgress() override;
    [[nodiscard]] std::optional<int> takeExitStatus() override;
    [[nodiscard]] std::optional<std::intptr_t> runEndWaitable() const override;

private:
    // True while the last run this launcher started goes on (runInProgress also sees the runs of
    // other panels).
    bool ownRunGoing();

    std::wstring workingDirectory_;
    ScriptConsole console_;
    RunRecord record_;
    Win32Handle lastRun_;
    DWORD lastRunId_ = 0;  // while its record may still stand
    bool exitStatusTaken_ = false;
};

}  // namespace norvu
