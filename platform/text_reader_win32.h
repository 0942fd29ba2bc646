#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "handle_win32.h"
#include "path_mapper_win32.h"
#include "text_reader.h"

namespace norvu {

// TextReader on Win32: ReadFile in blocks, lines decoded from the system ANSI code page.
class Win32TextReader : public TextReader {
public:
    /// `driveRoot` stands for "C:\"; relative names are taken below `workingDirectory`.
    Win32TextReader(const std::filesystem::path& driveRoot,
                    const std::filesystem::path& workingDirectory);

    bool open(std::string_view path) override;
    [[nodiscard]] bool atEnd() const override;
    std::string readLine() override;
    void close() override;

private:
    // Makes at least one unread byte available unless the file is exhausted; false if there is
    // none.
    bool fill();

    Win32PathMapper paths_;
    Win32Handle file_;
    std::array<char, 4096> block_{};
    std::size_t position_ = 0;
    std::size_t length_ = 0;
    bool exhausted_ = true;
};

}  // namespace norvu
