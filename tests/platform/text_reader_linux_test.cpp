// The reader's Linux side: files it must refuse without hanging, a read that ends early, and
// sparse files.

#include "platform/text_reader_linux.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/platform/child_process_linux.h"
#include "tests/platform/platform_under_test.h"
#include "tests/support/line_splitter.h"
#include "tests/support/native_files.h"

namespace norvu::testing {
namespace {

TEST(LinuxTextReader, AFileShorterThanItsSizeGivesNoLine) {
    // A sysfs attribute says 4096 bytes and holds a few: reading it ends early, as reading a
    // file cut short does.
    const std::string directory = "/sys/devices/system/cpu";
    struct stat status {};
    const std::optional<std::string> held = readFile(directory + "/online");
    if (stat((directory + "/online").c_str(), &status) != 0 || !held ||
        held->size() >= static_cast<std::size_t>(status.st_size)) {
        GTEST_SKIP() << "no sysfs attribute of a size it does not hold";
    }
    LinuxTextReader reader("/", directory);
    ASSERT_TRUE(reader.open("online"));
    EXPECT_EQ(reader.readLastLine(), std::nullopt);
}

// A sparse version file: `pieces` written at their offsets into a file of `size` bytes, the rest
// holes. The last line found from the end must be the one a reading from the start ends with.
struct SparseCase {
    const char* name;
    std::uint64_t size;
    std::vector<std::pair<std::uint64_t, std::string>> pieces;
};

void PrintTo(const SparseCase& row, std::ostream* out) {
    *out << row.name;
}

class SparseTable : public ::testing::TestWithParam<SparseCase> {};

TEST_P(SparseTable, LastLineIsTheLastLineRead) {
    const SparseCase& c = GetParam();
    TempDir dir;
    const std::string path = join(dir.path(), "norvu/system32/norvu.dll");
    ASSERT_TRUE(makeFile(path, ""));
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(c.size)), 0);
    for (const auto& [offset, bytes] : c.pieces) {
        ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)),
                  static_cast<ssize_t>(bytes.size()));
    }
    ::close(fd);

    const auto forward = linesFromStart(path, TextReader::maxLineLength, 64 * 1024);
    ASSERT_TRUE(forward);
    LinuxTextReader reader(dir.path(), dir.path());
    ASSERT_TRUE(reader.open("norvu\\system32\\norvu.dll"));
    EXPECT_EQ(reader.readLastLine(), forward->empty() ? "" : forward->back());
}

constexpr std::uint64_t mib = 1024 * 1024;

INSTANTIATE_TEST_SUITE_P(
    Cases, SparseTable,
    ::testing::Values(
        SparseCase{"OnlyAHole", 64 * mib, {}},
        SparseCase{"HoleThenLastLine", 64 * mib, {{64 * mib - 8, "\r\n2.7.0\r\n"}}},
        SparseCase{"LineEndBeforeATrailingHole", 64 * mib, {{0, "first\r\nsecond\r"}}},
        // The CR is the very last byte before the hole, at the end of a file system block.
        SparseCase{"CrAtTheEdgeOfAHole", 64 * mib, {{0, std::string(4095, 'a') + "\r"}}},
        SparseCase{"CrLfAcrossTheEdgeOfAHole",
                   64 * mib,
                   {{0, std::string(4095, 'a') + "\r"}, {4 * mib, "\nlast"}}},
        SparseCase{"DataBetweenHoles", 64 * mib, {{0, "first\r"}, {32 * mib, "middle\r\nlast"}}},
        SparseCase{"LineEndAfterAHole", 64 * mib, {{0, "first\r"}, {64 * mib - 1, "\r"}}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(LinuxTextReader, RefusesAFifoWithoutWaitingForAWriter) {
    TempDir dir;
    ASSERT_EQ(mkfifo(join(dir.path(), "norvu.dll").c_str(), 0644), 0);
    LinuxTextReader reader(dir.path(), dir.path());
    EXPECT_FALSE(reader.open("norvu.dll"));
    EXPECT_EQ(reader.readLastLine(), std::nullopt);
}

TEST(LinuxTextReader, RefusesAFileItMayNotRead) {
    TempDir dir;
    const std::string path = join(dir.path(), "norvu/system32/norvu.dll");
    ASSERT_TRUE(makeFile(path, "secret\r\n"));
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    const std::string& root = dir.path();
    const ChildResult result = inChild(
        [&] {
            LinuxTextReader reader(root, root);
            return !reader.open("norvu\\system32\\norvu.dll") && !reader.readLastLine()
                       ? ChildResult::Passed
                       : ChildResult::Failed;
        },
        true);
    if (result == ChildResult::Unsupported) {
        GTEST_SKIP() << "cannot run as another user here";
    }
    EXPECT_EQ(result, ChildResult::Passed);
}

TEST(LinuxTextReader, FollowsALinkToTheFile) {
    TempDir dir;
    ASSERT_TRUE(makeFile(join(dir.path(), "real.txt"), "linked\r\n"));
    ASSERT_TRUE(makeSymlink(join(dir.path(), "real.txt"), join(dir.path(), "norvu.dll")));
    LinuxTextReader reader(dir.path(), dir.path());
    ASSERT_TRUE(reader.open("NORVU.DLL"));
    EXPECT_EQ(reader.readLastLine(), "linked");
}

}  // namespace
}  // namespace norvu::testing
