// Runs the Google Benchmark cases (the refresh, the scripts, the title step) with their
// repetitions interleaved, shows Google Benchmark's own report on standard error and prints the
// table rows, each case against its floor, on standard output.

#include <benchmark/benchmark.h>

#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bench/result_table.h"

namespace {

// Keeps the median wall time of every case while the console report goes on as usual.
class MedianReporter final : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median" &&
                !run.error_occurred) {
                medians[run.run_name.function_name] = run.GetAdjustedRealTime();
            }
            if (run.error_occurred) {
                failed = true;
            }
        }
    }

    std::map<std::string, double> medians;  // nanoseconds
    bool failed = false;
};

struct Row {
    const char* name;
    const char* measured;
    const char* floor;
    std::optional<double> maxRatio;
};

const Row rows[] = {
    {"one refresh, installed (marker, access log, pid) vs stat+getxattr", "refresh/installed",
     "floor/refresh/installed", 1.25},
    {"one refresh, nothing installed vs stat", "refresh/empty", "floor/refresh/empty", 1.25},
    {"one refresh, nothing installed vs stat + case-insensitive look-up in C:\\", "refresh/empty",
     "floor/refresh/empty/nocase", 1.25},
    {"write install script vs open+write+fsync+close", "script/Install", "floor/script/Install",
     std::nullopt},
    {"write reset script (proxy running) vs open+write+fsync+close", "script/ResetOrStart",
     "floor/script/ResetOrStart", std::nullopt},
    {"write uninstall script vs open+write+fsync+close", "script/Uninstall",
     "floor/script/Uninstall", std::nullopt},
    {"title step, 1 MiB version file vs read() 64 KiB blocks", "title/1MiB", "floor/title/1MiB",
     std::nullopt},
    {"title step, 50 MiB version file vs read() 64 KiB blocks", "title/50MiB", "floor/title/50MiB",
     std::nullopt},
    {"title step, 4 GiB sparse version file vs read() of its last 64 KiB", "title/sparse4GiB",
     "floor/title/sparse4GiB", std::nullopt},
    {"title step, 200 MB of CRs vs read() of its last 64 KiB", "title/200MBofCRs",
     "floor/title/200MBofCRs", std::nullopt},
};

}  // namespace

int main(int argc, char** argv) {
    // Repetitions of different cases are interleaved, so a drift of the machine's speed during the
    // run falls on a case and its floor alike. A later flag on the command line overrides it.
    std::vector<char*> arguments(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    arguments.insert(arguments.begin() + 1, interleave.data());
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) {
        return 2;
    }

    MedianReporter reporter;
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    using norvu::bench::Quantity;
    for (const Row& row : rows) {
        const auto measured = reporter.medians.find(row.measured);
        const auto floor = reporter.medians.find(row.floor);
        if (measured == reporter.medians.end() || floor == reporter.medians.end()) {
            continue;
        }
        std::cout << norvu::bench::ResultTable::ratioRow(
                         row.name, Quantity{measured->second, Quantity::Unit::Nanoseconds},
                         Quantity{floor->second, Quantity::Unit::Nanoseconds}, row.maxRatio)
                  << '\n';
    }
    return reporter.failed ? 1 : 0;
}
