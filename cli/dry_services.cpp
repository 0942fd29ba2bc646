#include "cli/dry_services.h"

#include "panel/layout.h"
#include "platform/script_bytes.h"

namespace norvu {

// Both are kept as references, so they have to outlive this object.
DryServices::DryServices(const FileProbe& probe, Launcher& launcher)
    : probe_(probe), launcher_(launcher) {}

// The controller names the script by this one literal.
bool DryServices::isScript(std::string_view path) {
    return path == layout::actionScript;
}

bool DryServices::plainTest(std::string_view path) const {
    // Once removed here, the script tests as missing even while it still lies on the disk.
    if (isScript(path) && script_ != Script::AsOnDisk) {
        return script_ == Script::Written;
    }
    return probe_.plainTest(path);
}

bool DryServices::directoryTest(std::string_view path) const {
    if (isScript(path) && script_ != Script::AsOnDisk) {
        return script_ == Script::Written;
    }
    return probe_.directoryTest(path);
}

bool DryServices::fileExists(std::string_view path) const {
    if (isScript(path) && script_ != Script::AsOnDisk) {
        return script_ == Script::Written;
    }
    return probe_.fileExists(path);
}

bool DryServices::setAttributes(std::string_view /*path*/, FileAttributes /*attributes*/) {
    return true;
}

bool DryServices::remove(std::string_view path) {
    if (isScript(path)) {
        script_ = Script::Removed;
    }
    return true;
}

bool DryServices::sameFile(std::string_view first, std::string_view second) const {
    return probe_.sameFile(first, second);
}

std::optional<std::string> DryServices::write(std::string_view path,
                                              const std::vector<std::string>& lines) {
    std::optional<std::string> bytes = scriptBytes(lines);
    // Without bytes the state stays as it was, so a failed write does not make the script appear.
    if (bytes && isScript(path)) {
        script_ = Script::Written;
    }
    return bytes;
}

LaunchResult DryServices::launch(std::string_view /*scriptName*/, std::string_view script) {
    launched_ = std::string(script);
    return {LaunchResult::State::Started, {}};
}

bool DryServices::runInProgress() {
    // Asks the real launcher, since a launch made here starts no run.
    return launcher_.runInProgress();
}

std::optional<RunEnd> DryServices::takeRunEnd() {
    return std::nullopt;
}

std::optional<std::intptr_t> DryServices::runEndWaitable() const {
    return std::nullopt;
}

}  // namespace norvu
