/*
 * Turns lines into one CR LF text; an empty list gives an empty text, not nullopt.
 */
#include "platform/script_bytes.h"

#include <algorithm>

namespace norvu {

std::optional<std::string> scriptBytes(const std::vector<std::string>& lines) {
    std::string bytes;
    for (const std::string& line : lines) {
        // Where char is signed, 0xE9 is negative and would pass without the cast.
        if (std::any_of(line.begin(), line.end(),
                        [](char c) { return static_cast<unsigned char>(c) > 0x7F; })) {
            return std::nullopt;
        }
        bytes += line;
        bytes += "\r\n";
    }
    return bytes;
}

}  // namespace norvu
