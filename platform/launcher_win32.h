#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "panel/launcher.h"
#include "platform/claim_holder.h"
#include "platform/handle_win32.h"
#include "platform/run_record.h"
#include "platform/script_console.h"

namespace norvu {

// Launcher on Win32: the system's own cmd.exe, by its absolute path, runs the line of
// interpreterArguments() with the working directory as its current directory, in a console of its
// own or, in the caller's console, with the launching process's standard output and error. The
// script is held open, without delete or write sharing, through a handle put into cmd.exe's own
// handle table, not inheritable: the programs the script starts do not get it, so it goes exactly
// when cmd.exe ends, after the panel has ended too. The run record is of cmd.exe alone. In a
// console of its own the script's code also comes through a code file of the launcher's, which
// tells a cmd.exe ended from outside, whatever exit code the system gave it. A working folder on a
// network path
// (\\server\share, \\?\UNC\...) is refused.
class Win32Launcher : public Launcher {
public:
    /// Scripts run in `workingDirectory`, in `console`; runs are recorded in `recordDirectory`
    /// (empty: the installation's folder, machineRecordDirectory()).
    explicit Win32Launcher(const std::wstring& workingDirectory,
                           ScriptConsole console = ScriptConsole::OwnWindow,
                           const std::wstring& recordDirectory = {});
    ~Win32Launcher() override;

    LaunchResult launch(std::string_view scriptName, std::string_view script) override;
    bool reserve() override;
    void release() override;
    [[nodiscard]] bool runInProgress() override;
    [[nodiscard]] std::optional<RecordedRun> recordedRun() override {
        return record().recordedRun();
    }
    [[nodiscard]] std::optional<RunEnd> takeRunEnd() override;
    [[nodiscard]] std::optional<std::intptr_t> runEndWaitable() const override;

    /// "norvu-panel" in the machine's %ProgramData%; empty when the system does not name it.
    [[nodiscard]] static std::wstring machineRecordDirectory();

private:
    // The entry of the interpreter just started, suspended: its process id and creation time, and
    // under Wine its Unix process too, which the Linux build can look at.
    [[nodiscard]] static std::optional<RunEntry> entryOfStarted(const PROCESS_INFORMATION& process,
                                                                std::uint64_t since,
                                                                const std::wstring& interpreter,
                                                                const std::wstring& directory);
    // True while the last run this launcher started goes on (runInProgress also sees the runs of
    // other panels); once it has ended, keeps its exit status and end cause.
    bool ownRunGoing();
    // True when norvu.bat here cannot be opened for deletion because another program holds it.
    [[nodiscard]] bool scriptHeld() const;

    std::wstring workingDirectory_;
    ScriptConsole console_;
    // The record, found when first needed.
    [[nodiscard]] RunRecord& record();

    std::wstring recordDirectory_;  // as given: empty for the machine's
    std::optional<RunRecord> record_;
    ClaimHolder claim_;  // held from reserve() until the next launch
    Win32Handle lastRun_;
    std::optional<RunEntry> lastEntry_;  // of the last run, while its record may still stand
    std::wstring codeFile_;              // where the last run leaves its full exit code
    bool ended_ = false;                 // the last run has ended, and what it left is read
    std::optional<RunEnd> end_;          // of the last run, once it has ended, until taken
};

}  // namespace norvu
