#include "window/core/title_step.h"

#include <optional>

#include "panel/layout.h"
#include "panel/texts.h"

namespace norvu {

std::string TitleStep::title(const FileProbe& probe, TextReader& reader) {
    std::string title(texts::titlePrefix);
    if (!probe.plainTest(layout::versionFile)) {
        return title;
    }
    if (!reader.open(layout::versionFile)) {
        return title;
    }
    // Only the last line counts, so it is looked for from the end: a long file costs no more than
    // its last line.
    const std::optional<std::string> line = reader.readLastLine();
    reader.close();
    if (line) {
        title += *line;
    }
    return title;
}

}  // namespace norvu
