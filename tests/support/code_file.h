#pragma once

// The file that a run's command line names for the script's full exit code: the Linux launcher
// gives cmd the line "... echo !norvu_exit!>\\?\unix\<Unix path>& ...".

#include <algorithm>
#include <string>
#include <string_view>

namespace norvu::testing {

/// The Unix path of the code file the line names first; empty when it names none.
inline std::string codeFileNamedIn(std::string_view line) {
    constexpr std::string_view before = ">\\\\?\\unix";
    const std::size_t start = line.find(before);
    if (start == std::string_view::npos) {
        return {};
    }
    std::string path(line.substr(start + before.size()));
    path.resize(std::min(path.size(), path.find_first_of("& ")));
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

}  // namespace norvu::testing
