#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "panel/script_writer.h"
#include "platform/path_mapper_win32.h"

namespace norvu {

// ScriptWriter on Win32: the bytes go to a new file beside the target, are flushed, and the file is
// then moved over the target, which replaces a reparse point there instead of following it.
class Win32ScriptWriter : public ScriptWriter {
public:
    /// `driveRoot` stands for "C:\"; relative names are taken below `workingDirectory`.
    Win32ScriptWriter(const std::wstring& driveRoot, const std::wstring& workingDirectory);

    std::optional<std::string> write(std::string_view path,
                                     const std::vector<std::string>& lines) override;
    [[nodiscard]] std::string lastFailure() const override { return lastFailure_; }

private:
    Win32PathMapper paths_;
    std::string lastFailure_;
};

}  // namespace norvu
