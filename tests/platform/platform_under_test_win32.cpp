/*
 * Builds the Win32 file probe, script writer, text reader and link finder for tests that know only
 * the interfaces. Each factory takes one directory to stand for drive C and one as the working
 * directory, widens both with toWide because the Win32 classes are constructed from wide strings,
 * and hands the new object to the caller, who owns it.
 */
#include "platform/file_probe_win32.h"
#include "platform/link_finder_win32.h"
#include "platform/script_writer_win32.h"
#include "platform/text_reader_win32.h"
#include "platform/unicode_win32.h"
#include "tests/platform/platform_under_test.h"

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
