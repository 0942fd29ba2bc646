#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvu {

// Writes a command script: each line in ASCII followed by CR LF, nothing else.
class ScriptWriter {
public:
    virtual ~ScriptWriter() = default;

    /// Writes the whole file beside its final name and renames it into place, so a half-written
    /// script never exists and a link at `path` is replaced, not followed. Gives the bytes
    /// written; nothing on any failure, in which case nothing is left behind.
    virtual std::optional<std::string> write(std::string_view path,
                                             const std::vector<std::string>& lines) = 0;
    /// Why the last write() gave nothing, in the system's words ("No space left on device");
    /// empty when it is not known.
    [[nodiscard]] virtual std::string lastFailure() const { return {}; }
};

}  // namespace norvu
