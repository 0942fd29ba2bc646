#include "panel/outcome_text.h"

#include <cstddef>
#include <cstdint>

#include "panel/layout.h"

namespace norvu {

std::string OutcomeText::exitCode(int status) {
    // The 32 bits are the same whichever way they are kept; only their reading differs.
    const auto code = static_cast<std::uint32_t>(status);
    std::string text = std::to_string(static_cast<std::int32_t>(code));
    if (code >= 0xC0000000U) {
        constexpr std::string_view digits = "0123456789ABCDEF";
        std::string hex(8, '0');
        for (std::size_t at = 0; at < hex.size(); ++at) {
            hex[hex.size() - 1 - at] = digits[(code >> (4 * at)) & 0xFU];
        }
        text += texts::exitCodeHexBefore;
        text += hex;
        text += texts::exitCodeHexAfter;
    }
    return text;
}

std::string OutcomeText::exitCodeSentence(std::string_view code) {
    std::string sentence(texts::exitCodeBefore);
    sentence += code;
    sentence += texts::exitCodeAfter;
    return sentence;
}

std::string OutcomeText::exitCodeSentence(int status) {
    return exitCodeSentence(exitCode(status));
}

}  // namespace norvu
