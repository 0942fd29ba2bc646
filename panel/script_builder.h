#pragma once

#include <string>
#include <vector>

#include "panel/script_kind.h"

namespace norvu {

// What the reset-or-start script is chosen by: what its two probes found while it was written.
struct ResetFindings {
    bool variableDataFound = false;  // directory test on "C:\norvu\var"
    bool pidFileFound = false;       // plain test on the pid file, made only when the above holds
};

// The lines of each action script, without line ends.
class ScriptBuilder {
public:
    /// The lines for `kind`; `findings` matter only for ResetOrStart.
    [[nodiscard]] static std::vector<std::string> lines(ScriptKind kind,
                                                        ResetFindings findings = {});
};

}  // namespace norvu
