// `norvuctl status` from exec to exit, against a bare C program that makes the same three file
// tests and prints one line (bare_status.c), in interleaved runs on an installed drive and on an
// empty one. With WINE and the Windows programs, in the prefix of $WINEPREFIX under its warm
// wineserver, installed and running with the service norvu registered: both builds' status
// against their floor, a Windows program under `wine` that makes the same three tests and asks the
// service manager once (status_floor_win32.cpp); `norvuctl.exe status` against the same program
// making the three tests alone; and the size of the stripped norvuctl.exe against that program's.
// Prints the table rows on standard output, the runs on standard error.
//
// Usage: norvu_status_bench NORVUCTL BARE_STATUS RUNS [WINE NORVUCTL_EXE STATUS_FLOOR_EXE RUNS]

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/program_runner.h"
#include "bench/result_table.h"
#include "bench/scratch_tree.h"
#include "tests/support/native_files.h"

namespace {

namespace fs = std::filesystem;
using norvu::bench::median;
using norvu::bench::Program;
using norvu::bench::ProgramRunner;
using norvu::bench::Quantity;
using norvu::bench::ResultTable;
using norvu::bench::ScratchTree;

constexpr double mebibyte = 1024.0 * 1024.0;
// The size the package check holds norvuctl.exe to (tests/cli/package_check.cmake).
constexpr double sizeBound = 0.5 * mebibyte;

void printRatio(const std::string& name, const Program& measured, const Program& floor,
                std::optional<double> target) {
    std::cout << ResultTable::ratioRow(
                     name + " (median of " + std::to_string(measured.nanoseconds.size()) + ")",
                     {median(measured.nanoseconds)}, {median(floor.nanoseconds)}, target)
              << '\n';
}

// On Linux: drive C: is a scratch prefix, installed and running, or empty.
void linuxRows(const std::string& norvuctl, const std::string& bare, int runs) {
    for (const bool installed : {true, false}) {
        const ScratchTree tree(installed ? "status-installed" : "status-empty");
        if (installed) {
            tree.install();
        }
        const ProgramRunner runner(
            tree.workingDirectory().string(),
            {"WINEPREFIX=" + tree.prefix().string(), "XDG_RUNTIME_DIR=" + tree.root().string()});
        // status says by its exit code what it found: 3 installed and not running by the service
        // manager's word (the scratch prefix has none, whatever its pid file says), 4 not
        // installed.
        Program status{"norvuctl status", {norvuctl, "status"}, {}, installed ? 3 : 4};
        Program floor{"bare C program", {bare}, {}};
        runner.interleave({&status, &floor}, runs);
        printRatio(std::string("norvuctl status, ") +
                       (installed ? "installed, a pid file and no service" : "nothing installed") +
                       ", vs bare C program of the same three file tests",
                   status, floor, 1.5);
    }
}

// Whether Wine's sc.exe, run in the prefix with `arguments`, succeeded.
bool sc(const std::string& wine, const std::vector<std::string>& arguments) {
    const norvu::testing::TempDir folder;
    std::vector<std::string> argv = {wine, "C:\\windows\\system32\\sc.exe"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    try {
        static_cast<void>(ProgramRunner(folder.path(), {"WINEDEBUG=-all"}).run(argv, 0));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Under Wine, in the prefix of $WINEPREFIX, installed and running for the runs, with the service
// norvu registered (stopped: asking for it costs what asking for a running one does).
void wineRows(const std::string& wine, const std::string& norvuctl, const std::string& norvuctlExe,
              const std::string& floorExe, int runs) {
    const char* prefix = std::getenv("WINEPREFIX");
    if (prefix == nullptr) {
        throw std::runtime_error("WINEPREFIX names no prefix");
    }
    const fs::path norvu = fs::path(prefix) / "drive_c" / "norvu";
    if (fs::exists(norvu)) {
        throw std::runtime_error(norvu.string() + " is there already");
    }
    norvu::testing::makeDirectory((norvu / "etc").string());
    norvu::testing::makeFile((norvu / "var" / "logs" / "access.log").string(), "started\r\n");
    norvu::testing::makeFile((norvu / "var" / "logs" / "norvu.pid").string(), "4242\r\n");
    const bool registered = sc(wine, {"create", "norvu", "binpath=", "C:\\norvu\\sbin\\norvu.exe"});
    const norvu::testing::TempDir folder;
    const ProgramRunner runner(folder.path(), {"WINEDEBUG=-all"});
    // Both exit 3: the service manager says the registered service is stopped, whatever the pid
    // file says.
    Program linuxStatus{"norvuctl status", {norvuctl, "status"}, {}, 3};
    Program exeStatus{"norvuctl.exe status", {wine, norvuctlExe, "status"}, {}, 3};
    Program floor{"three tests and a service query", {wine, floorExe}, {}};
    Program bare{"three tests", {wine, floorExe, "--tests-only"}, {}};
    const auto cleanUp = [&] {
        if (registered) {
            sc(wine, {"delete", "norvu"});
        }
        fs::remove_all(norvu);
    };
    try {
        if (!registered) {
            throw std::runtime_error("the service norvu could not be registered");
        }
        runner.interleave({&linuxStatus, &exeStatus, &floor, &bare}, runs);
    } catch (...) {
        cleanUp();
        throw;
    }
    cleanUp();
    printRatio(
        "Wine: norvuctl status, installed and running, vs a Windows program of the same "
        "three tests and one service query",
        linuxStatus, floor, 1.25);
    printRatio(
        "Wine: norvuctl.exe status, installed and running, vs a Windows program of the same "
        "three tests and one service query",
        exeStatus, floor, 1.25);
    printRatio(
        "Wine: norvuctl.exe status, installed and running, vs a Windows program of the "
        "three tests alone",
        exeStatus, bare, std::nullopt);
    const double bytes = static_cast<double>(fs::file_size(norvuctlExe));
    const double bareBytes = static_cast<double>(fs::file_size(floorExe));
    std::cout << ResultTable::row("size of the stripped norvuctl.exe vs the status floor program",
                                  Quantity{bytes / 1024, Quantity::Unit::Kibibytes}.text(),
                                  Quantity{bareBytes / 1024, Quantity::Unit::Kibibytes}.text(),
                                  bytes / bareBytes, "≤ 512 KiB", bytes <= sizeBound)
              << '\n';
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 8) {
        std::cerr << "usage: " << argv[0]
                  << " NORVUCTL BARE_STATUS RUNS [WINE NORVUCTL_EXE STATUS_FLOOR_EXE RUNS]\n";
        return 2;
    }
    // The programs start in directories of their own.
    const auto absolute = [](const char* path) { return fs::absolute(path).string(); };
    try {
        linuxRows(absolute(argv[1]), absolute(argv[2]), std::max(1, std::atoi(argv[3])));
        if (argc == 8) {
            wineRows(argv[4], absolute(argv[1]), absolute(argv[5]), absolute(argv[6]),
                     std::max(1, std::atoi(argv[7])));
        }
    } catch (const std::exception& error) {
        std::cerr << argv[0] << ": " << error.what() << '\n';
        return 1;
    }
    return 0;
}
