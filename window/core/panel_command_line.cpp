#include "window/core/panel_command_line.h"

namespace norvu {

PanelCommandLine::Asked PanelCommandLine::asked(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments) {
        if (argument == "--help" || argument == "-h" || argument == "-?" || argument == "/?") {
            return Asked::Help;
        }
        if (argument == "--version") {
            return Asked::Version;
        }
    }
    return Asked::Window;
}

std::string PanelCommandLine::text(Asked asked, std::string_view driveC) {
    if (asked == Asked::Version) {
        return "norvu-panel " NORVU_VERSION "\n";
    }
    return "Usage: norvu-panel [--help | --version]\n"
           "\n"
           "The Norvu 2.7 control panel: one window whose buttons install the Norvu proxy from\n"
           "the bundle norvu\\ in the folder it is started in, reset it (clear its logs and start\n"
           "or restart its service) and uninstall it. Each action writes norvu.bat into that\n"
           "folder, and Apply runs it in a console window of its own.\n"
           "Drive C: is " +
           std::string(driveC) +
           ".\n"
           "The panel reads no other options and no configuration; norvuctl is the same panel\n"
           "without its window, for scripts and remote roll-outs.\n"
           "\n"
           "  --help, -h, /?  print this text and exit\n"
           "  --version       print the version and exit\n";
}

}  // namespace norvu
