// `norvuctl status` from exec to exit, against a bare C program that makes the same three file
// tests and prints one line (bare_status.c), in interleaved runs on an installed drive and on an
// empty one; and with WINE and the two Windows programs, `norvuctl.exe status` under Wine against
// a bare console program of the same tests (bare_console_win32.cpp), under the warm wineserver of
// the prefix in $WINEPREFIX, and the size of the stripped norvuctl.exe. Prints the table rows on
// standard output, the runs on standard error.
//
// Usage: norvu_status_bench NORVUCTL BARE_STATUS RUNS [WINE NORVUCTL_EXE BARE_CONSOLE_EXE RUNS]

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/result_table.h"
#include "bench/scratch_tree.h"
#include "tests/support/native_files.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using norvu::bench::Quantity;
using norvu::bench::ResultTable;
using norvu::bench::ScratchTree;

constexpr double mebibyte = 1024.0 * 1024.0;
// The size the package check holds norvuctl.exe to (tests/cli/package_check.cmake).
constexpr double sizeBound = 1.25 * mebibyte;

struct Program {
    std::string label;
    std::vector<std::string> argv;
    std::vector<double> nanoseconds;
    int exitCode = 0;  // what a start that did its work exits with
};

std::vector<char*> pointersTo(const std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (const std::string& text : strings) {
        pointers.push_back(const_cast<char*>(text.c_str()));
    }
    pointers.push_back(nullptr);
    return pointers;
}

// Starts and waits for programs in one directory with one environment, their output discarded.
class Runner {
public:
    Runner(std::string directory, const std::vector<std::string>& overrides)
        : directory_(std::move(directory)) {
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string variable = *entry;
            const bool replaced = std::any_of(overrides.begin(), overrides.end(), [&](auto& o) {
                return variable.compare(0, o.find('=') + 1, o, 0, o.find('=') + 1) == 0;
            });
            if (!replaced) {
                environment_.push_back(variable);
            }
        }
        environment_.insert(environment_.end(), overrides.begin(), overrides.end());
    }

    /// Nanoseconds from the start of `argv` to its end; throws when it fails, or exits with another
    /// code than `exitCode`.
    [[nodiscard]] double run(const std::vector<std::string>& argv, int exitCode) const {
        const std::vector<char*> arguments = pointersTo(argv);
        const std::vector<char*> variables = pointersTo(environment_);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        posix_spawn_file_actions_addchdir_np(&actions, directory_.c_str());
        pid_t child = 0;
        const auto start = std::chrono::steady_clock::now();
        const int error = posix_spawn(&child, arguments[0], &actions, nullptr, arguments.data(),
                                      variables.data());
        int status = 0;
        if (error == 0) {
            waitpid(child, &status, 0);
        }
        const auto end = std::chrono::steady_clock::now();
        posix_spawn_file_actions_destroy(&actions);
        if (error != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != exitCode) {
            throw std::runtime_error(argv.back() + " failed");
        }
        return std::chrono::duration<double, std::nano>(end - start).count();
    }

    /// One unmeasured start of each, then `runs` rounds in which each starts once, the first of
    /// the round taking turns.
    void interleave(std::vector<Program*> programs, int runs) const {
        for (const Program* program : programs) {
            (void)run(program->argv, program->exitCode);
        }
        for (int i = 0; i < runs; ++i) {
            for (std::size_t j = 0; j < programs.size(); ++j) {
                Program& program = *programs[(static_cast<std::size_t>(i) + j) % programs.size()];
                program.nanoseconds.push_back(run(program.argv, program.exitCode));
                std::fprintf(stderr, "%-40s %9.3f ms\n", program.label.c_str(),
                             program.nanoseconds.back() / 1e6);
            }
        }
    }

private:
    std::string directory_;
    std::vector<std::string> environment_;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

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
        const Runner runner(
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

// Under Wine, in the prefix of $WINEPREFIX, installed and running for the runs.
void wineRows(const std::string& wine, const std::string& norvuctl, const std::string& bare,
              int runs) {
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
    const norvu::testing::TempDir folder;
    const Runner runner(folder.path(), {"WINEDEBUG=-all"});
    Program status{"norvuctl.exe status", {wine, norvuctl, "status"}, {}};
    Program floor{"bare console program", {wine, bare}, {}};
    try {
        runner.interleave({&status, &floor}, runs);
    } catch (...) {
        fs::remove_all(norvu);
        throw;
    }
    fs::remove_all(norvu);
    printRatio("Wine: norvuctl.exe status, installed and running, vs bare console program", status,
               floor, std::nullopt);
    const double bytes = static_cast<double>(fs::file_size(norvuctl));
    const double bareBytes = static_cast<double>(fs::file_size(bare));
    std::cout << ResultTable::row("size of the stripped norvuctl.exe vs bare console program",
                                  Quantity{bytes / 1024, Quantity::Unit::Kibibytes}.text(),
                                  Quantity{bareBytes / 1024, Quantity::Unit::Kibibytes}.text(),
                                  bytes / bareBytes, "≤ 1.25 MiB", bytes <= sizeBound)
              << '\n';
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 8) {
        std::cerr << "usage: " << argv[0]
                  << " NORVUCTL BARE_STATUS RUNS [WINE NORVUCTL_EXE BARE_CONSOLE_EXE RUNS]\n";
        return 2;
    }
    // The programs start in directories of their own.
    const auto absolute = [](const char* path) { return fs::absolute(path).string(); };
    try {
        linuxRows(absolute(argv[1]), absolute(argv[2]), std::max(1, std::atoi(argv[3])));
        if (argc == 8) {
            wineRows(argv[4], absolute(argv[5]), absolute(argv[6]),
                     std::max(1, std::atoi(argv[7])));
        }
    } catch (const std::exception& error) {
        std::cerr << argv[0] << ": " << error.what() << '\n';
        return 1;
    }
    return 0;
}
