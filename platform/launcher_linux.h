#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "panel/launcher.h"
#include "platform/claim_holder.h"
#include "platform/run_processes_linux.h"
#include "platform/run_record.h"
#include "platform/script_console.h"
#include "platform/wine_programs_linux.h"

namespace norvu {

// Launcher on Linux: Wine's cmd runs the line of interpreterArguments(). In a console window of its
// own that is `wineconsole cmd ...`, in a session of its own so that it outlives the panel; in the
// caller's console it is `wine cmd ...`, in the caller's session with its standard output and
// error, for that process to wait on. The run is over when all its processes are (RunProcesses),
// whichever of them was killed first. The run record lies on the prefix's drive C:, where the
// Windows build under Wine keeps it too; a descriptor inherited by the run would not do, as the
// Wine services started with a prefix's server keep it for ever. Before each launch the prefix's
// wineserver is made persistent
// (`wineserver -p`), so that a service the script starts keeps running after the script, as on
// Windows, and Wine's services are started then too, on the null device, so that neither they nor
// the service they start later hold the caller's streams or the run's mark. The
// script's full exit code, and whether cmd got as far as writing it, come through a code file of
// the launcher's; a Unix status carries 8 bits.
class LinuxLauncher : public Launcher {
public:
    /// Scripts run in `workingDirectory` under the Wine prefix `winePrefix` (empty: Wine's
    /// default). Wine's programs are looked for in the absolute directories of `searchPath`, a
    /// PATH value; empty, relative and "." entries and the working directory itself are skipped.
    /// The prefix is taken as given, so that one Wine would refuse is reported. Runs are recorded
    /// in `recordDirectory` (empty: the installation's folder on the prefix's drive C:).
    /// `console` says where the scripts run.
    LinuxLauncher(std::string workingDirectory, std::string winePrefix, std::string_view searchPath,
                  const std::string& recordDirectory = {},
                  ScriptConsole console = ScriptConsole::OwnWindow);
    LinuxLauncher(const LinuxLauncher&) = delete;
    LinuxLauncher& operator=(const LinuxLauncher&) = delete;
    LinuxLauncher(LinuxLauncher&&) = delete;
    LinuxLauncher& operator=(LinuxLauncher&&) = delete;
    ~LinuxLauncher() override;

    LaunchResult launch(std::string_view scriptName, std::string_view script) override;
    bool reserve() override;
    void release() override;
    [[nodiscard]] bool runInProgress() override;
    [[nodiscard]] std::optional<RecordedRun> recordedRun() override {
        return record_.recordedRun();
    }
    [[nodiscard]] std::optional<RunEnd> takeRunEnd() override;
    [[nodiscard]] std::optional<std::intptr_t> runEndWaitable() const override;

private:
    // Why Wine could not run a script here, found before starting it; nothing when it can.
    [[nodiscard]] std::optional<std::string> unusableSetup() const;
    void makeServerPersistent() const;
    void reapEarlierRuns();
    // The installation's record folder on drive C: of `winePrefix` (Wine's default when empty),
    // also for a prefix that Wine has not made yet; empty when the prefix's drive C: has no
    // ProgramData folder.
    [[nodiscard]] static std::string machineRecordDirectory(const std::string& winePrefix);
    // The folders above the record's in a prefix that Wine has not made yet.
    void makeFreshRecordFolder() const;
    // True while the last run this launcher started goes on (runInProgress also sees the runs
    // of other panels); once it has ended, keeps its exit status.
    bool ownRunGoing();

    std::string workingDirectory_;
    std::string winePrefix_;
    ScriptConsole console_;
    WinePrograms programs_;
    RunRecord record_;
    ClaimHolder claim_;  // held from reserve() until the next launch
    pid_t lastRun_ = -1;
    std::optional<RunEntry> lastEntry_;        // of the last run, while its record may still stand
    std::unique_ptr<RunProcesses> processes_;  // of the last run
    std::optional<RunEnd> end_;                // of the last run, once it has ended, until taken
    std::string_view lastProgram_;             // the program the last run started: wine's or cmd
    std::string codeFile_;                     // where the last run leaves its full exit code
    int codeReader_ = -1;                      // open on it while this launcher is there to read it
    std::vector<pid_t> earlierRuns_;           // still running when a later launch replaced them
};

}  // namespace norvu
