#pragma once

#include <string>
#include <string_view>

#include "panel/file_probe.h"
#include "platform/path_mapper_win32.h"

namespace norvu {

// FileProbe on the Win32 file system through the wide calls. A link (reparse point) is followed by
// the two existence tests, as opening the name would follow it, and never by the changes.
class Win32FileProbe : public FileProbe {
public:
    /// `driveRoot` stands for "C:\"; relative names are taken below `workingDirectory`.
    Win32FileProbe(const std::wstring& driveRoot, const std::wstring& workingDirectory);

    [[nodiscard]] bool plainTest(std::string_view path) const override;
    [[nodiscard]] bool directoryTest(std::string_view path) const override;
    [[nodiscard]] bool fileExists(std::string_view path) const override;
    bool setAttributes(std::string_view path, FileAttributes attributes) override;
    bool remove(std::string_view path) override;
    [[nodiscard]] bool sameFile(std::string_view first, std::string_view second) const override;

private:
    Win32PathMapper paths_;
};

}  // namespace norvu
