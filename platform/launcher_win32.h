#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "handle_win32.h"
#include "launcher.h"
#include "script_console.h"

namespace norvu {

// Launcher on Win32: the system's own cmd.exe, by its absolute path, runs the script in a console
// of its own with the working directory as its current directory. The script is held open, without
// delete or write sharing, through a handle that cmd.exe alone inherits: for exactly as long as the
// run lasts, after the panel has ended too, the system refuses to remove or replace it, and every
// panel sees the run by that refusal. In the caller's console, cmd.exe runs it in the console of
// the launching process, with that process's standard output and error, for it to wait on.
class Win32Launcher : public Launcher {
public:
    explicit Win32Launcher(const std::filesystem::path& workingDirectory,
                           ScriptConsole console = ScriptConsole::OwnWindow);

    LaunchResult launch(std::string_view scriptName, const FileIdentity& script) override;
    [[nodiscard]] bool runInProgress() override;
    [[nodiscard]] std::optional<int> takeExitStatus() override;
    [[nodiscard]] std::optional<std::intptr_t> runEndWaitable() const override;

private:
    std::wstring workingDirectory_;
    ScriptConsole console_;
    Win32Handle lastRun_;
    bool exitStatusTaken_ = false;
};

}  // namespace norvu
