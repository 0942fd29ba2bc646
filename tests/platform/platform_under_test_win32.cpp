#include "file_probe_win32.h"
#include "link_finder_win32.h"
#include "platform_under_test.h"
#include "script_writer_win32.h"
#include "text_reader_win32.h"
#include "unicode_win32.h"

namespace norvu::testing {

std::unique_ptr<FileProbe> makeProbe(const std::string& driveC,
                                     const std::string& workingDirectory) {
    return std::make_unique<Win32FileProbe>(toWide(driveC), toWide(workingDirectory));
}

std::unique_ptr<ScriptWriter> makeWriter(const std::string& driveC,
                                         const std::string& workingDirectory) {
    return std::make_unique<Win32ScriptWriter>(toWide(driveC), toWide(workingDirectory));
}

std::unique_ptr<TextReader> makeReader(const std::string& driveC,
                                       const std::string& workingDirectory) {
    return std::make_unique<Win32TextReader>(toWide(driveC), toWide(workingDirectory));
}

std::unique_ptr<LinkFinder> makeLinkFinder(const std::string& driveC,
                                           const std::string& workingDirectory) {
    return std::make_unique<Win32LinkFinder>(toWide(driveC), toWide(workingDirectory));
}

}  // namespace norvu::testing
