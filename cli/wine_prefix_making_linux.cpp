#include "cli/wine_prefix_making_linux.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/process_spawn_linux.h"
#include "platform/wine_paths_linux.h"
#include "platform/wine_programs_linux.h"

namespace norvu {

std::optional<std::string> makeWinePrefix(Console& console, bool quietly) {
    const std::string prefix = WinePaths::prefixFromEnvironment();
    struct stat status {};
    // A prefix's registry is written when its server ends; its drive is there at once.
    if (prefix.empty() || stat((prefix + "/drive_c").c_str(), &status) == 0) {
        return std::nullopt;
    }
    if (!quietly) {
        console.error("norvuctl: making the Wine prefix " + prefix +
                      " for its first use; this takes about 10 to 20 seconds\n");
    }
    const int log = memfd_create("wineboot", MFD_CLOEXEC);
    if (log < 0) {
        return "the Wine prefix " + prefix + " could not be made: " + strerror(errno);
    }
    const char* path = std::getenv("PATH");
    const WinePrograms programs(prefix, path != nullptr ? path : "");
    // In norvuctl's process group, which a terminal's interrupt ends with it.
    const auto run = [&](std::string_view name, std::string_view argument,
                         int& error) -> std::optional<int> {
        const std::optional<std::string> program = programs.find(name);
        if (!program) {
            error = ENOENT;
            return std::nullopt;
        }
        const ProcessSpawn spawn{.program = *program,
                                 .arguments = {std::string(name), std::string(argument)},
                                 .environment = programs.environment(),
                                 .output = log,
                                 .errors = log,
                                 .apart = ProcessSpawn::Apart::No};
        return spawn.run(std::nullopt, &error);
    };
    // Its server is let end before the run starts one that lasts: a script's service must not
    // start in a server that is winding down.
    int failed = 0;
    const std::optional<int> exitStatus = run("wineboot", "-i", failed);
    if (exitStatus == 0) {
        static_cast<void>(run("wineserver", "-w", failed));
    }
    std::string printed;
    char buffer[4096];
    ssize_t count = 0;
    lseek(log, 0, SEEK_SET);
    while ((count = ::read(log, buffer, sizeof buffer)) > 0) {
        printed.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(log);
    if (failed != 0) {
        return "the Wine prefix " + prefix + " could not be made: Wine could not be " +
               "started (" + strerror(failed) + ")";
    }
    if (exitStatus != 0 || stat((prefix + "/drive_c").c_str(), &status) != 0) {
        if (!quietly) {
            console.error(printed);
        }
        return "the Wine prefix " + prefix + " could not be made: wineboot failed, with the " +
               "lines above";
    }
    return std::nullopt;
}

}  // namespace norvu
