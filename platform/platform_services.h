#pragma once

#include <memory>

#include "panel/file_probe.h"
#include "panel/launcher.h"
#include "panel/link_finder.h"
#include "panel/program_end.h"
#include "panel/script_writer.h"
#include "panel/service_status.h"
#include "panel/text_reader.h"
#include "platform/script_console.h"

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
