#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "panel/script_writer.h"
#include "platform/wine_paths_linux.h"

namespace norvu {

// ScriptWriter on Linux: the bytes go to a new file beside the target (created exclusively, never
// through a link), are flushed to disk, and the file is then renamed over the target, which
// replaces a link there instead of following it. A directory at the target makes the rename fail.
class LinuxScriptWriter : public ScriptWriter {
public:
    /// `driveRoot` stands for "C:\"; relative names are taken below `workingDirectory`.
    LinuxScriptWriter(const std::filesystem::path& driveRoot,
                      const std::filesystem::path& workingDirectory);
    explicit LinuxScriptWriter(WinePaths paths);

    std::optional<std::string> write(std::string_view path,
                                     const std::vector<std::string>& lines) override;
    [[nodiscard]] std::string lastFailure() const override { return lastFailure_; }

private:
    WinePaths paths_;
    std::string lastFailure_;
};

}  // namespace norvu
