#pragma once

#include <string>
#include <vector>

namespace norvu::bench {

// A program the benchmarks start again and again, and the times its starts took.
struct Program {
    std::string label;
    std::vector<std::string> argv;
    std::vector<double> nanoseconds;
    int exitCode = 0;  // what a start that did its work exits with
};

// Starts and waits for programs in one directory with one environment, their output discarded.
class ProgramRunner {
public:
    /// This process's environment with the variables of `overrides` ("NAME=value") set so.
    ProgramRunner(std::string directory, const std::vector<std::string>& overrides);

    /// Nanoseconds from the start of `argv` to its end; throws when it fails, or exits with another
    /// code than `exitCode`.
    [[nodiscard]] double run(const std::vector<std::string>& argv, int exitCode) const;

    /// One unmeasured start of each, then `runs` rounds in which each starts once, the first of
    /// the round taking turns.
    void interleave(const std::vector<Program*>& programs, int runs) const;

private:
    std::string directory_;
    std::vector<std::string> environment_;
};

/// The median of `values`, which are not empty.
[[nodiscard]] double median(std::vector<double> values);

}  // namespace norvu::bench
