#pragma once

#include <cstddef>
#include <string>

#include "file_probe.h"
#include "text_reader.h"

namespace norvu {

// The window title, completed at load from the last line of the version file.
class TitleStep {
public:
    /// The most characters of the version file's line that the title shows.
    static constexpr std::size_t maxLineLength = TextReader::maxLineLength;

    /// "Norvu 2.7 for Windows " followed by the last line of "norvu\system32\norvu.dll", read
    /// when the plain test finds it; the bare prefix when it is not found, cannot be opened or
    /// holds no line. UTF-8.
    [[nodiscard]] static std::string title(const FileProbe& probe, TextReader& reader);
};

}  // namespace norvu
