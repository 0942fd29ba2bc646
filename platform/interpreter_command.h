#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "panel/outcome.h"
#include "platform/script_console.h"

namespace norvu {

/// The arguments after "cmd" that run the command script `scriptName` of cmd's current directory,
/// named with ".\" so that cmd looks for it nowhere else, with no AutoRun commands and with
/// command extensions on, whatever the registry says. `interpreter` is the system's cmd.exe by
/// its full Windows name; cmd runs the script in a second cmd of that name, so that an `exit` in
/// the script ends that one alone. cmd then ends with the script's exit code. In a console window
/// of its own, a script that fails leaves its messages there with the line "norvu.bat ended with
/// exit code N. Press a key to close this window." until a key is pressed; that wait is a third
/// cmd, which cmd starts in the same console and does not wait for, so the run is over when the
/// script is. Where `codeFile` is not empty (a name that plainInCommandLine accepts), cmd writes
/// the script's full exit code there, and its own exit code is only the code's low 8 bits, or 1
/// where those are 0 in a code that is not: all that a Unix exit status carries. Where
/// `codeReader` is not empty too (a plain name that is there exactly as long as a program is
/// there to read the code file), cmd removes the code file itself, once written, if that name is
/// gone: no one is left to read it and remove it. The script's own bytes are never changed.
[[nodiscard]] std::vector<std::string> interpreterArguments(std::string_view scriptName,
                                                            ScriptConsole console,
                                                            std::string_view interpreter,
                                                            std::string_view codeFile = {},
                                                            std::string_view codeReader = {});

/// True when `name` can stand unquoted in cmd's command line as one word that cmd takes as it
/// stands: ASCII letters, digits and `\ / : . _ - ?` alone.
[[nodiscard]] bool plainInCommandLine(std::string_view name);

/// The exit code that cmd ends with for the script's full code `code` where a code file is
/// written: the low 8 bits, or 1 where those are 0 and `code` is not.
[[nodiscard]] int foldedExitCode(int code);

/// How a run ended, told by the system as `end` and by `codeText`, what its cmd wrote to its code
/// file (nothing where there was none or it cannot be read): the script's full exit code there
/// replaces the system's, where that agrees with it; an empty file tells a cmd that ended before
/// the line that writes it, as a cmd killed from outside or whose console was closed does,
/// whatever exit code the system then gives it (0 under Wine). A signal's end stays as it is.
[[nodiscard]] RunEnd withCodeFile(RunEnd end, const std::optional<std::string>& codeText);

}  // namespace norvu
