// The link walk on Win32 over real trees. Junctions are made the way Windows makes them
// (FSCTL_SET_REPARSE_POINT); where the system cannot (Wine 8 answers "not supported"), the test
// says so and skips. The walk over symbolic links, which Wine shows when they lead to a directory,
// is link_finder_test.cpp, shared with Linux.
#include "platform/link_finder_win32.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <winioctl.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/handle_win32.h"

namespace norvu {
namespace {

namespace fs = std::filesystem;

// The mount-point form of REPARSE_DATA_BUFFER, which mingw's headers leave out.
struct MountPoint {
    DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
    WORD dataLength = 0;
    WORD reserved = 0;
    WORD substituteOffset = 0;
    WORD substituteLength = 0;
    WORD printOffset = 0;
    WORD printLength = 0;
    wchar_t names[1024] = {};
};

// Makes the existing empty directory `junction` a junction to `target`; the error otherwise.
DWORD makeJunction(const fs::path& junction, const fs::path& target) {
    const Win32Handle directory(
        CreateFileW(junction.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!directory.valid()) {
        return GetLastError();
    }
    const std::wstring substitute = L"\\??\\" + target.wstring();
    const std::wstring print = target.wstring();
    MountPoint buffer;
    const auto bytes = [](const std::wstring& s) { return static_cast<WORD>(s.size() * 2); };
    buffer.substituteLength = bytes(substitute);
    buffer.printOffset = static_cast<WORD>(bytes(substitute) + 2);
    buffer.printLength = bytes(print);
    std::memcpy(buffer.names, substitute.c_str(), bytes(substitute));
    std::memcpy(buffer.names + substitute.size() + 1, print.c_str(), bytes(print));
    buffer.dataLength = static_cast<WORD>(8 + bytes(substitute) + 2 + bytes(print) + 2);
    DWORD returned = 0;
    if (!DeviceIoControl(directory.get(), FSCTL_SET_REPARSE_POINT, &buffer, buffer.dataLength + 8U,
                         nullptr, 0, &returned, nullptr)) {
        return GetLastError();
    }
    return ERROR_SUCCESS;
}

class Win32LinkWalk : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        root_ = fs::temp_directory_path() / ("norvu-links-" + std::to_string(random()));
        drive_ = root_ / "c";
        outside_ = root_ / "outside";
        fs::create_directories(drive_ / "norvu" / "etc");
        fs::create_directories(drive_ / "norvu" / "var" / "logs");
        fs::create_directories(outside_);
        std::ofstream(drive_ / "norvu" / "var" / "logs" / "access.log") << "ran";
        std::ofstream(outside_ / "a.log") << "keep";
    }
    void TearDown() override {
        // A junction is removed as the directory it is, never through to its target.
        for (const fs::path& junction : junctions_) {
            RemoveDirectoryW(junction.c_str());
        }
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // Plants a junction at `below` C:\norvu, or skips the test when none can be made here.
    void plantJunction(const fs::path& below) {
        const fs::path junction = drive_ / "norvu" / below;
        fs::create_directories(junction);
        const DWORD error = makeJunction(junction, outside_);
        if (error != ERROR_SUCCESS) {
            GTEST_SKIP() << "this system makes no junctions (FSCTL_SET_REPARSE_POINT failed with "
                            "error "
                         << error << "; Wine 8 answers 50, not supported)";
        }
        junctions_.push_back(junction);
    }

    [[nodiscard]] std::optional<std::string> firstLink() const {
        Win32LinkFinder finder(drive_, root_);
        return finder.firstLink("C:\\norvu");
    }

    fs::path root_;
    fs::path drive_;
    fs::path outside_;
    std::vector<fs::path> junctions_;
};

TEST_F(Win32LinkWalk, ATreeWithoutReparsePointsHasNoLink) {
    EXPECT_EQ(firstLink(), std::nullopt);
    fs::remove_all(drive_ / "norvu");
    EXPECT_EQ(firstLink(), std::nullopt);
}

TEST_F(Win32LinkWalk, AJunctionUnderTheLogsIsFoundAndNotEntered) {
    plantJunction(fs::path("var") / "logs" / "linkdir");
    if (IsSkipped()) {
        return;
    }
    EXPECT_EQ(firstLink(), "C:\\norvu\\var\\logs\\linkdir");
    EXPECT_TRUE(fs::exists(outside_ / "a.log"));
}

TEST_F(Win32LinkWalk, AJunctionUnderEtcIsFound) {
    plantJunction(fs::path("etc") / "conf");
    if (IsSkipped()) {
        return;
    }
    EXPECT_EQ(firstLink(), "C:\\norvu\\etc\\conf");
}

}  // namespace
}  // namespace norvu
