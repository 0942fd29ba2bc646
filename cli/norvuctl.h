#pragma once

#include <string>
#include <vector>

namespace norvu {

/// norvuctl for its arguments (the program's name left out, in UTF-8); gives the exit code.
/// The program's entry point of each system (main_linux.cpp, main_win32.cpp) calls this.
int runNorvuctl(const std::vector<std::string>& arguments);

}  // namespace norvu
