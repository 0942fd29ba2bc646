#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "script_console.h"

namespace norvu {

/// The arguments after "cmd" that run the command script `scriptName` of cmd's current directory,
/// named with ".\" so that cmd looks for it nowhere else. The script's own bytes are never changed.
[[nodiscard]] std::vector<std::string> interpreterArguments(std::string_view scriptName,
                                                            ScriptConsole console);

}  // namespace norvu
