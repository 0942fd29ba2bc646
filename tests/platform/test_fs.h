#pragma once

// What the platform-neutral tests of FileProbe, ScriptWriter and TextReader need from the machine,
// implemented once per platform (test_fs_posix.cpp; test_fs_win32.cpp for Windows). All paths are
// native paths in UTF-8, which the helpers take and give; `join` builds them.
//
// - TempDir: a fresh directory, removed with all it holds when the test ends (attributes and
//   unwritable marks cleared first). The tests let it stand for drive C: and the working directory.
// - makeFile, makeDirectory, readFile, kind, list: plain file operations; kind looks at a link
//   itself. makeSymlink returns false where this user cannot make links (the test then skips).
// - rawAttributes, setRawAttributes: hidden, system and read-only as the operating system keeps
//   them, set and read by its own means, not through the code under test (Linux: Wine's
//   "user.DOSATTRIB" text and the owner write bit; Windows: Get/SetFileAttributesW).
// - makeUnwritable: keeps everyone, this user included, from creating entries in a directory;
//   false where that cannot be done here (the test then skips).
// - makeProbe, makeWriter, makeReader: the platform's implementation under test, with `driveC`
//   standing for "C:\" and relative names taken below `workingDirectory`.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "file_probe.h"
#include "script_writer.h"
#include "text_reader.h"

namespace norvu::testfs {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    TempDir(TempDir&&) = delete;
    TempDir& operator=(TempDir&&) = delete;

    [[nodiscard]] const std::string& path() const { return path_; }

private:
    std::string path_;
};

/// `directory` and a relative name ('/' separated) joined into a native path.
[[nodiscard]] std::string join(const std::string& directory, std::string_view relative);

/// Makes the file with exactly these bytes, and its missing parent directories.
bool makeFile(const std::string& path, std::string_view bytes = {});
/// Makes the directory and its missing parents.
bool makeDirectory(const std::string& path);
/// Makes `link` a symbolic link to `target` (a file or nothing).
bool makeSymlink(const std::string& target, const std::string& link);
[[nodiscard]] std::optional<std::string> readFile(const std::string& path);

enum class Kind { Missing, File, Directory, Link };
/// What is at `path`, not following a link there.
[[nodiscard]] Kind kind(const std::string& path);
/// The names in a directory, sorted.
[[nodiscard]] std::vector<std::string> list(const std::string& directory);

struct Attributes {
    bool hidden = false;
    bool system = false;
    bool readOnly = false;

    bool operator==(const Attributes&) const = default;
};
[[nodiscard]] std::optional<Attributes> rawAttributes(const std::string& path);
bool setRawAttributes(const std::string& path, Attributes attributes);

bool makeUnwritable(const std::string& directory);

[[nodiscard]] std::unique_ptr<FileProbe> makeProbe(const std::string& driveC,
                                                   const std::string& workingDirectory);
[[nodiscard]] std::unique_ptr<ScriptWriter> makeWriter(const std::string& driveC,
                                                       const std::string& workingDirectory);
[[nodiscard]] std::unique_ptr<TextReader> makeReader(const std::string& driveC,
                                                     const std::string& workingDirectory);

}  // namespace norvu::testfs
