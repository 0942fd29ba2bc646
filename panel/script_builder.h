#pragma once

#include <string>
#include <vector>

#include "script_kind.h"

namespace norvu {

// What the reset-or-start script is chosen by: the two probes made while it is written.
struct ResetProbes {
    bool variableDataFound = false;  // directory test on "C:\norvu\var"
    bool pidFileFound = false;       // plain test on the pid file, made only when the above holds
};

// The lines of each action script, without line ends.
class ScriptBuilder {
public:
    /// The lines for `kind`; `probes` matters only for ResetOrStart.
    [[nodiscard]] static std::vector<std::string> lines(ScriptKind kind, ResetProbes probes = {});
    /// True when the reset-or-start script for `probes` only starts a stopped proxy.
    [[nodiscard]] static bool startsOnly(ResetProbes probes);
};

}  // namespace norvu
