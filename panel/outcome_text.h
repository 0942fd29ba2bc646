#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "panel/launcher.h"
#include "panel/outcome.h"

namespace norvu {

// The words the front-ends show for what the controller reports, built once so that the windows'
// boxes, norvuctl's lines and the console's last line say the same.
class OutcomeText {
public:
    /// An exit code as Windows' own tools show it: a signed decimal, as %ERRORLEVEL% shows it,
    /// and from 0xC0000000 on (a system error such as 0xC000013A) its hexadecimal form in brackets.
    [[nodiscard]] static std::string exitCode(int status);
    /// "norvu.bat ended with exit code N." for the code written as `code`: exitCode's text, or
    /// whatever stands for it where the code is known only later, such as a variable of cmd's.
    [[nodiscard]] static std::string exitCodeSentence(std::string_view code);
    [[nodiscard]] static std::string exitCodeSentence(int status);

    /// The box for a refusal, or for BundleMissing the status label's text; `detail` is the
    /// system's reason for LaunchFailed.
    [[nodiscard]] static std::string refusal(Refusal why, std::string_view detail = {});
    /// Why norvu.bat could not be written, for a line: the system's reason (a NothingWritten
    /// refusal's detail) where it is known, else the window's words.
    [[nodiscard]] static std::string notWritten(std::string_view detail);
    /// Who holds the installation while a run is refused: the process the run record names, and
    /// how to get out when that process is no run of norvu.bat.
    [[nodiscard]] static std::string recordedRun(const RecordedRun& run);
    /// A question's prompt, with the link's path for Link, and its box's title.
    [[nodiscard]] static std::string prompt(Question question, std::string_view link = {});
    [[nodiscard]] static std::string_view title(Question question);
    /// "norvu.bat did not end by its own exit: CAUSE."
    [[nodiscard]] static std::string endCauseSentence(std::string_view cause);
    /// What ended a run other than its script's own exit, such as "cmd.exe was killed (SIGKILL)";
    /// nothing for its own exit, or an end not known.
    [[nodiscard]] static std::optional<std::string> endCause(const RunEnd& end);
    /// The box after a run: its failure, then what the check after it found; none when the run
    /// succeeded and its action took effect.
    [[nodiscard]] static std::optional<std::string> runBox(const RunReport& report);
};

}  // namespace norvu
