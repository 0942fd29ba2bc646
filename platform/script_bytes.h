#pragma once

#include <optional>
#include <string>
#include <vector>

namespace norvu {

/// The bytes of a command script: every line in ASCII followed by CR LF, nothing else; none when a
/// line holds a byte outside ASCII.
std::optional<std::string> scriptBytes(const std::vector<std::string>& lines);

}  // namespace norvu
