#include "interpreter_command.h"

namespace norvu {

std::vector<std::string> interpreterArguments(std::string_view scriptName,
                                              ScriptConsole /*console*/) {
    return {"/c", ".\\" + std::string(scriptName)};
}

}  // namespace norvu
