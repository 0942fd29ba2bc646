#include <cstdlib>
#include <memory>
#include <string>

#include "platform/file_probe_linux.h"
#include "platform/launcher_linux.h"
#include "platform/link_finder_linux.h"
#include "platform/platform_services.h"
#include "platform/script_writer_linux.h"
#include "platform/service_status_linux.h"
#include "platform/text_reader_linux.h"
#include "platform/wine_paths_linux.h"

namespace norvu {

PlatformServices makePlatformServices(ScriptConsole console) {
    // The environment is read here once; every service sees the same prefix and directory.
    const std::string prefix = WinePaths::prefixFromEnvironment();
    const WinePaths paths(WinePaths::driveCOf(prefix), WinePaths::currentDirectory());
    const char* searchPath = std::getenv("PATH");
    // The launcher is given the prefix as set, so that it can report one Wine would refuse.
    const char* givenPrefix = std::getenv("WINEPREFIX");
    const std::string launchPrefix =
        givenPrefix != nullptr && *givenPrefix != '\0' ? givenPrefix : prefix;
    return PlatformServices{
        std::make_unique<LinuxFileProbe>(paths),
        std::make_unique<LinuxScriptWriter>(paths),
        std::make_unique<LinuxTextReader>(paths),
        std::make_unique<LinuxLauncher>(paths.workingDirectory(), launchPrefix,
                                        searchPath != nullptr ? searchPath : "/usr/bin:/bin",
                                        std::string(), console),
        makeProgramEnd(),
        std::make_unique<LinuxLinkFinder>(paths),
        std::make_unique<LinuxServiceStatus>(prefix,
                                             searchPath != nullptr ? searchPath : "/usr/bin:/bin"),
    };
}

}  // namespace norvu
