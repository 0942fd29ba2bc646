#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "panel/outcome.h"
#include "panel/panel_view.h"
#include "panel/script_kind.h"
#include "panel/service_status.h"

namespace norvu {

/// The pending action `action`. Empty while no question waits for Apply: at start-up, after every
/// Apply, and while an install or uninstall script is pending; Reset from a Reset click, which
/// makes Apply ask before it runs; Start when that click found the proxy stopped.
enum class PendingAction { Empty, Reset, Start };

/// What the probes saw, and the controller's own state, for one event. A fact the event is not
/// decided by is not looked at, and reads false.
struct Snapshot {
    bool installed = false;     // C:\norvu\etc
    bool pidFile = false;       // the pid file
    bool hasRun = false;        // the access log
    bool variableData = false;  // C:\norvu\var
    bool bundle = false;        // norvu\sbin in the working directory
    bool bundleIsInstallation = false;
    bool runGoing = false;    // a run of the installation goes on, whoever started it
    bool applyArmed = false;  // Apply is enabled
    bool runWatched = false;  // the run this panel started has not had its end handled
    PendingAction action = PendingAction::Empty;
    // Apply: the first link in C:\norvu, when `linksLooked`; else Apply looks once it is asked.
    bool linksLooked = false;
    std::optional<std::string> link;
};

enum class Event { Load, Refresh, Install, Reset, Uninstall, Apply };

/// What changes of one button, given to the view in this order: caption, enabled, visible.
struct ButtonStep {
    Button button = Button::Apply;
    std::optional<std::string_view> caption;
    std::optional<bool> enabled;
    std::optional<bool> visible;

    bool operator==(const ButtonStep&) const = default;
};

/// What an action's run should leave on the machine, checked after it.
struct Leaves {
    std::optional<bool> installation;  // C:\norvu\etc there (true), or C:\norvu gone (false)
    ServiceState service = ServiceState::Running;  // Running, or Absent
};

/// What one event comes to. A refusal comes first; an action click that is not refused removes
/// an earlier norvu.bat, then writes `lines`; Apply asks `ask`, then runs the written script.
struct Plan {
    std::optional<Refusal> refusal;
    // The click removes what stands at norvu.bat before anything is written.
    bool removesScript = false;
    std::optional<ScriptKind> kind;
    std::vector<std::string> lines;
    // The run of `lines` starts the service: false for the reset that only clears the screen.
    bool startsService = false;
    std::optional<Question> ask;
    bool launches = false;
    std::vector<ButtonStep> buttons;
    PendingAction action = PendingAction::Empty;
};

/// Whether `event` is decided by the machine at all, given the controller's own state in `own`:
/// neither Apply nor a suspended refresh is, and neither looks at it.
[[nodiscard]] bool looksAtTheMachine(const Snapshot& own, Event event);

/// The plan for `event` over what was seen; it touches nothing.
[[nodiscard]] Plan decide(const Snapshot& seen, Event event);

/// The event of a click on `button`; none for Exit, which is no decision.
[[nodiscard]] std::optional<Event> clickOf(Button button);

/// What the run of `kind`'s script should leave.
[[nodiscard]] Leaves leavesOf(ScriptKind kind);

}  // namespace norvu
