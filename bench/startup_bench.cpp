// Start-up to a mapped window: the panel against three floors, all started by exec on the X server
// of $DISPLAY, in interleaved runs: a bare Qt window of the same size; the same window showing one
// label, the least a window with text costs; and the static window of the same form (its controls,
// fonts, colours and captions, without controller, probes or title step), the truest floor. Prints
// the table rows on standard output, the runs on standard error.
//
// Usage: norvu_startup_bench PANEL BARE_WINDOW FORM_WINDOW [RUNS]

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "bench/map_watcher.h"
#include "bench/scratch_tree.h"
#include "bench/timed_start.h"

extern char** environ;

namespace {

using norvu::bench::MapWatcher;
using norvu::bench::ScratchTree;
using norvu::bench::TimedStart;

using Program = norvu::bench::TimedProgram;

// The bench's own environment with the variables every program is started with.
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

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::cerr << "usage: " << argv[0] << " PANEL BARE_WINDOW FORM_WINDOW [RUNS]\n";
        return 2;
    }
    const int runs = argc > 4 ? std::max(1, std::atoi(argv[4])) : 15;
    try {
        // A demo-like start: an empty working directory and a prefix whose drive c is real but
        // holds no installation.
        const ScratchTree tree("startup");
        MapWatcher watcher;
        const TimedStart starter(watcher, tree.workingDirectory().string(), environmentFor(tree));
        Program panel{"panel", {argv[1]}, std::nullopt, {}};
        Program bare{"bare Qt window", {argv[2]}, 1.10, {}};
        Program bareText{"bare Qt window with one label", {argv[2], "--label"}, 1.10, {}};
        Program form{"static window of the same form", {argv[3]}, 1.05, {}};
        const std::vector<Program*> programs{&panel, &bare, &bareText, &form};
        starter.runInterleaved(programs, runs);
        for (const Program* floor : {&bare, &bareText, &form}) {
            std::cout << TimedStart::comparisonRows("", "panel", panel, *floor);
        }
    } catch (const std::exception& error) {
        std::cerr << argv[0] << ": " << error.what() << '\n';
        return 1;
    }
    return 0;
}
