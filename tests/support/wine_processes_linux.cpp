/*
 * Finds a Wine program's Unix process by scanning /proc: wineProcess keeps the processes whose
 * environment names the prefix, splits each command line with argumentsOf and returns the first
 * one the caller's predicate accepts. The three predicates at the end are meant to be passed to it
 * as `matches`. Nothing is cached, so each call reads /proc afresh.
 */
#include <algorithm>
#include <filesystem>
#include <string>

#include "tests/support/native_files.h"
#include "tests/support/wine_processes.h"

namespace norvu::testing {

namespace {

bool isCmd(const std::string& program) {
    return program == "cmd" || program.ends_with("\\cmd.exe");
}

}  // namespace

std::vector<std::string> argumentsOf(pid_t pid) {
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat").value_or("");
    // The name in parentheses may itself hold ") ", so the last one marks where the state letter
    // follows: "42 (a) b) Z 1" gives Z.
    const std::size_t state = stat.rfind(") ");
    if (state == std::string::npos || stat.compare(state + 2, 1, "Z") == 0) {
        return {};
    }
    std::vector<std::string> arguments;
    // Wine writes a program's Windows arguments over its Unix ones and pads them with NULs.
    std::string line = readFile("/proc/" + std::to_string(pid) + "/cmdline").value_or("");
    // With nothing but NULs, npos + 1 wraps to 0 and the whole line goes, which leaves no
    // arguments.
    line.erase(line.find_last_not_of('\0') + 1);
    for (std::size_t start = 0; start < line.size();) {
        const std::size_t end = std::min(line.find('\0', start), line.size());
        arguments.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    return arguments;
}

std::optional<pid_t> wineProcess(
    const std::string& prefix,
    const std::function<bool(const std::vector<std::string>&)>& matches) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const pid_t pid = std::stoi(name);
        const std::string environment = readFile("/proc/" + name + "/environ").value_or("");
        // The closing NUL keeps prefix /tmp/a from matching /tmp/ab.
        if (environment.find(std::string("WINEPREFIX=") + prefix + '\0') == std::string::npos) {
            continue;
        }
        const std::vector<std::string> arguments = argumentsOf(pid);
        if (!arguments.empty() && matches(arguments)) {
            return pid;
        }
    }
    return std::nullopt;
}

// Needs at least one argument, which wineProcess checks before it calls `matches`.
bool runsTheLine(const std::vector<std::string>& arguments) {
    return isCmd(arguments[0]) &&
           std::find(arguments.begin(), arguments.end(), "/v:on") != arguments.end();
}
bool startsTheRun(const std::vector<std::string>& arguments) {
    return arguments.size() > 1 && arguments[0] == "start.exe" && arguments[1] == "/exec";
}
bool runsTheScript(const std::vector<std::string>& arguments) {
    return isCmd(arguments[0]) && arguments.back() == ".\\norvu.bat";
}

}  // namespace norvu::testing
