#pragma once

#include <string_view>

namespace norvu {

enum class FileAttributes { Normal, Hidden };

// Existence tests and attribute changes on Windows-style paths ("C:\norvu\etc", "norvu.bat").
// Relative paths are resolved against the working directory. No operation throws.
class FileProbe {
public:
    virtual ~FileProbe() = default;

    /// True for a regular file carrying neither the hidden nor the system attribute.
    [[nodiscard]] virtual bool plainTest(std::string_view path) const = 0;
    /// As plainTest, and also true for such a directory.
    [[nodiscard]] virtual bool directoryTest(std::string_view path) const = 0;
    /// True when a file (not a directory) or a link of that name exists, whatever its attributes.
    [[nodiscard]] virtual bool fileExists(std::string_view path) const = 0;
    /// True when anything stands at that name, whatever its attributes: a file, a directory, or
    /// a link, leading anywhere or nowhere.
    [[nodiscard]] bool anythingAt(std::string_view path) const {
        // sameFile of a name with itself holds for whatever it leads to, attributes unread.
        return fileExists(path) || sameFile(path, path);
    }
    /// Normal clears every attribute; Hidden leaves hidden as the only one. A link is not followed.
    virtual bool setAttributes(std::string_view path, FileAttributes attributes) = 0;
    /// Removes a file, or a link itself (never its target). A directory is never removed.
    virtual bool remove(std::string_view path) = 0;
    /// True when both names lead to one and the same existing file or directory, links followed;
    /// false when either is missing or cannot be looked at.
    [[nodiscard]] virtual bool sameFile(std::string_view first, std::string_view second) const = 0;
};

}  // namespace norvu
