// A reset's work before its script starts, against the dry run's, per log file, at 1,000, 10,000
// and 100,000 log files in C:\norvu\var\logs. Both make the same decision over the same walk of the
// installation for links. The reset runs in a drive whose PATH holds no Wine: it stops where its
// script would start, having walked the tree and written norvu.bat, and exits 71. A tree with no
// log file but the access log is the base that each size's time is counted from, so that what is
// left is the cost that grows with the files; and the cost per file at 100,000 set against the cost
// at 10,000 shows whether anything grows faster than the files do. Interleaved rounds, medians.
// bench/run.sh makes the trees on a memory file system: there the fsync of norvu.bat, a constant
// that on a disk varies by a millisecond from one start to the next, does not drown the fraction
// of a millisecond that 1,000 files cost.
// Prints the table rows on standard output, the runs on standard error.
//
// Usage: norvu_reset_walk_bench NORVUCTL RUNS

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/program_runner.h"
#include "bench/result_table.h"
#include "bench/scratch_tree.h"

namespace {

namespace fs = std::filesystem;
using norvu::bench::median;
using norvu::bench::Program;
using norvu::bench::ProgramRunner;
using norvu::bench::Quantity;
using norvu::bench::ResultTable;
using norvu::bench::ScratchTree;

// The run stops where norvu.bat would start: no Windows command interpreter on PATH.
constexpr int noInterpreter = 71;

// An installed drive with `files` log files beside the access log, and the two programs in it.
struct Drive {
    Drive(int count, const std::string& norvuctl)
        : files(count), tree("reset-walk-" + std::to_string(count)) {
        tree.install();
        const fs::path logs = tree.prefix() / "drive_c" / "norvu" / "var" / "logs";
        for (int i = 0; i < files; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "access-%06d.log", i);
            if (!norvu::testing::makeFile((logs / name).string(), "")) {
                throw std::runtime_error("cannot make " + (logs / name).string());
            }
        }
        const fs::path nowhere = tree.root() / "no-wine";
        fs::create_directory(nowhere);
        runner = std::make_unique<ProgramRunner>(
            tree.workingDirectory().string(),
            std::vector<std::string>{"WINEPREFIX=" + tree.prefix().string(),
                                     "PATH=" + nowhere.string(),
                                     "XDG_RUNTIME_DIR=" + tree.root().string()});
        reset = {
            "reset, " + std::to_string(files), {norvuctl, "reset", "--yes"}, {}, noInterpreter};
        dryRun = {"reset --dry-run, " + std::to_string(files),
                  {norvuctl, "reset", "--yes", "--dry-run"},
                  {}};
    }

    int files;
    ScratchTree tree;
    std::unique_ptr<ProgramRunner> runner;
    Program reset;
    Program dryRun;
};

// Nanoseconds per log file of `program` at `drive` over the same program at `base`.
double perFile(const Drive& drive, const Program& program, const Program& base) {
    return (median(program.nanoseconds) - median(base.nanoseconds)) / drive.files;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: " << argv[0] << " NORVUCTL RUNS\n";
        return 2;
    }
    const std::string norvuctl = fs::absolute(argv[1]).string();
    const int runs = std::max(1, std::atoi(argv[2]));
    try {
        std::vector<std::unique_ptr<Drive>> drives;
        for (const int files : {0, 1000, 10000, 100000}) {
            drives.push_back(std::make_unique<Drive>(files, norvuctl));
        }
        // Every program of every drive once, unmeasured, then rounds in which each starts once,
        // the first of the round taking turns.
        std::vector<std::pair<const ProgramRunner*, Program*>> starts;
        for (const auto& drive : drives) {
            starts.emplace_back(drive->runner.get(), &drive->reset);
            starts.emplace_back(drive->runner.get(), &drive->dryRun);
        }
        for (const auto& [runner, program] : starts) {
            static_cast<void>(runner->run(program->argv, program->exitCode));
        }
        for (int i = 0; i < runs; ++i) {
            for (std::size_t j = 0; j < starts.size(); ++j) {
                const auto& [runner, program] =
                    starts[(static_cast<std::size_t>(i) + j) % starts.size()];
                program->nanoseconds.push_back(runner->run(program->argv, program->exitCode));
                std::fprintf(stderr, "%-30s %9.3f ms\n", program->label.c_str(),
                             program->nanoseconds.back() / 1e6);
            }
        }
        const Drive& base = *drives.front();
        for (std::size_t at = 1; at < drives.size(); ++at) {
            const Drive& drive = *drives[at];
            std::cout << ResultTable::ratioRow("reset before its script starts, per log file at " +
                                                   std::to_string(drive.files) +
                                                   " log files, vs reset --dry-run (median of " +
                                                   std::to_string(runs) + ")",
                                               {perFile(drive, drive.reset, base.reset)},
                                               {perFile(drive, drive.dryRun, base.dryRun)}, 2.0)
                      << '\n';
        }
        const Drive& smallest = *drives[2];
        const Drive& largest = *drives.back();
        std::cout << ResultTable::ratioRow("reset before its script starts, per log file at " +
                                               std::to_string(largest.files) + " vs at " +
                                               std::to_string(smallest.files) + " log files",
                                           {perFile(largest, largest.reset, base.reset)},
                                           {perFile(smallest, smallest.reset, base.reset)}, 1.5)
                  << '\n';
    } catch (const std::exception& error) {
        std::cerr << argv[0] << ": " << error.what() << '\n';
        return 1;
    }
    return 0;
}
