/*
 * Gives tests a small Windows world on disk: a path starting at drive C: lands in one directory,
 * any other path in a working directory, and native() does that mapping for the methods that take
 * a Windows path. Set-up steps that fail throw, so a test does not go on with half its files.
 * snapshot() turns the tree into a map from native path to a text describing the entry, and
 * comparing two such maps shows what a run changed.
 */
#include "tests/support/sandbox.h"

#include <stdexcept>
#include <utility>

namespace norvu::testing {

namespace {

// The length is tested first, so the indexing stays in range. "C:" and "C:notes.txt" lack the
// backslash and count as relative.
bool isDriveC(std::string_view windowsPath) {
    return windowsPath.size() >= 3 && (windowsPath[0] == 'C' || windowsPath[0] == 'c') &&
           windowsPath[1] == ':' && windowsPath[2] == '\\';
}

// With `bytes`, a file is described by its bytes, else by its size alone: a Wine prefix's drive C:
// holds hundreds of megabytes that no test writes.
void describeTree(const std::string& directory, bool bytes, Sandbox::Snapshot& snapshot) {
    for (const std::string& name : list(directory)) {
        const std::string path = join(directory, name);
        std::string description;
        switch (kind(path)) {
            case Kind::File:
                // A file that cannot be opened is recorded as such, so one locked file does not
                // end the walk.
                description = "file " + (bytes ? readFile(path).value_or("<unreadable>")
                                               : std::to_string(fileSize(path)) + " bytes");
                break;
            case Kind::Directory:
                description = "directory";
                break;
            case Kind::Link:
                description = "link to " + linkTarget(path);
                break;
            case Kind::Other:
                description = "special file";  // a FIFO or a device: opening it could block
                break;
            case Kind::Missing:
                description = "gone while looked at";
                break;
        }
        snapshot[path] = description + " " + attributeText(path);
        // Only real directories are entered; a link is described but not followed, so a link to a
        // parent cannot cause endless recursion.
        if (kind(path) == Kind::Directory) {
            describeTree(path, bytes, snapshot);
        }
    }
}

void check(bool done, const std::string& what, const std::string& path) {
    if (!done) {
        throw std::runtime_error("cannot " + what + " " + path);
    }
}

}  // namespace

Sandbox::Sandbox() : driveC_(join(dir_.path(), "c")), work_(join(dir_.path(), "work")) {
    check(makeDirectory(driveC_) && makeDirectory(work_), "make", dir_.path());
}

Sandbox::Sandbox(const std::string& base)
    : dir_(base), driveC_(join(dir_.path(), "c")), work_(join(dir_.path(), "work")) {
    check(makeDirectory(driveC_) && makeDirectory(work_), "make", dir_.path());
}

// The given drive is used where it lies and is not created here; only the working directory is
// new.
Sandbox::Sandbox(OnDrive drive)
    : driveC_(std::move(drive.driveC)), work_(join(dir_.path(), "work")) {
    check(makeDirectory(work_), "make", work_);
}

std::string Sandbox::native(std::string_view windowsPath) const {
    if (isDriveC(windowsPath)) {
        // Drops the three characters of "C:\", so "C:\a\b.txt" becomes a\b.txt under driveC_, and
        // "C:\" alone gives driveC_ itself.
        return join(driveC_, windowsPath.substr(3));
    }
    return join(work_, windowsPath);
}

void Sandbox::makeDir(std::string_view windowsPath) const {
    check(makeDirectory(native(windowsPath)), "make directory", native(windowsPath));
}

void Sandbox::makeFile(std::string_view windowsPath, std::string_view content) const {
    // Qualified because the member of the same name hides the free function.
    check(testing::makeFile(native(windowsPath), content), "write", native(windowsPath));
}

void Sandbox::setAttributes(std::string_view windowsPath, Attributes attributes) const {
    check(setRawAttributes(native(windowsPath), attributes), "set attributes on",
          native(windowsPath));
}

std::string Sandbox::read(std::string_view windowsPath) const {
    // A missing file and an empty one both read as ""; exists() tells them apart.
    return readFile(native(windowsPath)).value_or("");
}

bool Sandbox::exists(std::string_view windowsPath) const {
    return kind(native(windowsPath)) != Kind::Missing;
}

void Sandbox::remove(std::string_view windowsPath) const {
    removeAll(native(windowsPath));
}

bool Sandbox::makeWorkingDirectoryUnwritable() const {
    // False means the refusal could not be put in force, so the caller has to look at the result.
    return makeUnwritable(work_);
}

Sandbox::Snapshot Sandbox::snapshot() const {
    Snapshot result;
    describeTree(dir_.path(), true, result);
    // A drive inside dir_ was already covered by the first walk. One outside is compared by size,
    // so an edit that keeps size and attributes goes unnoticed.
    if (driveC_.rfind(dir_.path(), 0) != 0) {
        describeTree(driveC_, false, result);
    }
    return result;
}

Sandbox::Snapshot Sandbox::snapshotWithout(Snapshot snapshot, std::string_view windowsPath) const {
    // Erases this one key; entries below a directory stay.
    snapshot.erase(native(windowsPath));
    return snapshot;
}

std::set<std::string> Sandbox::goneFiles(const Snapshot& before, const Snapshot& after) {
    std::set<std::string> gone;
    for (const auto& [path, description] : before) {
        // Counts only paths that were files and have no entry afterwards; a file replaced by a
        // directory is not gone.
        if (description.rfind("file ", 0) == 0 && after.find(path) == after.end()) {
            gone.insert(path);
        }
    }
    return gone;
}

}  // namespace norvu::testing
