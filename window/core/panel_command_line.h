#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace norvu {

// The panel's own command line: the window, or instead of it the help or the version printed.
// The panel reads no options: any other argument is left alone.
class PanelCommandLine {
public:
    enum class Asked { Window, Help, Version };

    /// For the arguments after the program's name: Help for --help, -h, -? or /?, Version for
    /// --version, whichever comes first; else the window.
    [[nodiscard]] static Asked asked(const std::vector<std::string>& arguments);
    /// What the panel prints for Help or Version, its lines ending in '\n'; `driveC` says what
    /// drive C: is on this system.
    [[nodiscard]] static std::string text(Asked asked, std::string_view driveC);
};

}  // namespace norvu
