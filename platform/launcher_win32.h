#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "handle_win32.h"
#include "launcher.h"

namespace norvu {

// Launcher on Win32: the system's own cmd.exe, by its absolute path, runs the script in a console
// of its own with the working directory as its current directory.
class Win32Launcher : public Launcher {
public:
    explicit Win32Launcher(const std::filesystem::path& workingDirectory);

    LaunchResult launch(std::string_view scriptName) override;
    [[nodiscard]] bool lastRunActive() override;

private:
    std::wstring workingDirectory_;
    Win32Handle lastRun_;
};

}  // namespace norvu
