#include "panel/decision.h"

#include <array>

#include "panel/script_builder.h"
#include "panel/texts.h"

namespace norvu {

namespace {

// The action buttons, in the order the view is given their states.
struct ActionRow {
    ScriptKind kind;
    Event click;
    Button button;
    // Offered while the proxy is installed: at load by C:\norvu\etc, on the refresh by the access
    // log; else offered while it is not.
    bool offeredInstalled;
    // Withdrawn by hiding as well as disabling. A row that does not hide is Reset, whose caption
    // and enabling follow the pid file instead.
    bool hides;
    // The button a click disables while Apply is armed.
    Button disablesOnClick;
    bool needsBundle;
    Leaves leaves;
};

// clang-format off
constexpr std::array<ActionRow, 3> actionRows{{
    // kind                   click             button             offeredInstalled hides
    //                        disablesOnClick    needsBundle leaves
    {ScriptKind::Install,      Event::Install,   Button::Install,   false, true,
                               Button::Install,   true,  {true,         ServiceState::Running}},
    {ScriptKind::Uninstall,    Event::Uninstall, Button::Uninstall, true,  true,
                               Button::Uninstall, false, {false,        ServiceState::Absent}},
    // Reset disables Uninstall, not itself: a pending reset cannot be swapped for an uninstall
    // before Apply, while a second Reset click may still replace it.
    {ScriptKind::ResetOrStart, Event::Reset,     Button::Reset,     true,  false,
                               Button::Uninstall, false, {std::nullopt, ServiceState::Running}},
}};
// clang-format on

void load(const Snapshot& seen, Plan& plan) {
    plan.buttons.push_back({Button::Apply, {}, false, {}});
    for (const ActionRow& row : actionRows) {
        const bool offered = seen.installed == row.offeredInstalled;
        if (row.hides) {
            plan.buttons.push_back({row.button, {}, offered, offered});
        } else {
            // The form's caption stays unless the proxy is installed and stopped.
            plan.buttons.push_back({row.button,
                                    seen.installed && !seen.pidFile
                                        ? std::optional(texts::startCaption)
                                        : std::nullopt,
                                    offered,
                                    {}});
        }
    }
}

void refresh(const Snapshot& seen, Plan& plan) {
    if (!looksAtTheMachine(seen, Event::Refresh)) {
        return;
    }
    for (const ActionRow& row : actionRows) {
        const bool offered = seen.hasRun == row.offeredInstalled;
        if (row.hides) {
            plan.buttons.push_back({row.button, {}, offered, offered});
        } else if (seen.installed && seen.pidFile) {
            plan.buttons.push_back({row.button, texts::resetCaption, true, {}});
        } else if (seen.installed) {
            // Not enabled here: while an install script runs, "C:\norvu\etc" appears before the
            // pid file, and a Start offered then would race the script's own "net start".
            plan.buttons.push_back({row.button, texts::startCaption, {}, {}});
        }
    }
}

void click(const Snapshot& seen, const ActionRow& row, Plan& plan) {
    // A run in progress still reads its script: it is neither replaced nor removed under it.
    if (seen.runGoing) {
        plan.refusal = Refusal::RunGoing;
        return;
    }
    // Install would copy the bundle onto itself, reset clear its logs, uninstall delete the only
    // copy. Nothing changes, an earlier "norvu.bat" included: it is no script of this panel's.
    if (seen.bundleIsInstallation) {
        plan.refusal = Refusal::BundleIsInstallation;
        return;
    }
    plan.removesScript = true;
    if (row.needsBundle && !seen.bundle) {
        plan.refusal = Refusal::BundleMissing;
        return;
    }
    ResetFindings findings;
    if (row.kind == ScriptKind::ResetOrStart) {
        findings = {seen.variableData, seen.variableData && seen.pidFile};
        // A proxy installed and stopped is only started, with no question before Apply.
        plan.action = findings.variableDataFound && !findings.pidFileFound ? PendingAction::Start
                                                                           : PendingAction::Reset;
    }
    plan.kind = row.kind;
    plan.lines = ScriptBuilder::lines(row.kind, findings);
    plan.startsService = row.leaves.service == ServiceState::Running &&
                         (row.kind != ScriptKind::ResetOrStart || findings.variableDataFound);
    // Armed even when nothing gets written, so that Apply reports the missing script instead of
    // the click seeming to do nothing.
    plan.buttons = {{Button::Apply, {}, true, {}}, {row.disablesOnClick, {}, false, {}}};
}

}  // namespace

bool looksAtTheMachine(const Snapshot& own, Event event) {
    // A pending script, or a run of ours that goes on: what the disk shows now is not what the
    // operator will act on.
    return event != Event::Apply &&
           (event != Event::Refresh || (!own.applyArmed && !own.runWatched));
}

Plan decide(const Snapshot& seen, Event event) {
    Plan plan;
    plan.action = seen.action;
    switch (event) {
        case Event::Load:
            load(seen, plan);
            return plan;
        case Event::Refresh:
            refresh(seen, plan);
            return plan;
        case Event::Apply:
            if (seen.action == PendingAction::Reset) {
                plan.ask = Question::ClearLog;
            }
            plan.launches = true;
            plan.buttons = {{Button::Apply, {}, false, {}}};
            plan.action = PendingAction::Empty;
            return plan;
        case Event::Install:
        case Event::Reset:
        case Event::Uninstall:
            break;
    }
    for (const ActionRow& row : actionRows) {
        if (row.click == event) {
            click(seen, row, plan);
        }
    }
    return plan;
}

std::optional<Event> clickOf(Button button) {
    if (button == Button::Apply) {
        return Event::Apply;
    }
    for (const ActionRow& row : actionRows) {
        if (row.button == button) {
            return row.click;
        }
    }
    return std::nullopt;
}

Leaves leavesOf(ScriptKind kind) {
    for (const ActionRow& row : actionRows) {
        if (row.kind == kind) {
            return row.leaves;
        }
    }
    return {};
}

}  // namespace norvu
