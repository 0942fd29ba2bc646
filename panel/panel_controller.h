#pragma once

#include <optional>
#include <string>

#include "dialogs.h"
#include "file_probe.h"
#include "launcher.h"
#include "link_finder.h"
#include "panel_view.h"
#include "program_end.h"
#include "script_kind.h"
#include "script_writer.h"

namespace norvu {

// The control panel's logic: every window event ends here. Holds the pending action `action`,
// whether the last action click wrote its script and whether the run Apply started goes on;
// everything else is probed afresh from the file system.
class PanelController {
public:
    /// The pending action `action`: none at start-up and after every Apply; Reset from a Reset
    /// click, which makes Apply ask before it runs; Start when that click found the proxy stopped.
    enum class PendingAction { None, Reset, Start };

    struct Services {
        FileProbe& probe;
        ScriptWriter& writer;
        Launcher& launcher;
        ProgramEnd& programEnd;
        LinkFinder& links;
    };

    PanelController(PanelView& view, Dialogs& dialogs, Services services);

    /// Start-up states of the buttons, once the title has been set.
    void onLoad() noexcept;
    /// The state refresh, on every pointer move over Exit; suspended while Apply is armed and
    /// while the run Apply started goes on.
    void onPointerMoveOverExit() noexcept;

    void onInstallClick() noexcept;
    void onResetClick() noexcept;
    void onUninstallClick() noexcept;

    void onApplyClick() noexcept;
    /// The run that Apply started has ended: the state refresh runs once, then a failure is
    /// reported.
    void onRunEnded() noexcept;
    /// Exit: removes the script and ends the program without unload or terminate.
    void onExitClick() noexcept;
    /// The window is being closed by any means other than Exit.
    void onUnload() noexcept;
    /// The window has been released after unload; ends the program.
    void onTerminate() noexcept;

    [[nodiscard]] PendingAction action() const { return action_; }
    /// The working directory's bundle "norvu" is the installation "C:\norvu" itself, which every
    /// action click then refuses; false when the probe cannot tell.
    [[nodiscard]] bool bundleIsInstallation() const noexcept;

private:
    // The buttons from the probes, unless Apply is armed or the watched run goes on.
    void refresh() noexcept;
    void onActionClick(ScriptKind kind) noexcept;
    // Asks whether to run when a link lies in the installation; true when there is none.
    [[nodiscard]] bool linksAccepted() noexcept;
    void launchWrittenScript() noexcept;
    // Removes "norvu.bat" whatever its attributes, unless the last launched run may still read it.
    void removeScriptUnlessRunning() noexcept;

    PanelView& view_;
    Dialogs& dialogs_;
    Services services_;
    PendingAction action_ = PendingAction::None;
    // The bytes the last action click wrote at "norvu.bat", when it wrote them. Apply runs
    // nothing else: not an earlier script that could not be removed or replaced, nor a file or
    // link put in its place since, another panel's script among them.
    std::optional<std::string> writtenScript_;
    // A run this panel started, whose end the window has been asked to raise, has not ended yet.
    bool runWatched_ = false;
};

}  // namespace norvu
