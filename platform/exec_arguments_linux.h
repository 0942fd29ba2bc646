#pragma once

#include <string>
#include <vector>

namespace norvu {

/// The null-terminated array of pointers into `strings` that exec and posix_spawn take as argv or
/// envp; valid while `strings` lives unchanged. Those calls never write through the pointers.
[[nodiscard]] std::vector<char*> pointersTo(const std::vector<std::string>& strings);

}  // namespace norvu
