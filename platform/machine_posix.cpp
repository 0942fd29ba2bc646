#include <cstdlib>
#include <memory>
#include <string>

#include "file_probe_posix.h"
#include "launcher_posix.h"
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
    return Machine{
        std::make_unique<PosixFileProbe>(paths),
        std::make_unique<PosixScriptWriter>(paths),
        std::make_unique<PosixTextReader>(paths),
        std::make_unique<PosixLauncher>(paths.workingDirectory(), prefix,
                                        searchPath != nullptr ? searchPath : "/usr/bin:/bin"),
        makeProgramEnd(),
    };
}

}  // namespace norvu
