#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "bench/map_watcher.h"

namespace norvu::bench {

// What one start of a program costs: the time from exec to its window's mapping, and its peak
// resident memory by then.
struct StartCost {
    double nanosecondsToMap = 0;
    double peakKibibytes = 0;
};

// One program of a start-up comparison: its label in the table, its command line, the target
// ratio when it is a floor, and the cost of each timed start.
struct TimedProgram {
    std::string label;
    std::vector<std::string> argv;
    std::optional<double> maxRatio;
    std::vector<StartCost> costs;
};

// Starts programs by exec in one working directory with one environment, each timed to the
// mapping of its window as the X server reports it. Each program is killed once its window is up
// and has had `settle` to draw what it shows first (so that its fonts are loaded); wait4 gives its
// peak resident memory.
class TimedStart {
public:
    TimedStart(MapWatcher& watcher, std::string directory, std::vector<std::string> environment,
               std::chrono::milliseconds settle = std::chrono::milliseconds(200));

    /// Starts `argv` (argv[0] is the program's path); throws when no window is mapped within 20 s.
    [[nodiscard]] StartCost run(const std::vector<std::string>& argv) const;

    /// One unmeasured start of each program (warm caches for all), then `runs` rounds in which
    /// each program starts once, the first of the round taking turns; each cost goes to stderr too.
    void runInterleaved(const std::vector<TimedProgram*>& programs, int runs) const;

    /// The median of `costs`' field, for the table.
    [[nodiscard]] static double median(const std::vector<StartCost>& costs,
                                       double StartCost::*field);

    /// The table's two rows for `measured` against `floor`, start-up and peak memory, medians,
    /// each named after `name` ("panel") and the floor's label behind `namePrefix`.
    [[nodiscard]] static std::string comparisonRows(const std::string& namePrefix,
                                                    const std::string& name,
                                                    const TimedProgram& measured,
                                                    const TimedProgram& floor);

private:
    MapWatcher& watcher_;
    std::string directory_;
    std::vector<std::string> environment_;
    std::chrono::milliseconds settle_;
};

}  // namespace norvu::bench
