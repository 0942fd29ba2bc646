#include "platform/wine_programs_linux.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <utility>

#include "platform/process_spawn_linux.h"

namespace norvu {

namespace {

// Compares device and inode with links followed, so two spellings of one directory match. When
// either cannot be looked at the answer is false, and the constructor keeps the directory.
bool sameEntry(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// `wineserver -p` returns as soon as the server is up, and a Wine program in a prefix whose server
// has just started returns once Wine's services are up; these only bound a Wine that hangs.
constexpr auto serverStartLimit = std::chrono::seconds(10);
constexpr auto servicesStartLimit = std::chrono::seconds(60);

}  // namespace

WinePrograms::WinePrograms(std::string winePrefix, std::string_view searchPath,
                           const std::string& skipped)
    : winePrefix_(std::move(winePrefix)) {
    std::size_t start = 0;
    while (start <= searchPath.size()) {
        std::size_t end = searchPath.find(':', start);
        if (end == std::string_view::npos) {
            end = searchPath.size();
        }
        const std::string directory(searchPath.substr(start, end - start));
        if (directory.starts_with('/') && (skipped.empty() || !sameEntry(directory, skipped))) {
            // The test for the first entry needs `directories_` as it was before the push:
            // "/a::b:/c" gives "PATH=/a:/c".
            pathVariable_ += (directories_.empty() ? "" : ":") + directory;
            directories_.push_back(directory);
        }
        start = end + 1;
    }
}

std::optional<std::string> WinePrograms::find(std::string_view name) const {
    for (const std::string& directory : directories_) {
        const std::string candidate = (std::filesystem::path(directory) / name).string();
        struct stat status {};
        // The S_ISREG test matters because X_OK also holds for a directory that can be searched.
        if (stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
            access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return std::nullopt;
}

std::string WinePrograms::systemProgram(std::string_view name) {
    return "C:\\windows\\system32\\" + std::string(name);
}

std::vector<std::string> WinePrograms::environment() const {
    std::vector<std::string> environment;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view variable = *entry;
        // Dropped here so that the values added below are the only ones of their name.
        if (!variable.starts_with("WINEPREFIX=") && !variable.starts_with("WINEDEBUG=") &&
            !variable.starts_with("PATH=")) {
            environment.emplace_back(variable);
        }
    }
    // Wine's own scripts find the rest of Wine on PATH: only the directories searched here.
    environment.push_back(pathVariable_);
    if (!winePrefix_.empty()) {
        environment.push_back("WINEPREFIX=" + winePrefix_);
    }
    environment.emplace_back("WINEDEBUG=-all");
    return environment;
}

void WinePrograms::startPersistentPrograms(bool withServices) const {
    const std::optional<std::string> server = find("wineserver");
    if (!server) {
        return;
    }
    // A prefix that is not there yet is made by Wine on first use; its server needs the
    // directory to start in. If a server of the prefix is already running, `wineserver -p` leaves
    // it as it is.
    if (!winePrefix_.empty()) {
        mkdir(winePrefix_.c_str(), 0755);
    }
    const std::vector<std::string> variables = environment();
    static_cast<void>(ProcessSpawn{*server, {"wineserver", "-p"}, variables}.run(serverStartLimit));
    // The first Wine program of a server has Wine start services.exe before it runs, and returns
    // once it is up; with the services running already, this costs one short start of cmd.
    const std::optional<std::string> wine = find("wine");
    if (!withServices || !wine) {
        return;
    }
    static_cast<void>(ProcessSpawn{*wine, {"wine", "cmd", "/d", "/c", "exit"}, variables}.run(
        servicesStartLimit));
}

}  // namespace norvu
