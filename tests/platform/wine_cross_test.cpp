// The hidden mark as both platform layers keep it: what the Win32 layer, running under Wine, sets
// on a file of the Wine prefix's drive C: is what the Linux layer reads there, and the other way
// round. The Win32 side is probe_tool.exe, cross-built from the same sources.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/file_probe_linux.h"
#include "platform/wine_paths_linux.h"
#include "tests/support/native_files.h"
#include "tests/support/wine_prefix.h"

namespace norvu {
namespace {

namespace fs = std::filesystem;

// Runs one operation of the Win32 probe under Wine; its exit status (0 true, 1 false), or -1.
// `log` gathers what each run said, for a failure message.
int win32Probe(const std::string& operation, const std::string& windowsPath,
               std::string* log = nullptr) {
    const testing::CommandResult run =
        testing::WinePrefix().wine({NORVU_PROBE_TOOL, operation, windowsPath}, "/");
    if (log != nullptr) {
        *log += "probe_tool " + operation + ": exit code " + std::to_string(run.exitCode) +
                (run.timedOut ? " (timed out)" : "") + "\n" + run.output;
    }
    return run.exitCode;
}

enum class Side { Linux, Win32 };

struct CrossCase {
    const char* name;
    Side setter;
    bool directory;
    FileAttributes attributes;
};

class HiddenMarkAcrossLayers : public ::testing::TestWithParam<CrossCase> {
protected:
    void SetUp() override {
        const char* prefix = std::getenv("WINEPREFIX");
        ASSERT_NE(prefix, nullptr) << "needs the Wine test prefix";
        driveC_ = WinePaths::driveCOf(prefix);
        ASSERT_TRUE(fs::is_directory(driveC_)) << driveC_;
        folder_.emplace(driveC_);
    }

    /// The native and the Windows name of `name` in this test's folder of drive C:.
    [[nodiscard]] std::string nativePath(const std::string& name) const {
        return testing::join(folder_->path(), name);
    }
    [[nodiscard]] std::string windowsPath(const std::string& name) const {
        return "C:\\" + fs::path(folder_->path()).filename().string() + "\\" + name;
    }

    std::string driveC_;
    std::optional<testing::TempDir> folder_;
};

TEST_P(HiddenMarkAcrossLayers, TheOtherLayerSeesIt) {
    const CrossCase& row = GetParam();
    const fs::path native = nativePath("entry");
    if (row.directory) {
        fs::create_directory(native);
    } else {
        std::ofstream(native) << "text";
    }
    const std::string path = windowsPath("entry");
    LinuxFileProbe linuxProbe(driveC_, fs::current_path());
    std::string log;
    const auto hideThenSet = [&](Side side) {
        if (side == Side::Linux) {
            return linuxProbe.setAttributes(path, FileAttributes::Hidden) &&
                   linuxProbe.setAttributes(path, row.attributes);
        }
        return win32Probe("hide", path, &log) == 0 &&
               win32Probe(row.attributes == FileAttributes::Hidden ? "hide" : "normal", path,
                          &log) == 0;
    };
    ASSERT_TRUE(hideThenSet(row.setter)) << log;

    const bool visible = row.attributes == FileAttributes::Normal;
    if (row.setter == Side::Linux) {
        EXPECT_EQ(win32Probe("directory", path), visible ? 0 : 1);
        EXPECT_EQ(win32Probe("plain", path), visible && !row.directory ? 0 : 1);
        EXPECT_EQ(win32Probe("exists", path), row.directory ? 1 : 0);
    } else {
        EXPECT_EQ(linuxProbe.directoryTest(path), visible);
        EXPECT_EQ(linuxProbe.plainTest(path), visible && !row.directory);
        EXPECT_EQ(linuxProbe.fileExists(path), !row.directory);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HiddenMarkAcrossLayers,
    ::testing::Values(CrossCase{"LinuxHidesFile", Side::Linux, false, FileAttributes::Hidden},
                      CrossCase{"LinuxClearsFile", Side::Linux, false, FileAttributes::Normal},
                      CrossCase{"Win32HidesFile", Side::Win32, false, FileAttributes::Hidden},
                      CrossCase{"Win32ClearsFile", Side::Win32, false, FileAttributes::Normal},
                      CrossCase{"LinuxHidesDirectory", Side::Linux, true, FileAttributes::Hidden},
                      CrossCase{"Win32HidesDirectory", Side::Win32, true, FileAttributes::Hidden}),
    [](const ::testing::TestParamInfo<CrossCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace norvu
