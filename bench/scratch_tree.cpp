/*
 * Builds the directory tree a benchmark runs against, below a temporary root held by the object.
 * The constructor makes the prefix and the working directory; install() and writeFile() add to
 * them afterwards. Each step's result goes through one check, so a failure ends in an exception
 * and no benchmark runs on half a tree.
 */
#include "bench/scratch_tree.h"

#include <stdexcept>

namespace norvu::bench {

namespace fs = std::filesystem;

namespace {

void check(bool done, const std::string& label, const fs::path& path) {
    if (!done) {
        throw std::runtime_error("scratch tree " + label + ": cannot make " + path.string());
    }
}

}  // namespace

ScratchTree::ScratchTree(const std::string& label) {
    // The top level of a fresh prefix's drive c: what a case-insensitive look-up has to read.
    for (const char* folder :
         {"ProgramData", "Program Files", "Program Files (x86)", "users", "windows"}) {
        check(testing::makeDirectory(prefix() / "drive_c" / folder), label, prefix());
    }
    // The link target is relative to "dosdevices" itself, so it leads to the prefix's own drive_c
    // wherever the temporary root lies.
    check(testing::makeDirectory(prefix() / "dosdevices") &&
              testing::makeSymlink("../drive_c", prefix() / "dosdevices" / "c:"),
          label, prefix());
    check(testing::makeDirectory(workingDirectory()), label, workingDirectory());
}

void ScratchTree::install() const {
    const fs::path norvu = prefix() / "drive_c" / "norvu";
    check(testing::makeDirectory(norvu / "etc") &&
              testing::makeFile(norvu / "var" / "logs" / "access.log", "127.0.0.1 - - GET /\n") &&
              testing::makeFile(norvu / "var" / "logs" / "norvu.pid", "4242\n"),
          "install", norvu);
}

// An absolute path would replace the working directory in the join, so `relative` must really be
// relative.
void ScratchTree::writeFile(const fs::path& relative, const std::string& bytes) const {
    check(testing::makeFile(workingDirectory() / relative, bytes), "file", relative);
}

std::string ScratchTree::driveC() const {
    return (prefix() / "dosdevices" / "c:").string();
}

WinePaths ScratchTree::paths() const {
    return {driveC(), workingDirectory().string()};
}

}  // namespace norvu::bench
