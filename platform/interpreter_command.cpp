#include "interpreter_command.h"

#include "layout.h"

namespace norvu {

namespace {

// Texts that cmd takes as they stand inside the command and its parenthesised block.
constexpr bool literalForCmd(std::string_view text) {
    return text.find_first_of("&|<>^()!%\"") == std::string_view::npos;
}
static_assert(literalForCmd(texts::exitCodeBefore) && literalForCmd(texts::exitCodeAfter) &&
              literalForCmd(texts::pressAKey));

}  // namespace

std::vector<std::string> interpreterArguments(std::string_view scriptName, ScriptConsole console) {
    const std::string script = ".\\" + std::string(scriptName);
    // In the caller's console its messages stay where they are: nothing to keep open.
    if (console == ScriptConsole::Caller) {
        return {"/c", script};
    }
    // A console window of its own closes when cmd ends; after a failure it waits for a key, with
    // the code in its last line, and cmd ends with the script's own code. The script is started
    // without `call`: from a command line cmd comes back after it all the same, and Wine's `call`
    // sets the exit code to 1. Nor with `||`, which Wine's cmd runs after a batch that succeeded
    // too. `!` is expanded when each command runs (/v:on); no line of a panel's script holds one.
    // /s has cmd take off exactly the outer quotes that the one argument is put in.
    const std::string code = "!norvu_exit!";
    return {"/s", "/v:on", "/c",
            script + " & set norvu_exit=!errorlevel!& if " + code + " neq 0 (echo.& echo " +
                std::string(texts::exitCodeBefore) + code + std::string(texts::exitCodeAfter) +
                std::string(texts::pressAKey) + "& pause >nul) & exit " + code};
}

}  // namespace norvu
