#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "panel/decision.h"
#include "panel/dialogs.h"
#include "panel/file_probe.h"
#include "panel/launcher.h"
#include "panel/link_finder.h"
#include "panel/outcome.h"
#include "panel/panel_view.h"
#include "panel/program_end.h"
#include "panel/script_kind.h"
#include "panel/script_writer.h"
#include "panel/service_status.h"

namespace norvu {

// The control panel's logic: every window event ends here. Each event is decided by decide()
// over a fresh look at the machine, and the plan carried out here. Holds the pending action
// `action`; the bytes the last click wrote, its kind and why a write failed; whether the run Apply
// started goes on, and its kind; and the last outcome and run report.
class PanelController {
public:
    using PendingAction = norvu::PendingAction;

    struct Services {
        FileProbe& probe;
        ScriptWriter& writer;
        Launcher& launcher;
        ProgramEnd& programEnd;
        LinkFinder& links;
        // With it, every run's end checks that its action took effect: files, and the service
        // manager's word on the service. Without it, only the exit code is reported.
        ServiceStatus* service = nullptr;
    };

    using RunReport = norvu::RunReport;

    PanelController(PanelView& view, Dialogs& dialogs, Services services);

    /// Start-up states of the buttons, once the title has been set.
    void onLoad() noexcept;
    /// The state refresh, on every pointer move over Exit; suspended while Apply is armed and
    /// while the run Apply started goes on.
    void onPointerMoveOverExit() noexcept;

    /// A click on `button`, as the handler below that is its own.
    void onClick(Button button) noexcept;
    void onInstallClick() noexcept;
    void onResetClick() noexcept;
    void onUninstallClick() noexcept;

    void onApplyClick() noexcept;

    /// The one question of the check after a run that can take seconds: the service manager's
    /// word on the service, a pending state waited out. A window has it asked off its own thread,
    /// where it touches nothing but `service`, and hands the answer to onRunEnded on its thread.
    struct ServiceQuestion {
        ServiceStatus* service = nullptr;
        std::string_view name;

        [[nodiscard]] ServiceWord ask() const { return service->query(name); }
    };
    /// What the check after the run now ending asks the service manager; none when it asks
    /// nothing: no run of this panel's has been started, or there is no manager to ask.
    [[nodiscard]] std::optional<ServiceQuestion> questionAfterRun() const;
    /// The run that Apply started has ended, and `word` is the answer to questionAfterRun(), when
    /// it was asked: the state refresh runs once, then the action's outcome is checked, and a
    /// failure (an exit code other than 0, or an end other than the script's own exit) or a
    /// shortfall is reported. Until then the run counts as going on: the refresh stays suspended
    /// and Apply refuses to start another.
    void onRunEnded(std::optional<ServiceWord> word) noexcept;
    /// The same, with questionAfterRun() asked first on the caller's thread.
    void onRunEnded() noexcept;
    /// Exit: removes the script and ends the program without unload or terminate.
    void onExitClick() noexcept;
    /// The window is being closed by any means other than Exit.
    void onUnload() noexcept;
    /// The window has been released after unload; ends the program.
    void onTerminate() noexcept;

    /// What `event` is decided by, looked at afresh; the controller's own state is left to
    /// handle(). An action click looks at everything but the links.
    [[nodiscard]] static Snapshot look(const FileProbe& probe, Launcher& launcher, Event event);
    /// Decides `event` over `machine`, with the controller's own state, and carries the plan out.
    void handle(Event event, Snapshot machine) noexcept;

    [[nodiscard]] PendingAction action() const { return action_; }
    /// What the last action click or Apply came to: none before the first, and none for an Apply
    /// whose launch broke down.
    [[nodiscard]] const std::optional<Outcome>& lastOutcome() const { return lastOutcome_; }
    /// The report of the last run that ended, once one has.
    [[nodiscard]] const std::optional<RunReport>& lastRunReport() const { return lastRunReport_; }

private:
    void onEvent(Event event) noexcept;
    void show(const std::vector<ButtonStep>& buttons);
    void click(const Plan& plan) noexcept;
    void apply(const Plan& plan, const Snapshot& seen) noexcept;
    // Asks whether to run when a link lies in the installation, the one `seen` names or the walk
    // finds; true when there is none.
    [[nodiscard]] bool linksAccepted(const Snapshot& seen) noexcept;
    void launchWrittenScript() noexcept;
    // Records the refusal and shows it: its box, or for a missing bundle the status label.
    void refuse(Refusal why, std::string detail = {}) noexcept;
    // Removes "norvu.bat" whatever its attributes, unless the last launched run may still read it.
    void removeScriptUnlessRunning() noexcept;
    // The run's end is watched for again when its run still goes on; false when it has ended.
    [[nodiscard]] bool watchAgain() noexcept;
    // What `kind`'s run should have left on the machine and did not, by the files and by `word`,
    // the service manager's; nothing is checked without its word.
    [[nodiscard]] std::vector<std::string> shortfallsOf(ScriptKind kind, const ServiceWord& word);
    // The sentence for a service that should run and does not.
    [[nodiscard]] static std::string notRunning(const ServiceWord& word);

    PanelView& view_;
    Dialogs& dialogs_;
    Services services_;
    PendingAction action_ = PendingAction::Empty;
    // The bytes the last action click wrote at "norvu.bat", when it wrote them. Apply runs
    // nothing else: not an earlier script that could not be removed or replaced, nor a file or
    // link put in its place since, another panel's script among them.
    std::optional<std::string> writtenScript_;
    // Why the last click's write gave nothing, in the system's words; empty when it is not known.
    std::string writeFailure_;
    // A run this panel started, whose end the window has been asked to raise, has not ended yet.
    bool runWatched_ = false;
    // The kind of the script written last, and of the run started last.
    std::optional<ScriptKind> writtenKind_;
    std::optional<ScriptKind> runKind_;
    std::optional<Outcome> lastOutcome_;
    std::optional<RunReport> lastRunReport_;
};

}  // namespace norvu
