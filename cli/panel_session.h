#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cli/command_line.h"
#include "cli/console.h"
#include "panel/file_probe.h"
#include "panel/launcher.h"
#include "panel/link_finder.h"
#include "panel/script_writer.h"
#include "panel/service_status.h"

namespace norvu {

// What norvuctl's session works with; it makes its own view and controller over them.
struct SessionServices {
    FileProbe& probe;
    ScriptWriter& writer;
    Launcher& launcher;
    LinkFinder& links;
    // Asked after every run, and by status; without it neither says the service's word.
    ServiceStatus* service = nullptr;
};

/// One run of norvuctl for `line`'s status or action, from the load event to what Exit does; gives
/// the exit code. An action is the load, that action's click and Apply, then the wait for the
/// script's run; whatever the window would not offer, or would ask about without the option that
/// answers Yes, is refused with one line on standard error. With --json, one JSON document on
/// standard output, whatever happens.
int runPanelSession(const CommandLine& line, Console& console, SessionServices services);

/// The JSON document of kind "error", its line end included: the command line could not be read,
/// or `command` (its name, when it is known) could not start; `code` is the exit code given. Once
/// `console` has lost output, its code is 74 and its text says what was lost first, as norvuctl's
/// exit code does.
[[nodiscard]] std::string errorDocument(const Console& console,
                                        std::optional<std::string_view> command, int code,
                                        std::string_view text);

}  // namespace norvu
