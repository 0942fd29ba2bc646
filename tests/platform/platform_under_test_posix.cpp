/*
 * Backs the probe, writer and reader factories with the POSIX classes, handing each caller a new
 * object to own. The Linux file defines the same three functions, so one program can link only one
 * of the two files.
 */
#include "file_probe_posix.h"
#include "platform_under_test.h"
#include "script_writer_posix.h"
#include "text_reader_posix.h"

namespace norvu::testing {

std::unique_ptr<FileProbe> makeProbe(const std::string& driveC,
                                     const std::string& workingDirectory) {
    return std::make_unique<PosixFileProbe>(driveC, workingDirectory);
}

std::unique_ptr<ScriptWriter> makeWriter(const std::string& driveC,
                                         const std::string& workingDirectory) {
    return std::make_unique<PosixScriptWriter>(driveC, workingDirectory);
}

std::unique_ptr<TextReader> makeReader(const std::string& driveC,
                                       const std::string& workingDirectory) {
    return std::make_unique<PosixTextReader>(driveC, workingDirectory);
}

}  // namespace norvu::testing
