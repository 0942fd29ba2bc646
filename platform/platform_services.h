#pragma once

#include <memory>

#include "file_probe.h"
#include "launcher.h"
#include "link_finder.h"
#include "program_end.h"
#include "script_console.h"
#include "script_writer.h"
#include "service_status.h"
#include "text_reader.h"

namespace norvu {

// The platform's implementations of the controller's services, as the running program uses them:
// drive C: and the working directory as the machine has them at start-up.
struct PlatformServices {
    std::unique_ptr<FileProbe> probe;
    std::unique_ptr<ScriptWriter> writer;
    std::unique_ptr<TextReader> reader;
    std::unique_ptr<Launcher> launcher;
    std::unique_ptr<ProgramEnd> programEnd;
    std::unique_ptr<LinkFinder> links;
    std::unique_ptr<ServiceStatus> service;
};

/// Reads the environment once and builds the services of this machine; its launcher runs scripts
/// in `console`.
PlatformServices makePlatformServices(ScriptConsole console = ScriptConsole::OwnWindow);

/// This machine's way of ending the program at once (program_end_linux.cpp, program_end_win32.cpp).
std::unique_ptr<ProgramEnd> makeProgramEnd();

}  // namespace norvu
