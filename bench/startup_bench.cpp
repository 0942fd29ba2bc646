// Start-up to a mapped window: the panel against a bare Qt window of the same size, all started by
// exec on the X server of $DISPLAY, in interleaved runs. A second floor is the bare window showing
// one label, the least a window with text costs. Each program is killed once its window is up;
// wait4 gives its peak resident memory. Prints the table rows on standard output, the runs on
// standard error.
//
// Usage: norvu_startup_bench PANEL BARE_WINDOW [RUNS]

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "map_watcher.h"
#include "result_table.h"
#include "scratch_tree.h"

extern char** environ;

namespace {

using norvu::bench::MapWatcher;
using norvu::bench::Quantity;
using norvu::bench::ResultTable;
using norvu::bench::ScratchTree;

struct Run {
    double nanosecondsToMap = 0;
    double peakKibibytes = 0;
};

struct Program {
    std::string path;
    std::vector<std::string> arguments;
    std::vector<Run> runs;
};

// The bench's own environment with the variables both programs are started with.
std::vector<std::string> environmentFor(const ScratchTree& tree) {
    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string variable = *entry;
        if (variable.rfind("WINEPREFIX=", 0) != 0 && variable.rfind("QT_QPA_PLATFORM=", 0) != 0 &&
            variable.rfind("WINEDEBUG=", 0) != 0) {
            variables.push_back(variable);
        }
    }
    variables.push_back("WINEPREFIX=" + tree.prefix().string());
    variables.push_back("WINEDEBUG=-all");
    variables.push_back("QT_QPA_PLATFORM=xcb");
    return variables;
}

// Starts `path` in `directory`, times it to its window's mapping, leaves it a moment to draw what
// it shows first, then kills it and reads its peak resident memory.
Run runOnce(MapWatcher& watcher, const Program& program, const std::string& directory,
            const std::vector<std::string>& environment) {
    const std::string& path = program.path;
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const std::string& argument : program.arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& variable : environment) {
        envp.push_back(const_cast<char*>(variable.c_str()));
    }
    envp.push_back(nullptr);

    watcher.arm();
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        if (chdir(directory.c_str()) == 0) {
            execve(path.c_str(), argv.data(), envp.data());
        }
        _exit(127);
    }
    if (child < 0) {
        throw std::runtime_error("fork failed");
    }
    const bool mapped = watcher.waitForNewWindow(std::chrono::seconds(20));
    const auto end = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    kill(child, SIGKILL);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    if (!mapped) {
        throw std::runtime_error(path + ": no window was mapped within 20 s");
    }
    return {std::chrono::duration<double, std::nano>(end - start).count(),
            static_cast<double>(usage.ru_maxrss)};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double medianOf(const std::vector<Run>& runs, double Run::*field) {
    std::vector<double> values;
    for (const Run& run : runs) {
        values.push_back(run.*field);
    }
    return median(values);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: " << argv[0] << " PANEL BARE_WINDOW [RUNS]\n";
        return 2;
    }
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 15;
    try {
        // A demo-like start: an empty working directory and a prefix whose drive c is real but
        // holds no installation.
        const ScratchTree tree("startup");
        const std::vector<std::string> environment = environmentFor(tree);
        const std::string directory = tree.workingDirectory().string();
        MapWatcher watcher;
        Program panel{argv[1], {}, {}};
        Program bare{argv[2], {}, {}};
        Program bareText{argv[2], {"--label"}, {}};
        const std::vector<Program*> programs{&panel, &bare, &bareText};
        // One unmeasured start of each, so that all meet a warm file cache.
        for (const Program* program : programs) {
            runOnce(watcher, *program, directory, environment);
        }
        for (int i = 0; i < runs; ++i) {
            // Interleaved, and in turns which goes first.
            for (std::size_t j = 0; j < programs.size(); ++j) {
                Program& program = *programs[(static_cast<std::size_t>(i) + j) % programs.size()];
                const Run run = runOnce(watcher, program, directory, environment);
                program.runs.push_back(run);
                std::fprintf(stderr, "%-50s %-8s %8.2f ms %8.0f KiB\n", program.path.c_str(),
                             program.arguments.empty() ? "" : program.arguments[0].c_str(),
                             run.nanosecondsToMap / 1e6, run.peakKibibytes);
            }
        }
        const std::string count = " (median of " + std::to_string(runs) + ")";
        for (const Program* floor : {&bare, &bareText}) {
            const std::string against =
                floor == &bare ? "bare Qt window" : "bare Qt window with one label";
            std::cout << ResultTable::ratioRow(
                             "start-up to mapped window, panel vs " + against + count,
                             {medianOf(panel.runs, &Run::nanosecondsToMap)},
                             {medianOf(floor->runs, &Run::nanosecondsToMap)}, 1.10)
                      << '\n'
                      << ResultTable::ratioRow(
                             "peak resident memory, panel vs " + against + count,
                             {medianOf(panel.runs, &Run::peakKibibytes), Quantity::Unit::Kibibytes},
                             {medianOf(floor->runs, &Run::peakKibibytes),
                              Quantity::Unit::Kibibytes},
                             1.10)
                      << '\n';
        }
    } catch (const std::exception& error) {
        std::cerr << argv[0] << ": " << error.what() << '\n';
        return 1;
    }
    return 0;
}
