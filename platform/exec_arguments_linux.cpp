/*
 * Collects the address of each string's own buffer, copying no characters; an empty list gives
 * just the closing null.
 */
#include "platform/exec_arguments_linux.h"

namespace norvu {

std::vector<char*> pointersTo(const std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    pointers.reserve(strings.size() + 1);
    for (const std::string& each : strings) {
        pointers.push_back(const_cast<char*>(each.c_str()));
    }
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace norvu
