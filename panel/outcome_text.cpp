#include "panel/outcome_text.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "panel/texts.h"

namespace norvu {

namespace {

// STATUS_CONTROL_C_EXIT: cmd's end when its console window is closed.
constexpr std::uint32_t consoleClosedCode = 0xC000013AU;

}  // namespace

std::string OutcomeText::exitCode(int status) {
    // The 32 bits are the same whichever way they are kept; only their reading differs.
    const auto code = static_cast<std::uint32_t>(status);
    // The signed reading makes 0xC000013A print as -1073741510, not 3221225786.
    std::string text = std::to_string(static_cast<std::int32_t>(code));
    // -1 is 0xFFFFFFFF and so gets the hexadecimal form too, while 0x80070005 lies below the bound
    // and stays decimal only.
    if (code >= 0xC0000000U) {
        constexpr std::string_view digits = "0123456789ABCDEF";
        std::string hex(8, '0');
        for (std::size_t at = 0; at < hex.size(); ++at) {
            // Filled from the right: for 0xC000013A the first pass puts A at index 7, the next
            // puts 3 at index 6.
            hex[hex.size() - 1 - at] = digits[(code >> (4 * at)) & 0xFU];
        }
        text += texts::exitCodeHexBefore;
        text += hex;
        text += texts::exitCodeHexAfter;
    }
    return text;
}

std::string OutcomeText::exitCodeSentence(std::string_view code) {
    std::string sentence(texts::exitCodeBefore);
    sentence += code;
    sentence += texts::exitCodeAfter;
    return sentence;
}

std::string OutcomeText::exitCodeSentence(int status) {
    return exitCodeSentence(exitCode(status));
}

std::string OutcomeText::recordedRun(const RecordedRun& run) {
    return "the run record " + run.recordFile + " gives " +
           (run.windowsProcess ? "Windows process " : "process ") + std::to_string(run.pid) +
           " as that run; if that process is no run of norvu.bat, remove " + run.recordFile;
}

std::string OutcomeText::refusal(Refusal why, std::string_view detail) {
    switch (why) {
        case Refusal::RunGoing:
        case Refusal::RunGoingAtLaunch:
            return std::string(texts::stillRunning);
        case Refusal::BundleIsInstallation:
            return std::string(texts::bundleIsInstallation);
        case Refusal::BundleMissing:
            return std::string(texts::bundleMissing);
        case Refusal::NothingWritten:
        case Refusal::NoScript:
            return std::string(texts::noScript);
        case Refusal::ScriptChanged:
            return std::string(texts::scriptChanged);
        case Refusal::LaunchFailed:
            return std::string(texts::launchFailed) + '\n' + std::string(detail);
    }
    // Reached only when no case matches; the caller then gets an empty text.
    return {};
}

std::string OutcomeText::notWritten(std::string_view detail) {
    return detail.empty() ? std::string(texts::noScript) : std::string(detail);
}

std::string OutcomeText::prompt(Question question, std::string_view link) {
    switch (question) {
        case Question::ClearLog:
            return std::string(texts::confirmPrompt);
        case Question::Link:
            return std::string(link) + std::string(texts::linkFound) + '\n' +
                   std::string(texts::linkDanger) + '\n' + std::string(texts::linkQuestion);
    }
    return {};
}

std::string_view OutcomeText::title(Question question) {
    switch (question) {
        case Question::ClearLog:
            return texts::confirmTitle;
        case Question::Link:
            return texts::applicationTitle;
    }
    return texts::applicationTitle;
}

std::string OutcomeText::endCauseSentence(std::string_view cause) {
    std::string sentence(texts::endCauseBefore);
    sentence += cause;
    sentence += texts::endCauseAfter;
    return sentence;
}

std::optional<std::string> OutcomeText::endCause(const RunEnd& end) {
    switch (end.kind) {
        case RunEnd::Kind::OwnExit:
        case RunEnd::Kind::NotKnown:
            return std::nullopt;
        case RunEnd::Kind::Killed: {
            const std::string signal = end.signalName.empty()
                                           ? "signal " + std::to_string(end.signal)
                                           : "SIG" + end.signalName;
            return end.program + (end.signalName == "KILL" ? " was killed (" + signal + ")"
                                                           : " was ended by " + signal);
        }
        case RunEnd::Kind::ConsoleClosed:
            return "cmd.exe ended before the script did, without its exit code: its console "
                   "window was closed, or it was killed";
        case RunEnd::Kind::ServerGone:
            return "the prefix's wineserver ended while norvu.bat ran, so how it ended is not "
                   "known; what was left of the run was ended";
    }
    return std::nullopt;
}

std::optional<std::string> OutcomeText::runBox(const RunReport& report) {
    const std::optional<int>& code = report.end.exitCode;
    const std::optional<std::string> cause = endCause(report.end);
    const bool failed = code && *code != 0;
    if (!cause && !failed && report.shortfalls.empty()) {
        return std::nullopt;
    }
    std::string message = cause    ? endCauseSentence(*cause)
                          : failed ? exitCodeSentence(*code)
                                   : std::string(texts::noEffect);
    for (const std::string& shortfall : report.shortfalls) {
        message += '\n';
        message += shortfall;
    }
    // A cmd ended from outside never came to the wait that keeps its console.
    if (failed && !cause) {
        message += '\n';
        // A console closed by its close box ends cmd with STATUS_CONTROL_C_EXIT: it kept nothing.
        message += static_cast<std::uint32_t>(*code) == consoleClosedCode ? texts::consoleClosed
                                                                          : texts::exitCodeNote;
    }
    return message;
}

}  // namespace norvu
