#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "panel/text_reader.h"
#include "platform/handle_win32.h"
#include "platform/path_mapper_win32.h"

namespace norvu {

// TextReader on Win32: ReadFile at offsets from the file's end, the line decoded from the system
// ANSI code page.
class Win32TextReader : public TextReader {
public:
    /// `driveRoot` stands for "C:\"; relative names are taken below `workingDirectory`.
    Win32TextReader(const std::wstring& driveRoot, const std::wstring& workingDirectory);

    bool open(std::string_view path) override;
    std::optional<std::string> readLastLine() override;
    void close() override;

private:
    Win32PathMapper paths_;
    Win32Handle file_;
};

}  // namespace norvu
