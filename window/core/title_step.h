#pragma once

#include <string>

#include "panel/file_probe.h"
#include "panel/text_reader.h"

namespace norvu {

// The window title, completed at load from the last line of the version file.
class TitleStep {
public:
    /// "Norvu 2.7 for Windows " followed by the last line of "norvu\system32\norvu.dll", read
    /// when the plain test finds it; the bare prefix when it is not found, cannot be opened or
    /// read, or holds no line. UTF-8. The line is as long as the reader gives it, which caps it.
    [[nodiscard]] static std::string title(const FileProbe& probe, TextReader& reader);
};

}  // namespace norvu
