#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "panel/file_probe.h"
#include "panel/launcher.h"
#include "panel/script_writer.h"

namespace norvu {

// The machine as the controller sees it, with every change kept in memory: reads go to the real
// probe and launcher, while removing, marking and writing norvu.bat only change what later reads
// of it give, and a launch starts nothing. An action driven over these says what it would do now
// and which bytes it would write, and leaves the disk as it was.
class DryServices : public FileProbe, public ScriptWriter, public Launcher {
public:
    DryServices(const FileProbe& probe, Launcher& launcher);

    [[nodiscard]] bool plainTest(std::string_view path) const override;
    [[nodiscard]] bool directoryTest(std::string_view path) const override;
    [[nodiscard]] bool fileExists(std::string_view path) const override;
    bool setAttributes(std::string_view path, FileAttributes attributes) override;
    bool remove(std::string_view path) override;
    [[nodiscard]] bool sameFile(std::string_view first, std::string_view second) const override;

    std::optional<std::string> write(std::string_view path,
                                     const std::vector<std::string>& lines) override;

    LaunchResult launch(std::string_view scriptName, std::string_view script) override;
    [[nodiscard]] bool runInProgress() override;
    [[nodiscard]] std::optional<RunEnd> takeRunEnd() override;
    [[nodiscard]] std::optional<std::intptr_t> runEndWaitable() const override;

    /// The bytes the launch was given, once the action got as far as its launch.
    [[nodiscard]] const std::optional<std::string>& launched() const { return launched_; }

private:
    // What stands at the script's name after the changes so far; nothing: as on the disk.
    enum class Script { AsOnDisk, Removed, Written };
    [[nodiscard]] static bool isScript(std::string_view path);

    const FileProbe& probe_;
    Launcher& launcher_;
    Script script_ = Script::AsOnDisk;
    std::optional<std::string> launched_;
};

}  // namespace norvu
