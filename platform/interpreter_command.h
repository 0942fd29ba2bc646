#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "script_console.h"

namespace norvu {

/// The arguments after "cmd" that run the command script `scriptName` of cmd's current directory,
/// named with ".\" so that cmd looks for it nowhere else, and end cmd with the script's exit code.
/// In a console window of its own, a script that fails leaves its messages there with the line
/// "norvu.bat ended with exit code N. Press a key to close this window." until a key is pressed.
/// The script's own bytes are never changed.
[[nodiscard]] std::vector<std::string> interpreterArguments(std::string_view scriptName,
                                                            ScriptConsole console);

}  // namespace norvu
