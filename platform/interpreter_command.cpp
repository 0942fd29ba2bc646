#include "platform/interpreter_command.h"

#include <algorithm>
#include <charconv>
#include <system_error>

#include "panel/outcome_text.h"
#include "panel/texts.h"

namespace norvu {

namespace {

// Texts that cmd takes as they stand inside the command, unquoted and escaped for a second cmd.
constexpr bool literalForCmd(std::string_view text) {
    return text.find_first_of("&|<>^()!%\"") == std::string_view::npos;
}
static_assert(literalForCmd(texts::exitCodeBefore) && literalForCmd(texts::exitCodeAfter) &&
              literalForCmd(texts::pressAKey));

// A name with a blank goes in quotes. Wine passes a quote inside an argument on as \", which cmd
// does not read as a quote, so under Wine nothing may be quoted: there the system's cmd is
// C:\windows\system32\cmd.exe, without a blank.
std::string word(std::string_view name) {
    const std::string text(name);
    return text.find(' ') == std::string::npos ? text : "\"" + text + "\"";
}

}  // namespace

std::vector<std::string> interpreterArguments(std::string_view scriptName, ScriptConsole console,
                                              std::string_view interpreter,
                                              std::string_view codeFile,
                                              std::string_view codeReader) {
    const std::string script = ".\\" + std::string(scriptName);
    // In the caller's console its messages stay where they are: nothing to keep open, and where
    // the code travels whole in cmd's exit code, nothing to add.
    if (console == ScriptConsole::Caller && codeFile.empty()) {
        return {"/d", "/e:on", "/c", script};
    }
    // The code is read with `!` (/v:on), expanded as each command runs. Windows' cmd expands
    // `%...%` once for the whole line before any of it runs: %errorlevel% would be the code from
    // before the script, and a failed run's console would close at once. The script is not
    // started with `call`, which Wine's cmd answers with 1, nor followed by `||`, which Wine's
    // cmd runs after a batch that succeeded too. Each `if` stands in brackets, as an `if` takes
    // every command after it on its line for its own. /s has cmd take off exactly the outer
    // quotes that the one argument is put in.
    const std::string cmd = word(interpreter);
    const std::string code = "!norvu_exit!";
    std::string line = cmd + " /d /e:on /c " + script + " & set norvu_exit=!errorlevel!";
    // No blank before the `&` after an echo, which would write it too.
    if (!codeFile.empty()) {
        line += "& echo " + code + ">" + std::string(codeFile);
        if (!codeReader.empty()) {
            line += "& (if not exist " + std::string(codeReader) + " del " + std::string(codeFile) +
                    ")";
        }
    }
    if (console == ScriptConsole::OwnWindow) {
        // The keeper inherits the console, and none of the handles that hold the script. Its
        // sentence is the boxes' one, with the code as cmd expands it when it runs: a signed
        // decimal, without the hexadecimal form that the boxes add from 0xC0000000 on.
        line += "& (if " + code + " neq 0 start " + (cmd == interpreter ? "" : "\"\" ") + "/b " +
                cmd + " /d /c echo.^&echo " + OutcomeText::exitCodeSentence(code) +
                std::string(texts::pressAKey) + "^&pause^>nul)";
    }
    if (codeFile.empty()) {
        line += " & exit " + code;
    } else {
        line += "& set /a norvu_low=norvu_exit^&255 >nul& (if !norvu_low! equ 0 if " + code +
                " neq 0 set norvu_low=1)& exit !norvu_low!";
    }
    return {"/d", "/e:on", "/s", "/v:on", "/c", line};
}

bool plainInCommandLine(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::string_view("\\/:._-?").find(c) != std::string_view::npos;
    });
}

int foldedExitCode(int code) {
    const int low = static_cast<int>(static_cast<unsigned>(code) & 0xFFU);
    return low == 0 && code != 0 ? 1 : low;
}

RunEnd withCodeFile(RunEnd end, const std::optional<std::string>& codeText) {
    if (!codeText) {
        return end;
    }
    if (end.exitCode) {
        int code = 0;
        const char* last = codeText->data() + codeText->size();
        const auto [next, error] = std::from_chars(codeText->data(), last, code);
        const bool lineEnds =
            std::all_of(next, last, [](char c) { return c == '\r' || c == '\n'; });
        if (error == std::errc() && next != codeText->data() && lineEnds &&
            foldedExitCode(code) == *end.exitCode) {
            end.exitCode = code;
        }
    }
    if (end.kind != RunEnd::Kind::Killed && codeText->empty()) {
        end.kind = RunEnd::Kind::ConsoleClosed;
    }
    return end;
}

}  // namespace norvu
