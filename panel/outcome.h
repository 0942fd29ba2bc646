#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace norvu {

/// Why an action click or Apply started nothing.
enum class Refusal {
    RunGoing,              // a run of the installation goes on, whoever started it
    BundleIsInstallation,  // the working directory's norvu is C:\norvu itself
    BundleMissing,         // install, with no norvu\sbin in the working directory
    NothingWritten,        // the click could not write norvu.bat
    NoScript,              // Apply: the norvu.bat the click wrote is not there any more
    ScriptChanged,         // Apply: norvu.bat holds other bytes than the click wrote
    LaunchFailed,          // the system could not start it
    RunGoingAtLaunch,      // another actor's run was claimed between the click and the launch
};

/// The questions Apply may ask before it runs.
enum class Question {
    ClearLog,  // before a reset that clears the logs
    Link,      // a link lies in the installation
};

/// What the last action click or Apply came to.
struct Outcome {
    enum class Kind {
        Refused,   // nothing was written or started: `refusal` says why
        Declined,  // `question` was answered No, and nothing was started
        Written,   // the click wrote norvu.bat and armed Apply
        Launched,  // Apply started the run
    };

    Kind kind = Kind::Written;
    Refusal refusal = Refusal::RunGoing;
    Question question = Question::ClearLog;
    // The system's reason for a LaunchFailed or a NothingWritten refusal, where it is known; the
    // link's path for a Link question.
    std::string detail;

    [[nodiscard]] static Outcome refused(Refusal why, std::string detail = {}) {
        return {Kind::Refused, why, Question::ClearLog, std::move(detail)};
    }
    [[nodiscard]] static Outcome declined(Question question, std::string detail = {}) {
        return {Kind::Declined, Refusal::RunGoing, question, std::move(detail)};
    }
    [[nodiscard]] static Outcome written() { return {}; }
    [[nodiscard]] static Outcome launched() { return {Kind::Launched, {}, {}, {}}; }

    bool operator==(const Outcome&) const = default;
};

/// How a run ended, as the system tells it.
struct RunEnd {
    enum class Kind {
        OwnExit,        // its script's own exit, with `exitCode`
        Killed,         // `program` was ended by `signal`
        ConsoleClosed,  // cmd ended before its script did, without its exit code: its console
                        // window was closed, or cmd was killed, which leaves the same trace
        NotKnown,       // the system told nothing of it
        ServerGone,     // the Wine prefix's server ended while it ran: what was left was ended
    };

    Kind kind = Kind::NotKnown;
    // The script's exit code for its own exit, else whatever the system gave in its place;
    // nullopt when it is not known.
    std::optional<int> exitCode;
    int signal = 0;
    std::string signalName;  // the system's short name of `signal`, such as "KILL"; may be empty
    std::string program;     // the process `signal` ended

    [[nodiscard]] static RunEnd of(Kind kind, std::optional<int> exitCode) {
        return {kind, exitCode, 0, {}, {}};
    }
    /// Its script's own exit with `exitCode`, or an end not known where there is none.
    [[nodiscard]] static RunEnd exited(std::optional<int> exitCode) {
        return of(exitCode ? Kind::OwnExit : Kind::NotKnown, exitCode);
    }

    bool operator==(const RunEnd&) const = default;
};

/// What the last run ended with, and what the machine shows of its action afterwards.
struct RunReport {
    RunEnd end;
    // One sentence each for what the action should have left and did not; empty when all is
    // there, or when nothing was checked.
    std::vector<std::string> shortfalls;
};

}  // namespace norvu
