#pragma once

// The platform's implementations under test, with `driveC` standing for "C:\" and relative names
// taken below `workingDirectory` (native paths in UTF-8). One definition per platform:
// platform_under_test_linux.cpp, platform_under_test_win32.cpp.

#include <memory>
#include <string>

#include "panel/file_probe.h"
#include "panel/link_finder.h"
#include "panel/script_writer.h"
#include "panel/text_reader.h"

namespace norvu::testing {

[[nodiscard]] std::unique_ptr<FileProbe> makeProbe(const std::string& driveC,
                                                   const std::string& workingDirectory);
[[nodiscard]] std::unique_ptr<ScriptWriter> makeWriter(const std::string& driveC,
                                                       const std::string& workingDirectory);
[[nodiscard]] std::unique_ptr<TextReader> makeReader(const std::string& driveC,
                                                     const std::string& workingDirectory);
[[nodiscard]] std::unique_ptr<LinkFinder> makeLinkFinder(const std::string& driveC,
                                                         const std::string& workingDirectory);

}  // namespace norvu::testing
