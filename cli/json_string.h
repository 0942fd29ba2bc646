#pragma once

#include <string>
#include <string_view>

namespace norvu {

/// `text` (UTF-8) as a JSON string, quotes included: the quote, the backslash and the control
/// characters escaped, everything else as it stands.
[[nodiscard]] std::string jsonString(std::string_view text);

}  // namespace norvu
