#pragma once

#include <string_view>

namespace norvu {

/// Writes all of `bytes` to `fd`, again after an interrupted or short write; false when the
/// descriptor took less than all of them.
[[nodiscard]] bool writeAll(int fd, std::string_view bytes);

}  // namespace norvu
