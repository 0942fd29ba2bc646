#include "title_step.h"

#include "layout.h"

namespace norvu {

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
        title += reader.readLine();
    }
    reader.close();
    return title;
}

}  // namespace norvu
