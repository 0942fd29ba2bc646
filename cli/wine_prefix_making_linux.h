#pragma once

// The Wine prefix made for a script's first run on Linux, where it is not there yet.

#include <optional>
#include <string>

#include "cli/console.h"

namespace norvu {

/// Makes the Wine prefix that norvuctl's environment names, where its drive C: is not there yet,
/// saying so on `console`'s standard error unless `quietly`; Wine's own lines of the step are
/// shown only when it failed. Why not when it failed.
[[nodiscard]] std::optional<std::string> makeWinePrefix(Console& console, bool quietly);

}  // namespace norvu
