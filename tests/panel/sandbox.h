#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "file_probe.h"
#include "script_writer.h"

namespace norvu::testing {

struct RawAttributes {
    bool hidden = false;
    bool system = false;
    bool readOnly = false;
};

// One temporary directory holding the working directory (work/) and drive C: (c/), with the
// platform's real probe and script writer pointed at them. Test set-up names paths the Windows
// way, as the panel does, and reaches the disk by the operating system's own means.
class Sandbox {
public:
    Sandbox();
    /// As above, but below `base` in place of the system's temporary directory.
    explicit Sandbox(const std::filesystem::path& base);
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    [[nodiscard]] FileProbe& probe() const { return *probe_; }
    [[nodiscard]] ScriptWriter& writer() const { return *writer_; }

    /// The directory holding work/ and c/, for set-ups beside them (a Wine prefix, a link target).
    [[nodiscard]] const std::filesystem::path& root() const { return root_; }
    [[nodiscard]] std::filesystem::path native(std::string_view windowsPath) const;
    void makeDir(std::string_view windowsPath) const;
    void makeFile(std::string_view windowsPath, std::string_view content = {}) const;
    void setRawAttributes(std::string_view windowsPath, RawAttributes attributes) const;
    [[nodiscard]] std::string read(std::string_view windowsPath) const;
    void remove(std::string_view windowsPath) const;
    void removeTree(std::string_view windowsPath) const;
    /// Makes the working directory unwritable even for root; false where the machine cannot.
    bool makeWorkingDirectoryReadOnly();

    // Every entry under the sandbox: kind, bytes and attributes, by relative path.
    using Snapshot = std::map<std::string, std::string>;
    [[nodiscard]] Snapshot snapshot() const;
    [[nodiscard]] Snapshot snapshotWithout(Snapshot snapshot, std::string_view windowsPath) const;

private:
    std::filesystem::path root_;
    std::unique_ptr<FileProbe> probe_;
    std::unique_ptr<ScriptWriter> writer_;
    bool workingDirectoryLocked_ = false;
};

// The platform-specific half, in sandbox_<platform>.cpp.
std::unique_ptr<FileProbe> makeProbe(const std::filesystem::path& driveC,
                                     const std::filesystem::path& workingDirectory);
std::unique_ptr<ScriptWriter> makeWriter(const std::filesystem::path& driveC,
                                         const std::filesystem::path& workingDirectory);
void setNativeAttributes(const std::filesystem::path& path, RawAttributes attributes);
[[nodiscard]] std::string describeNativeAttributes(const std::filesystem::path& path);
bool lockDirectory(const std::filesystem::path& path, bool locked);

}  // namespace norvu::testing
