/*
 * Measures what starting a windowed program costs. One run forks and execs the program, waits for
 * the watcher to report a new window, lets the program settle, kills it and reads its peak memory
 * from wait4. The interleaved runner repeats this in rounds and appends to each program's costs,
 * which the medians and table rows are then made from. The watcher is held by reference and is not
 * told which process to watch, so it must outlive this object and runs must not overlap.
 */
#include "bench/timed_start.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>
#include <utility>

#include "bench/result_table.h"
#include "platform/process_spawn_linux.h"

namespace norvu::bench {

TimedStart::TimedStart(MapWatcher& watcher, std::string directory,
                       std::vector<std::string> environment, std::chrono::milliseconds settle)
    : watcher_(watcher),
      directory_(std::move(directory)),
      environment_(std::move(environment)),
      settle_(settle) {}

StartCost TimedStart::run(const std::vector<std::string>& argv) const {
    // Both pointer arrays are built before the clock starts and before the fork, so the child only
    // has to change directory and exec.
    const std::vector<char*> arguments = pointersTo(argv);
    const std::vector<char*> variables = pointersTo(environment_);

    // Armed before the fork, so that a window mapped very early still comes after the arming.
    watcher_.arm();
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        if (chdir(directory_.c_str()) == 0) {
            execve(arguments[0], arguments.data(), variables.data());
        }
        // Reached when chdir or execve fails. _exit leaves the parent's copied stdio buffers
        // unflushed; the parent notices the failure only as a window that never comes.
        _exit(127);
    }
    if (child < 0) {
        throw std::runtime_error("fork failed");
    }
    const bool mapped = watcher_.waitForNewWindow(std::chrono::seconds(20));
    const auto end = std::chrono::steady_clock::now();
    // The end time is already taken, so settling adds to the peak memory but not to the measured
    // time.
    std::this_thread::sleep_for(settle_);
    kill(child, SIGKILL);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    // Checked only after the kill and wait4, so a failed start leaves no running child or zombie
    // behind.
    if (!mapped) {
        throw std::runtime_error(argv[0] + ": no window was mapped within 20 s");
    }
    return {std::chrono::duration<double, std::nano>(end - start).count(),
            static_cast<double>(usage.ru_maxrss)};
}

void TimedStart::runInterleaved(const std::vector<TimedProgram*>& programs, int runs) const {
    for (const TimedProgram* program : programs) {
        (void)run(program->argv);
    }
    for (int i = 0; i < runs; ++i) {
        for (std::size_t j = 0; j < programs.size(); ++j) {
            // Round i begins at program i modulo the count: with three programs, round 1 runs 1,
            // 2, 0, so no program keeps the favoured place.
            TimedProgram& program = *programs[(static_cast<std::size_t>(i) + j) % programs.size()];
            const StartCost cost = run(program.argv);
            program.costs.push_back(cost);
            std::fprintf(stderr, "%-36s %8.2f ms %8.0f KiB\n", program.label.c_str(),
                         cost.nanosecondsToMap / 1e6, cost.peakKibibytes);
        }
    }
}

double TimedStart::median(const std::vector<StartCost>& costs, double StartCost::*field) {
    std::vector<double> values;
    for (const StartCost& cost : costs) {
        values.push_back(cost.*field);
    }
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    // For 10, 20, 30, 40 `middle` is 2 and the result (20 + 30) / 2 = 25.
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

std::string TimedStart::comparisonRows(const std::string& namePrefix, const std::string& name,
                                       const TimedProgram& measured, const TimedProgram& floor) {
    const std::string against =
        name + " vs " + floor.label + " (median of " + std::to_string(measured.costs.size()) + ")";
    return ResultTable::ratioRow(namePrefix + "start-up to mapped window, " + against,
                                 {median(measured.costs, &StartCost::nanosecondsToMap)},
                                 {median(floor.costs, &StartCost::nanosecondsToMap)},
                                 floor.maxRatio) +
           '\n' +
           ResultTable::ratioRow(
               namePrefix + "peak resident memory, " + against,
               {median(measured.costs, &StartCost::peakKibibytes), Quantity::Unit::Kibibytes},
               {median(floor.costs, &StartCost::peakKibibytes), Quantity::Unit::Kibibytes},
               floor.maxRatio) +
           '\n';
}

}  // namespace norvu::bench
