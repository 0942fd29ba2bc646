#include <string>
#include <vector>

#include "cli/norvuctl.h"
#include "platform/unicode_win32.h"

// wmain: the arguments as Windows has them, in UTF-16, whatever the ANSI code page.
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> arguments;
    for (int at = 1; at < argc; ++at) {
        arguments.push_back(norvu::toUtf8(argv[at]));
    }
    return norvu::runNorvuctl(arguments);
}
