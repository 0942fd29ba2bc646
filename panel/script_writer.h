#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "file_identity.h"

namespace norvu {

// Writes a command script: each line in ASCII followed by CR LF, nothing else.
class ScriptWriter {
public:
    virtual ~ScriptWriter() = default;

    /// Writes the whole file beside its final name and renames it into place, so a half-written
    /// script never exists and a link at `path` is replaced, not followed. Gives the identity of
    /// the file written; nothing on any failure, in which case nothing is left behind.
    virtual std::optional<FileIdentity> write(std::string_view path,
                                              const std::vector<std::string>& lines) = 0;
};

}  // namespace norvu
