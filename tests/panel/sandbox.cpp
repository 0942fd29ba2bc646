/*
 * Builds a throwaway directory tree for a test and tears it down again. Windows-style names pass
 * through native(), which maps them below c/ or work/, and the set-up and reading methods then act
 * on the result. Attributes, locking, the probe and the writer come from free functions that each
 * platform defines for itself. snapshot() flattens the tree into a map, so states before and after
 * an action compare with plain equality.
 */
#include "sandbox.h"

#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>

namespace norvu::testing {

namespace fs = std::filesystem;

namespace {

// All bytes of a file (none when it cannot be read), in one go rather than a byte at a time.
std::string contentsOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    // An empty file makes this insertion set failbit on the output stream, which does not matter:
    // str() still returns an empty string.
    bytes << in.rdbuf();
    return std::move(bytes).str();
}

}  // namespace

Sandbox::Sandbox() : Sandbox(fs::temp_directory_path()) {}

Sandbox::Sandbox(const fs::path& base) {
    std::random_device random;
    root_ = base / ("norvu-panel-" + std::to_string(random()));
    fs::create_directories(root_ / "work");
    fs::create_directories(root_ / "c");
    probe_ = makeProbe(root_ / "c", root_ / "work");
    writer_ = makeWriter(root_ / "c", root_ / "work");
}

Sandbox::~Sandbox() {
    // The lock goes first: while work/ refuses changes, its entries cannot be deleted.
    if (workingDirectoryLocked_) {
        lockDirectory(root_ / "work", false);
    }
    std::error_code ignored;
    // An entry gets its owner rights before the iterator steps into it, so a directory that a test
    // closed off can still be walked and emptied.
    for (const auto& entry : fs::recursive_directory_iterator(root_, ignored)) {
        fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(root_, ignored);
}

fs::path Sandbox::native(std::string_view windowsPath) const {
    fs::path result = root_ / "work";
    // C:\norvu\a.txt becomes c/norvu/a.txt and logs\a.txt becomes work/logs/a.txt. The backslash
    // is part of the match, so C:a.txt is taken as a name below work/.
    if (windowsPath.size() >= 3 && (windowsPath[0] == 'C' || windowsPath[0] == 'c') &&
        windowsPath[1] == ':' && windowsPath[2] == '\\') {
        result = root_ / "c";
        windowsPath.remove_prefix(3);
    }
    std::string relative(windowsPath);
    for (char& c : relative) {
        if (c == '\\') {
            c = '/';
        }
    }
    // Appending an empty path would add a trailing slash and leave the result with an empty file
    // name.
    return relative.empty() ? result : result / relative;
}

void Sandbox::makeDir(std::string_view windowsPath) const {
    fs::create_directories(native(windowsPath));
}

void Sandbox::makeFile(std::string_view windowsPath, std::string_view content) const {
    const fs::path path = native(windowsPath);
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    // Streams record failure instead of throwing, so a failed open is caught here too.
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

void Sandbox::setRawAttributes(std::string_view windowsPath, RawAttributes attributes) const {
    setNativeAttributes(native(windowsPath), attributes);
}

std::string Sandbox::read(std::string_view windowsPath) const {
    // A missing file reads as an empty string, the same as an empty one.
    std::ifstream in(native(windowsPath), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Sandbox::remove(std::string_view windowsPath) const {
    fs::remove(native(windowsPath));
}

void Sandbox::removeTree(std::string_view windowsPath) const {
    fs::remove_all(native(windowsPath));
}

bool Sandbox::makeWorkingDirectoryReadOnly() {
    workingDirectoryLocked_ = lockDirectory(root_ / "work", true);
    return workingDirectoryLocked_;
}

Sandbox::Snapshot Sandbox::snapshot() const {
    Snapshot result;
    for (const auto& entry : fs::recursive_directory_iterator(root_)) {
        const std::string name = fs::relative(entry.path(), root_).generic_string();
        std::string description;
        // Links are tested first because is_directory() and is_regular_file() follow them and
        // would describe the target.
        if (entry.is_symlink()) {
            description = "link to " + fs::read_symlink(entry.path()).generic_string();
        } else if (entry.is_directory()) {
            description = "directory";
        } else if (!entry.is_regular_file()) {
            description = "special file";  // a FIFO or a device: opening it could block
        } else {
            description = "file " + contentsOf(entry.path());
        }
        result[name] = description + " " + describeNativeAttributes(entry.path());
    }
    return result;
}

Sandbox::Snapshot Sandbox::snapshotWithout(Snapshot snapshot, std::string_view windowsPath) const {
    // Just this one key goes, not those of entries below it; a path that has no entry changes
    // nothing.
    snapshot.erase(fs::relative(native(windowsPath), root_).generic_string());
    return snapshot;
}

}  // namespace norvu::testing
