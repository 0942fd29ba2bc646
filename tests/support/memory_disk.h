#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "panel/file_probe.h"
#include "panel/script_writer.h"
#include "tests/support/attributes.h"

namespace norvu::testing {

// Drive C: and the working directory in memory, seen through the FileProbe and ScriptWriter
// interfaces, so the controller's own logic is tested with no operating system under it. Names
// are matched without regard to case, as Windows does; "C:\..." is drive C:, anything else lies
// below the working directory. Any operation can be told to fail (it then returns false and
// changes nothing) or to throw.
class MemoryDisk : public FileProbe, public ScriptWriter {
public:
    enum class Operation {
        PlainTest,
        DirectoryTest,
        FileExists,
        SetAttributes,
        Remove,
        Write,
        SameFile
    };

    // ---- Set-up and checks, never failing
    /// Makes the directory and its missing parents.
    void makeDir(std::string_view path);
    /// Makes the file with these bytes (and its missing parents), replacing what was there.
    void makeFile(std::string_view path, std::string_view bytes = {});
    void setRaw(std::string_view path, Attributes attributes);
    [[nodiscard]] bool exists(std::string_view path) const;
    [[nodiscard]] bool isDirectory(std::string_view path) const;
    /// The bytes of a file; nothing when no file has that name.
    [[nodiscard]] std::optional<std::string> read(std::string_view path) const;
    [[nodiscard]] std::optional<Attributes> attributes(std::string_view path) const;
    /// Removes the entry and all below it.
    void erase(std::string_view path);
    /// From now on the two names lead to one file, as a link or the working directory being
    /// drive C:'s root would make them; sameFile says so while both exist.
    void makeSame(std::string_view first, std::string_view second);

    struct Entry {
        bool directory = false;
        std::string bytes;
        Attributes attributes;
        std::uint64_t file = 0;  // the file's number, new for every file made or written

        bool operator==(const Entry&) const = default;
    };
    /// Every entry by its name in lower case ("c:\norvu\etc", ".\norvu.bat").
    [[nodiscard]] const std::map<std::string, Entry>& entries() const { return entries_; }

    // ---- FileProbe and ScriptWriter
    [[nodiscard]] bool plainTest(std::string_view path) const override;
    [[nodiscard]] bool directoryTest(std::string_view path) const override;
    [[nodiscard]] bool fileExists(std::string_view path) const override;
    bool setAttributes(std::string_view path, FileAttributes attributes) override;
    bool remove(std::string_view path) override;
    [[nodiscard]] bool sameFile(std::string_view first, std::string_view second) const override;
    std::optional<std::string> write(std::string_view path,
                                     const std::vector<std::string>& lines) override;

    std::set<Operation> failing;
    std::set<Operation> throwing;
    /// The changes asked for, in order: "setAttributes(norvu.bat, hidden)", "remove(norvu.bat)",
    /// "write(norvu.bat)", whether they succeeded or not.
    std::vector<std::string> changes;

private:
    /// True when the operation is to fail; throws when it is to throw.
    bool broken(Operation operation) const;
    [[nodiscard]] const Entry* find(std::string_view path) const;
    void makeDirectories(const std::string& key);
    [[nodiscard]] bool isDirectoryKey(const std::string& key) const;

    std::map<std::string, Entry> entries_;
    std::set<std::pair<std::string, std::string>> sameNames_;
    std::uint64_t lastFile_ = 0;
};

}  // namespace norvu::testing
