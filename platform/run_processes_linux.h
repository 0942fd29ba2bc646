#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/run_entry.h"

namespace norvu {

// Every process of one run, those that Wine leaves to init when the one started ends included,
// known by the mark they all carry: the write end of a pipe of the launcher's, which the process
// started inherits and Wine passes on to each process started under it, down to the programs a
// script starts. Wine's services are running before the run, and a service that `net start`
// starts is born of services.exe, so neither holds it. The run is over once the pipe's read end
// reads its end; once the line's cmd has written the script's exit code and the process started
// has ended, so that a console kept open for its messages, or a program the script left running,
// is not the run; once no cmd of it is left, as when its console window was closed; or once the
// prefix's wineserver has gone: without it, what is left of the run can do nothing more. What is
// left then is ended.
class RunProcesses {
public:
    /// The descriptor that the process started has the mark at.
    static constexpr int inheritedAs = 3;

    /// A new mark, for a run under the prefix `winePrefix` (empty: Wine's default), whose server
    /// is running by now; `usable()` says whether the pipe could be made.
    explicit RunProcesses(const std::string& winePrefix);
    RunProcesses(const RunProcesses&) = delete;
    RunProcesses& operator=(const RunProcesses&) = delete;
    RunProcesses(RunProcesses&&) = delete;
    RunProcesses& operator=(RunProcesses&&) = delete;
    ~RunProcesses();

    [[nodiscard]] bool usable() const { return waitable_ >= 0; }
    /// The write end, for the process started to inherit as `inheritedAs`.
    [[nodiscard]] int childEnd() const { return writeEnd_; }
    /// The run's process `starter` has started, holding the mark: the launcher gives up its own.
    /// `codeFile` (empty: none) is where the line's cmd writes the script's exit code;
    /// `ownConsole`: the run has a console window of its own.
    void started(pid_t starter, const std::string& codeFile, bool ownConsole);
    [[nodiscard]] const RunMark& mark() const { return mark_; }
    /// Readable once the run is over or its server has gone.
    [[nodiscard]] int waitable() const { return waitable_; }
    /// True once no process holds the mark any more, or `scriptEnded` (the code was written),
    /// and the one started has ended too; else, when the server has gone, ends what is left of the
    /// run and sets `serverGone`.
    [[nodiscard]] bool over(bool scriptEnded, bool& serverGone);

    /// A process that holds `mark`'s write end, while its server lives; nothing once none does.
    [[nodiscard]] static std::optional<pid_t> liveHolder(const RunMark& mark);
    /// The process started behind `waitable()` of a run of this process's; 0 when unknown.
    [[nodiscard]] static pid_t starterOf(int waitable);

private:
    [[nodiscard]] static std::vector<pid_t> holders(std::uint64_t pipe);
    // Adds `fd` (none when below 0) to what wakes the waitable.
    [[nodiscard]] bool watch(int fd) const;

    int readEnd_ = -1;
    int writeEnd_ = -1;
    int waitable_ = -1;
    int server_ = -1;       // a pidfd of the prefix's wineserver, when it was found
    int starter_ = -1;      // a pidfd of the process started
    int codeWritten_ = -1;  // an inotify descriptor, readable once the code file has been written
    pid_t starterPid_ = 0;
    RunMark mark_;
};

}  // namespace norvu
