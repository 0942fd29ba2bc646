// The Windows panel under Wine: start-up from exec to its window mapped and peak resident memory,
// against a bare Win32 window of the same size, with and without one label, and against the static
// window of the same form, built and drawn by the view's own pieces with the panel's manifest, in
// interleaved runs under one warm wineserver of the prefix in $WINEPREFIX; and the size of the
// stripped executable.
// Prints the table rows on standard output, the runs on standard error.
//
// Usage: norvu_wine_startup_bench WINE PANEL_EXE BARE_EXE FORM_EXE [RUNS]

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "bench/map_watcher.h"
#include "bench/result_table.h"
#include "bench/timed_start.h"
#include "tests/support/native_files.h"

extern char** environ;

namespace {

using norvu::bench::MapWatcher;
using norvu::bench::Quantity;
using norvu::bench::ResultTable;
using norvu::bench::TimedStart;

using Program = norvu::bench::TimedProgram;

std::vector<std::string> environmentWithoutWineNoise() {
    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string variable = *entry;
        if (variable.rfind("WINEDEBUG=", 0) != 0) {
            variables.push_back(variable);
        }
    }
    variables.push_back("WINEDEBUG=-all");
    return variables;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5 || std::getenv("WINEPREFIX") == nullptr) {
        std::cerr << "usage: WINEPREFIX=DIR " << argv[0]
                  << " WINE PANEL_EXE BARE_EXE FORM_EXE [RUNS]\n";
        return 2;
    }
    const int runs = argc > 5 ? std::max(1, std::atoi(argv[5])) : 15;
    try {
        // A start from an empty folder: nothing installed, no bundle beside the panel.
        const norvu::testing::TempDir folder;
        const std::string& directory = folder.path();
        MapWatcher watcher(MapWatcher::OverrideRedirect::Counted);
        // Under Wine a window may be mapped well before its first paint has loaded its fonts.
        const TimedStart starter(watcher, directory, environmentWithoutWineNoise(),
                                 std::chrono::milliseconds(1000));
        Program panel{"norvu-panel.exe", {argv[1], argv[2]}, std::nullopt, {}};
        Program bare{"bare Win32 window", {argv[1], argv[3]}, 1.10, {}};
        Program bareText{
            "bare Win32 window with one label", {argv[1], argv[3], "--label"}, 1.10, {}};
        Program form{"static Win32 window of the same form", {argv[1], argv[4]}, 1.05, {}};
        const std::vector<Program*> programs{&panel, &bare, &bareText, &form};
        // The first, unmeasured start of each warms the wineserver and the file cache for all.
        starter.runInterleaved(programs, runs);

        for (const Program* floor : {&bare, &bareText, &form}) {
            std::cout << TimedStart::comparisonRows("Wine: ", "norvu-panel.exe", panel, *floor);
        }
        // The bound the package check holds it to (tests/cli/package_check.cmake).
        constexpr double sizeBound = 512.0 * 1024.0;
        const double panelBytes = static_cast<double>(std::filesystem::file_size(argv[2]));
        const double bareBytes = static_cast<double>(std::filesystem::file_size(argv[3]));
        std::cout << ResultTable::row("size of the stripped norvu-panel.exe vs bare Win32 window",
                                      Quantity{panelBytes / 1024, Quantity::Unit::Kibibytes}.text(),
                                      Quantity{bareBytes / 1024, Quantity::Unit::Kibibytes}.text(),
                                      panelBytes / bareBytes, "≤ 512 KiB", panelBytes <= sizeBound)
                  << '\n';
    } catch (const std::exception& error) {
        std::cerr << argv[0] << ": " << error.what() << '\n';
        return 1;
    }
    return 0;
}
