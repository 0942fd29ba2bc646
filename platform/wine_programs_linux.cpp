#include "platform/wine_programs_linux.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <utility>

namespace norvu {

namespace {

bool sameEntry(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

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

}  // namespace norvu
