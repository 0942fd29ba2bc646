#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "file_probe_posix.h"
#include "launcher_posix.h"
#include "link_finder_posix.h"
#include "machine.h"
#include "script_writer_posix.h"
#include "text_reader_posix.h"
#include "wine_paths_posix.h"

namespace norvu {

Machine makeMachine() {
    // The environment is read here once; every service sees the same prefix and directory.
    const std::string prefix = WinePaths::prefixFromEnvironment();
    const WinePaths paths(WinePaths::driveCOf(prefix), WinePaths::currentDirectory());
    const char* searchPath = std::getenv("PATH");
    // The launcher is given the prefix as set, so that it can report one Wine would refuse.
    const char* givenPrefix = std::getenv("WINEPREFIX");
    std::string launchPrefix =
        givenPrefix != nullptr && *givenPrefix != '\0' ? givenPrefix : prefix;
    return Machine{
        std::make_unique<PosixFileProbe>(paths),
        std::make_unique<PosixScriptWriter>(paths),
        std::make_unique<PosixTextReader>(paths),
        std::make_unique<PosixLauncher>(paths.workingDirectory(), std::move(launchPrefix),
                                        searchPath != nullptr ? searchPath : "/usr/bin:/bin"),
        makeProgramEnd(),
        std::make_unique<PosixLinkFinder>(paths),
    };
}

}  // namespace norvu
