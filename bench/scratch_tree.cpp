#include "scratch_tree.h"

#include <stdlib.h>

#include <fstream>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace norvu::bench {

namespace fs = std::filesystem;

ScratchTree::ScratchTree(const std::string& label) {
    std::string pattern =
        (fs::temp_directory_path() / ("norvu-bench-" + label + "-XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    }
    root_ = name.data();
    // The top level of a fresh prefix's drive c: what a case-insensitive look-up has to read.
    for (const char* folder :
         {"ProgramData", "Program Files", "Program Files (x86)", "users", "windows"}) {
        fs::create_directories(prefix() / "drive_c" / folder);
    }
    fs::create_directories(prefix() / "dosdevices");
    fs::create_directory_symlink("../drive_c", prefix() / "dosdevices" / "c:");
    fs::create_directories(workingDirectory());
}

ScratchTree::~ScratchTree() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

void ScratchTree::install() const {
    const fs::path norvu = prefix() / "drive_c" / "norvu";
    fs::create_directories(norvu / "etc");
    fs::create_directories(norvu / "var" / "logs");
    std::ofstream(norvu / "var" / "logs" / "access.log") << "127.0.0.1 - - GET /\n";
    std::ofstream(norvu / "var" / "logs" / "norvu.pid") << "4242\n";
}

void ScratchTree::writeFile(const fs::path& relative, const std::string& bytes) const {
    const fs::path path = workingDirectory() / relative;
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

std::string ScratchTree::driveC() const {
    return (prefix() / "dosdevices" / "c:").string();
}

WinePaths ScratchTree::paths() const {
    return {driveC(), workingDirectory().string()};
}

}  // namespace norvu::bench
