#include "cli/wine_prefix_making_linux.h"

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
    const char* path = std::getenv("PATH");
    const WinePrograms programs(prefix, path != nullptr ? path : "");
    // In norvuctl's process group, which a terminal's interrupt ends with it.
    const auto run = [&](std::string_view name, std::string_view argument) {
        const std::optional<std::string> program = programs.find(name);
        return program ? ProcessSpawn{.program = *program,
                                      .arguments = {std::string(name), std::string(argument)},
                                      .environment = programs.environment(),
                                      .output = ProcessSpawn::captured,
                                      .errors = ProcessSpawn::captured,
                                      .apart = ProcessSpawn::Apart::No}
                             .run(std::nullopt)
                       : ProcessSpawn::Ended{.error = ENOENT};
    };
    // Its server is let end before the run starts one that lasts: a script's service must not
    // start in a server that is winding down.
    ProcessSpawn::Ended boot = run("wineboot", "-i");
    if (boot.exitStatus == 0) {
        const ProcessSpawn::Ended server = run("wineserver", "-w");
        boot.error = server.error;
        boot.captured += server.captured;
    }
    if (boot.error != 0) {
        return "the Wine prefix " + prefix + " could not be made: Wine could not be " +
               "started (" + strerror(boot.error) + ")";
    }
    if (boot.exitStatus != 0 || stat((prefix + "/drive_c").c_str(), &status) != 0) {
        if (!quietly) {
            console.error(boot.captured);
        }
        return "the Wine prefix " + prefix + " could not be made: wineboot failed, with the " +
               "lines above";
    }
    return std::nullopt;
}

}  // namespace norvu
