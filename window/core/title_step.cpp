#include "title_step.h"

#include "layout.h"

namespace norvu {

namespace {

// The first `count` characters of a UTF-8 text; a character is never cut in two.
std::string firstCharacters(std::string text, std::size_t count) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const bool continuation = (byte & 0xC0U) == 0x80U;
        if (!continuation && characters++ == count) {
            text.resize(i);
            break;
        }
    }
    return text;
}

}  // namespace

std::string TitleStep::title(const FileProbe& probe, TextReader& reader) {
    std::string title(texts::titlePrefix);
    if (!probe.plainTest(layout::versionFile)) {
        return title;
    }
    if (!reader.open(layout::versionFile)) {
        return title;
    }
    while (!reader.atEnd()) {
        title = texts::titlePrefix;
        title += firstCharacters(reader.readLine(), maxLineLength);
    }
    reader.close();
    return title;
}

}  // namespace norvu
