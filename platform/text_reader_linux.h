#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "panel/text_reader.h"
#include "platform/wine_paths_linux.h"

namespace norvu {

// TextReader on Linux: pread() from the file's end, bytes decoded from Windows-1252, the ANSI code
// page Wine gives a Western system. Only a regular file is opened.
class LinuxTextReader : public TextReader {
public:
    /// `driveRoot` stands for "C:\"; relative names are taken below `workingDirectory`.
    LinuxTextReader(const std::filesystem::path& driveRoot,
                    const std::filesystem::path& workingDirectory);
    explicit LinuxTextReader(WinePaths paths);
    ~LinuxTextReader() override;
    LinuxTextReader(const LinuxTextReader&) = delete;
    LinuxTextReader& operator=(const LinuxTextReader&) = delete;
    LinuxTextReader(LinuxTextReader&&) = delete;
    LinuxTextReader& operator=(LinuxTextReader&&) = delete;

    bool open(std::string_view path) override;
    std::optional<std::string> readLastLine() override;
    void close() override;

private:
    // Closes the file; also what the destructor does.
    void release();

    WinePaths paths_;
    int fd_ = -1;
};

}  // namespace norvu
