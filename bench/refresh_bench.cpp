// One state refresh through the real Linux probe, against the bare system calls that the same
// existence tests need on the already-resolved native paths.

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <array>
#include <cstdlib>
#include <string>

#include "bench/bench_options.h"
#include "bench/scratch_tree.h"
#include "panel/panel_controller.h"
#include "platform/file_probe_linux.h"
#include "platform/script_writer_linux.h"
#include "tests/support/recording_doubles.h"

namespace norvu::bench {

namespace {

// The controller as the window drives it, Apply disabled, on a drive installed or not.
class RefreshRig {
public:
    explicit RefreshRig(bool installed)
        : tree_(installed ? "refresh-installed" : "refresh-empty"),
          probe_(tree_.paths()),
          writer_(tree_.paths()),
          controller_(view_, dialogs_, {probe_, writer_, launcher_, programEnd_, links_}) {
        if (installed) {
            tree_.install();
        }
        controller_.onLoad();
    }

    void refresh() { controller_.onPointerMoveOverExit(); }

    // What the refresh must have shown for this drive.
    [[nodiscard]] bool shows(bool installed) const {
        return !view_.isEnabled(Button::Apply) && view_[Button::Uninstall].visible == installed &&
               view_[Button::Install].visible == !installed &&
               view_[Button::Reset].caption == "Reset";
    }

    [[nodiscard]] const ScratchTree& tree() const { return tree_; }

private:
    ScratchTree tree_;
    LinuxFileProbe probe_;
    LinuxScriptWriter writer_;
    testing::StateView view_;
    testing::ScriptedDialogs dialogs_;
    testing::RecordingLauncher launcher_;
    testing::RecordingProgramEnd programEnd_;
    testing::ScriptedLinks links_;
    PanelController controller_;
};

// The plain test (`directories` false) or the directory test as a hand-written refresh would make
// it on a native path: stat, then the DOS attributes Wine keeps.
bool bareTest(const std::string& path, bool directories) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        return false;
    }
    if (!S_ISREG(status.st_mode) && !(directories && S_ISDIR(status.st_mode))) {
        return false;
    }
    std::array<char, 64> value{};
    const ssize_t length = getxattr(path.c_str(), "user.DOSATTRIB", value.data(), value.size() - 1);
    return length <= 0 || (std::strtoul(value.data(), nullptr, 16) & 0x6U) == 0;
}

// Whether `directory` holds an entry named `name` in another case: what a Windows name needs once
// the name as written is not found.
bool caseVariantExists(const std::string& directory, const char* name) {
    DIR* entries = opendir(directory.c_str());
    if (entries == nullptr) {
        return false;
    }
    bool found = false;
    while (const dirent* entry = readdir(entries)) {
        found = found || strcasecmp(entry->d_name, name) == 0;
    }
    closedir(entries);
    return found;
}

void refresh(benchmark::State& state, bool installed) {
    RefreshRig rig(installed);
    for (auto _ : state) {
        rig.refresh();
    }
    if (!rig.shows(installed)) {
        state.SkipWithError("the refresh did not show the drive's state");
    }
}

void bareRefresh(benchmark::State& state, bool installed) {
    RefreshRig rig(installed);
    const std::string norvu = rig.tree().driveC() + "/norvu";
    const std::string accessLog = norvu + "/var/logs/access.log";
    const std::string marker = norvu + "/etc";
    const std::string pidFile = norvu + "/var/logs/norvu.pid";
    bool running = false;
    for (auto _ : state) {
        const bool hasRun = bareTest(accessLog, false);
        benchmark::DoNotOptimize(hasRun);
        if (bareTest(marker, true)) {
            running = bareTest(pidFile, false);
            benchmark::DoNotOptimize(running);
        }
    }
    if (running != installed) {
        state.SkipWithError("the bare calls did not see the drive's state");
    }
}

// Nothing installed, with the look-up a case-insensitive name needs: each test misses as written,
// then finds no "norvu" in another case in drive c.
void bareRefreshIgnoringCase(benchmark::State& state) {
    RefreshRig rig(false);
    const std::string driveC = rig.tree().driveC();
    const std::string norvu = driveC + "/norvu";
    const std::string accessLog = norvu + "/var/logs/access.log";
    const std::string marker = norvu + "/etc";
    bool hasRun = true;
    for (auto _ : state) {
        hasRun = bareTest(accessLog, false) || caseVariantExists(driveC, "norvu");
        benchmark::DoNotOptimize(hasRun);
        if (bareTest(marker, true) || caseVariantExists(driveC, "norvu")) {
            state.SkipWithError("found an installation on an empty drive");
            break;
        }
    }
    if (hasRun) {
        state.SkipWithError("the bare calls did not see the drive's state");
    }
}

[[maybe_unused]] const bool registered = [] {
    standardRuns(benchmark::RegisterBenchmark("refresh/installed", refresh, true));
    standardRuns(benchmark::RegisterBenchmark("floor/refresh/installed", bareRefresh, true));
    standardRuns(benchmark::RegisterBenchmark("refresh/empty", refresh, false));
    standardRuns(benchmark::RegisterBenchmark("floor/refresh/empty", bareRefresh, false));
    standardRuns(
        benchmark::RegisterBenchmark("floor/refresh/empty/nocase", bareRefreshIgnoringCase));
    return true;
}();

}  // namespace

}  // namespace norvu::bench
