/*
 * Keeps a small Windows-like disk in one sorted map from normalised names to entries. Every path
 * goes through keyOf() first, so different spellings of a name meet in one entry. The set-up
 * methods work on the map directly, while the interface methods also ask broken() whether a test
 * wants them to fail or throw. Those that change the disk note the request in `changes` before
 * anything can stop them.
 */
#include "tests/support/memory_disk.h"

#include <stdexcept>

namespace norvu::testing {

namespace {

// The name as a key: lower case, drive C: as "c:", the working directory as ".".
std::string keyOf(std::string_view path) {
    // "C:\Norvu\Etc\" becomes "c:\norvu\etc", and "Norvu.bat" becomes ".\norvu.bat".
    const bool onDriveC = path.size() >= 2 && (path[0] == 'C' || path[0] == 'c') && path[1] == ':';
    if (onDriveC) {
        path.remove_prefix(2);
    }
    std::string key(onDriveC ? "c:" : ".");
    if (!path.empty() && path.front() != '\\') {
        key += '\\';
    }
    for (const char c : path) {
        key += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    // Trailing backslashes go, so that a directory has one key with or without them; "C:\" ends as
    // plain "c:".
    while (key.size() > 2 && key.back() == '\\') {
        key.pop_back();
    }
    return key;
}

std::string parentOf(const std::string& key) {
    // The parent of "c:\norvu" is "c:". A key without a backslash gives the empty string, which
    // also ends the climb in makeDirectories().
    const std::size_t slash = key.rfind('\\');
    return slash == std::string::npos ? std::string() : key.substr(0, slash);
}

bool isRoot(const std::string& key) {
    return key == "c:" || key == ".";
}

// "what(path)" or "what(path, detail)", built up in place.
std::string call(std::string_view what, std::string_view path, std::string_view detail = {}) {
    std::string text(what);
    text += '(';
    text += path;
    if (!detail.empty()) {
        text += ", ";
        text += detail;
    }
    text += ')';
    return text;
}

bool visible(const MemoryDisk::Entry& entry) {
    return !entry.attributes.hidden && !entry.attributes.system;
}

}  // namespace

void MemoryDisk::makeDir(std::string_view path) {
    makeDirectories(keyOf(path));
}

void MemoryDisk::makeFile(std::string_view path, std::string_view bytes) {
    const std::string key = keyOf(path);
    makeDirectories(parentOf(key));
    // The entry is replaced as a whole, so old attributes are lost. The fresh number makes a
    // rewritten file compare unequal to its former entry even when the bytes are the same.
    entries_[key] = Entry{false, std::string(bytes), {}, ++lastFile_};
}

void MemoryDisk::setRaw(std::string_view path, Attributes attributes) {
    // The entry must exist: at() throws std::out_of_range otherwise.
    entries_.at(keyOf(path)).attributes = attributes;
}

bool MemoryDisk::exists(std::string_view path) const {
    return find(path) != nullptr;
}

bool MemoryDisk::isDirectory(std::string_view path) const {
    const Entry* entry = find(path);
    return entry != nullptr && entry->directory;
}

std::optional<std::string> MemoryDisk::read(std::string_view path) const {
    const Entry* entry = find(path);
    if (entry == nullptr || entry->directory) {
        return std::nullopt;
    }
    return entry->bytes;
}

std::optional<Attributes> MemoryDisk::attributes(std::string_view path) const {
    const Entry* entry = find(path);
    if (entry == nullptr) {
        return std::nullopt;
    }
    return entry->attributes;
}

void MemoryDisk::erase(std::string_view path) {
    const std::string key = keyOf(path);
    entries_.erase(key);
    // With the backslash, erasing "c:\norvu" spares "c:\norvu2". All keys with this prefix stand
    // together in the sorted map, so the loop can stop at the first one without it.
    const std::string below = key + '\\';
    for (auto it = entries_.lower_bound(below);
         it != entries_.end() && it->first.compare(0, below.size(), below) == 0;) {
        it = entries_.erase(it);
    }
}

void MemoryDisk::makeSame(std::string_view first, std::string_view second) {
    // Stored both ways round, so that sameFile() needs a single lookup whatever the order of its
    // arguments.
    sameNames_.emplace(keyOf(first), keyOf(second));
    sameNames_.emplace(keyOf(second), keyOf(first));
}

bool MemoryDisk::plainTest(std::string_view path) const {
    const Entry* entry = find(path);
    // broken() is asked first, so an operation told to throw does so even for a missing entry.
    return !broken(Operation::PlainTest) && entry != nullptr && !entry->directory &&
           visible(*entry);
}

bool MemoryDisk::directoryTest(std::string_view path) const {
    const Entry* entry = find(path);
    return !broken(Operation::DirectoryTest) && entry != nullptr && visible(*entry);
}

bool MemoryDisk::fileExists(std::string_view path) const {
    const Entry* entry = find(path);
    return !broken(Operation::FileExists) && entry != nullptr && !entry->directory;
}

bool MemoryDisk::setAttributes(std::string_view path, FileAttributes attributes) {
    changes.push_back(
        call("setAttributes", path, attributes == FileAttributes::Hidden ? "hidden" : "normal"));
    const auto it = entries_.find(keyOf(path));
    if (broken(Operation::SetAttributes) || it == entries_.end()) {
        return false;
    }
    // Replaces the whole set, so the other attributes fall back to their defaults.
    it->second.attributes = {.hidden = attributes == FileAttributes::Hidden};
    return true;
}

bool MemoryDisk::remove(std::string_view path) {
    changes.push_back(call("remove", path));
    const auto it = entries_.find(keyOf(path));
    if (broken(Operation::Remove) || it == entries_.end() || it->second.directory) {
        return false;
    }
    entries_.erase(it);
    return true;
}

bool MemoryDisk::sameFile(std::string_view first, std::string_view second) const {
    // Two spellings of one name are no same file unless an entry exists there.
    if (broken(Operation::SameFile) || find(first) == nullptr || find(second) == nullptr) {
        return false;
    }
    const std::string one = keyOf(first);
    const std::string other = keyOf(second);
    return one == other || sameNames_.count({one, other}) != 0;
}

std::optional<std::string> MemoryDisk::write(std::string_view path,
                                             const std::vector<std::string>& lines) {
    changes.push_back(call("write", path));
    const std::string key = keyOf(path);
    const auto existing = entries_.find(key);
    // Unlike makeFile(), this does not make missing parents: writing to "c:\norvu\a.bat" fails
    // until "c:\norvu" is a directory.
    if (broken(Operation::Write) || (existing != entries_.end() && existing->second.directory) ||
        !isDirectoryKey(parentOf(key))) {
        return std::nullopt;
    }
    // The bytes are gathered completely before the map is touched, so a line refused halfway
    // leaves an existing file as it was.
    std::string bytes;
    for (const std::string& line : lines) {
        for (const char c : line) {
            if (static_cast<unsigned char>(c) >= 0x80) {
                return std::nullopt;  // the writer writes ASCII only
            }
        }
        bytes += line + "\r\n";
    }
    entries_[key] = Entry{false, bytes, {}, ++lastFile_};
    return bytes;
}

void MemoryDisk::makeDirectories(const std::string& key) {
    // Climbs from the key to the root: "c:\a\b" adds itself and then "c:\a", and stops at "c:".
    // try_emplace leaves entries already there untouched, attributes included.
    for (std::string each = key; !isRoot(each) && !each.empty(); each = parentOf(each)) {
        entries_.try_emplace(each, Entry{true, {}, {}});
    }
}

bool MemoryDisk::isDirectoryKey(const std::string& key) const {
    const auto it = entries_.find(key);
    // The roots have no entry in the map but count as directories.
    return isRoot(key) || (it != entries_.end() && it->second.directory);
}

bool MemoryDisk::broken(Operation operation) const {
    // Throwing wins when an operation is in both sets.
    if (throwing.count(operation) != 0) {
        throw std::runtime_error("the disk broke down");
    }
    return failing.count(operation) != 0;
}

// The pointer leads into the map and holds only until that entry is erased.
const MemoryDisk::Entry* MemoryDisk::find(std::string_view path) const {
    const auto it = entries_.find(keyOf(path));
    return it == entries_.end() ? nullptr : &it->second;
}

}  // namespace norvu::testing
