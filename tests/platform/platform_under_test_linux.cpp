/*
 * Backs the four factories of platform_under_test.h with the Linux classes, so that shared tests
 * can run against them through the interfaces alone. Each call builds a new object that the caller
 * owns. Both parameters are strings, so swapping them would still compile.
 */
#include "platform/file_probe_linux.h"
#include "platform/link_finder_linux.h"
#include "platform/script_writer_linux.h"
#include "platform/text_reader_linux.h"
#include "tests/platform/platform_under_test.h"

namespace norvu::testing {

std::unique_ptr<FileProbe> makeProbe(const std::string& driveC,
                                     const std::string& workingDirectory) {
    return std::make_unique<LinuxFileProbe>(driveC, workingDirectory);
}

std::unique_ptr<ScriptWriter> makeWriter(const std::string& driveC,
                                         const std::string& workingDirectory) {
    return std::make_unique<LinuxScriptWriter>(driveC, workingDirectory);
}

std::unique_ptr<TextReader> makeReader(const std::string& driveC,
                                       const std::string& workingDirectory) {
    return std::make_unique<LinuxTextReader>(driveC, workingDirectory);
}

// Unlike the other three classes, the link finder takes its two directories wrapped in a
// WinePaths.
std::unique_ptr<LinkFinder> makeLinkFinder(const std::string& driveC,
                                           const std::string& workingDirectory) {
    return std::make_unique<LinuxLinkFinder>(WinePaths(driveC, workingDirectory));
}

}  // namespace norvu::testing
