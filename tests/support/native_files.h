#pragma once

// The machine's own file operations for tests, implemented once per platform
// (native_files_linux.cpp, native_files_win32.cpp). All paths are native paths in UTF-8, which the
// helpers take and give; `join` builds them. Set-up and checks go through these, never through the
// code under test.
//
// - TempDir: a fresh directory, removed with all it holds when the test ends (attributes and
//   unwritable marks cleared first).
// - makeFile, makeDirectory, readFile, kind, list: plain file operations; kind looks at a link
//   itself. makeSymlink makes a symbolic link; under Wine, which makes none through the Win32 API
//   but shows a Unix one on its drives as a link, on the Unix side through the drive mapping.
//   whyNoLink says why a test cannot have the links it needs here (Windows without the
//   privilege; under Wine, a link to a file shown as a link), and the test then skips.
// - rawAttributes, setRawAttributes: hidden, system and read-only as the operating system keeps
//   them (Linux: Wine's "user.DOSATTRIB" text and the owner write bit; Windows:
//   Get/SetFileAttributesW). attributeText: all of that and the mode, for snapshots.
// - makeUnwritable: keeps everyone, this user and root included, from creating entries in a
//   directory (Linux: no write bits, and the immutable flag for root; Windows: an access list that
//   refuses it); false where that cannot be done here (the test then skips). TempDir undoes it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/attributes.h"

namespace norvu::testing {

class TempDir {
public:
    /// A new directory below the system's temporary directory.
    TempDir();
    /// A new directory below `base`.
    explicit TempDir(const std::string& base);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    TempDir(TempDir&&) = delete;
    TempDir& operator=(TempDir&&) = delete;

    [[nodiscard]] const std::string& path() const { return path_; }

private:
    std::string path_;
};

/// `directory` and a relative name ('/' or '\' separated) joined into a native path.
[[nodiscard]] std::string join(const std::string& directory, std::string_view relative);

/// Makes the file with exactly these bytes, and its missing parent directories.
bool makeFile(const std::string& path, std::string_view bytes = {});
/// Makes the directory and its missing parents.
bool makeDirectory(const std::string& path);
/// Makes `link` a symbolic link to `target` (a file, a directory or nothing).
bool makeSymlink(const std::string& target, const std::string& link);
/// Gives `path` these Unix permission bits (Linux, and the Unix side under Wine); false where
/// there are none, as on Windows.
bool setUnixMode(const std::string& path, unsigned mode);

/// What a test needs of the symbolic links it makes: none; links made, however the system
/// shows them; or links the system treats as links in every call. Wine 8 does only part of that:
/// by its name a Unix link to a directory shows as a reparse point, but a link to a file reads as
/// that file, a dangling link as nothing, and a handle opened on any link without following it is
/// its target's.
enum class LinkNeed { None, Made, Shown };
/// Why a test cannot have such links here; nothing where it can.
[[nodiscard]] std::optional<std::string> whyNoLink(LinkNeed need);
/// Every byte of a regular file; nothing when it cannot be read.
[[nodiscard]] std::optional<std::string> readFile(const std::string& path);
/// The size of a regular file in bytes; 0 when there is none.
[[nodiscard]] unsigned long long fileSize(const std::string& path);
/// Removes a file, a link or a whole tree, whatever its attributes.
void removeAll(const std::string& path);

enum class Kind { Missing, File, Directory, Link, Other };
/// What is at `path`, not following a link there; `Other` for a FIFO, socket or device.
[[nodiscard]] Kind kind(const std::string& path);
/// The names in a directory, sorted.
[[nodiscard]] std::vector<std::string> list(const std::string& directory);
/// Where a link points, as it is written.
[[nodiscard]] std::string linkTarget(const std::string& link);

[[nodiscard]] std::optional<Attributes> rawAttributes(const std::string& path);
bool setRawAttributes(const std::string& path, Attributes attributes);
/// Every attribute and permission the system keeps for `path` (not following a link), as text.
[[nodiscard]] std::string attributeText(const std::string& path);

bool makeUnwritable(const std::string& directory);

}  // namespace norvu::testing
