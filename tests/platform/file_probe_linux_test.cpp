// The probe's Linux side: the "user.DOSATTRIB" text as Wine and Samba leave it, exactly what the
// probe writes, and a file system without extended attributes.

#include "platform/file_probe_linux.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <ostream>
#include <string>
#include <vector>

#include "tests/platform/child_process_linux.h"
#include "tests/platform/platform_under_test.h"
#include "tests/support/native_files.h"

namespace norvu::testing {
namespace {

using namespace std::string_literals;

constexpr const char* dosAttributeName = "user.DOSATTRIB";

// Reads the attribute without the probe, so that the probe's writes are judged by the exact text
// on disk. An absent attribute gives nullopt, an empty one an empty string.
std::optional<std::string> dosAttribute(const std::string& path) {
    char value[256] = {};
    const ssize_t length = lgetxattr(path.c_str(), dosAttributeName, value, sizeof value);
    if (length < 0) {
        return std::nullopt;
    }
    return std::string(value, static_cast<std::size_t>(length));
}

// Permission bits without the file type; 0 also when the path cannot be examined.
mode_t modeOf(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

struct TextCase {
    const char* name;
    // A std::string rather than a C string, since some values contain NUL bytes that count towards
    // their length.
    std::string value;
    bool hides;
};

// gtest finds this by argument type and prints the row's name in place of its raw bytes.
void PrintTo(const TextCase& row, std::ostream* out) {
    *out << row.name;
}

// A row hides when its text is 0x or 0X followed by hexadecimal digits, with bit 0x2 or 0x4 among
// them: 0x22 & 0x6 = 0x2 hides, 0x20 & 0x6 = 0 does not. Text that breaks this form hides nothing,
// whatever digits it holds.
const std::vector<TextCase> textCases = {
    {"Hidden", "0x2", true},
    {"System", "0x4", true},
    {"HiddenSystem", "0x6", true},
    {"HiddenArchive", "0x22", true},
    {"ArchiveOnly", "0x20", false},
    {"ReadOnlyBitIsNotKeptHere", "0x1", false},
    {"Zero", "0x0", false},
    {"WithTerminatingNul", "0x2\0"s, true},
    {"UpperCaseX", "0X2", true},
    {"UpperCaseDigits", "0x2A", true},
    {"NoDigits", "0x", false},
    {"NotHexadecimal", "0x2g", false},
    {"NoPrefix", "2", false},
    {"Empty", "", false},
    {"SambaBinaryForm", "\x04\x00\x04\x00\x00\x00\x11\x00"s, false},
};

class DosAttributeText : public ::testing::TestWithParam<TextCase> {};

TEST_P(DosAttributeText, HidesAsWineReadsIt) {
    const TextCase& c = GetParam();
    TempDir dir;
    const std::string path = join(dir.path(), "norvu/var/logs/norvu.pid");
    ASSERT_TRUE(makeFile(path, "1"));
    ASSERT_EQ(setxattr(path.c_str(), dosAttributeName, c.value.data(), c.value.size(), 0), 0);
    // The same directory serves as drive C: and as working directory. The file exists in every
    // row, so the attribute's text alone decides both answers.
    const LinuxFileProbe probe(dir.path(), dir.path());
    EXPECT_EQ(probe.plainTest("C:\\norvu\\var\\logs\\norvu.pid"), !c.hides);
    EXPECT_EQ(probe.directoryTest("C:\\norvu\\var\\logs\\norvu.pid"), !c.hides);
}

INSTANTIATE_TEST_SUITE_P(Cases, DosAttributeText, ::testing::ValuesIn(textCases),
                         [](const auto& row) { return std::string(row.param.name); });

// Over a hidden, system, read-only file: exactly Wine's text for hidden, no attribute at all for
// normal, and the owner's write bit back either way.
struct WriteCase {
    const char* name;
    mode_t modeBefore;
    FileAttributes set;
    // No value means that the attribute must be gone, not merely empty.
    std::optional<std::string> dosAfter;
    mode_t modeAfter;
};

void PrintTo(const WriteCase& row, std::ostream* out) {
    *out << row.name;
}

// The mode afterwards is the one before with 0200 added: 0444 gives 0644 and 0400 gives 0600. Two
// different starting modes show that the other bits are kept and no fixed mode is written.
const std::vector<WriteCase> writeCases = {
    {"HiddenWritesWineText", 0444, FileAttributes::Hidden, "0x2", 0644},
    {"NormalRemovesTheAttribute", 0400, FileAttributes::Normal, std::nullopt, 0600},
};

class AttributeWrites : public ::testing::TestWithParam<WriteCase> {};

TEST_P(AttributeWrites, LeaveWinesFormAndTheWriteBit) {
    const WriteCase& c = GetParam();
    TempDir dir;
    const std::string path = join(dir.path(), "norvu.bat");
    ASSERT_TRUE(makeFile(path, "cls\r\n"));
    ASSERT_EQ(chmod(path.c_str(), c.modeBefore), 0);
    // Starting from hidden and system shows that the old value is replaced: merging 0x2 into it
    // would leave 0x6.
    ASSERT_EQ(setxattr(path.c_str(), dosAttributeName, "0x6", 3, 0), 0);
    LinuxFileProbe probe(dir.path(), dir.path());

    EXPECT_TRUE(probe.setAttributes("norvu.bat", c.set));
    EXPECT_EQ(dosAttribute(path), c.dosAfter);
    EXPECT_EQ(modeOf(path), c.modeAfter);
    // Now the probe reads back its own writing: only the file set to normal may pass.
    EXPECT_EQ(probe.plainTest("norvu.bat"), c.set == FileAttributes::Normal);
}

INSTANTIATE_TEST_SUITE_P(Cases, AttributeWrites, ::testing::ValuesIn(writeCases),
                         [](const auto& row) { return std::string(row.param.name); });

// The disk holds NORVU.BAT while the probe is asked for norvu.bat. Both the attribute and the
// removal must reach that existing file.
TEST(LinuxFileProbe, SetsAttributesThroughAnotherCase) {
    TempDir dir;
    const std::string path = join(dir.path(), "NORVU.BAT");
    ASSERT_TRUE(makeFile(path, "cls\r\n"));
    LinuxFileProbe probe(dir.path(), dir.path());
    EXPECT_TRUE(probe.setAttributes("norvu.bat", FileAttributes::Hidden));
    EXPECT_EQ(dosAttribute(path), "0x2");
    EXPECT_TRUE(probe.remove("norvu.bat"));
    EXPECT_EQ(kind(path), Kind::Missing);
}

TEST(LinuxFileProbe, RefusesToChangeADeviceOrFifo) {
    TempDir dir;
    const std::string path = join(dir.path(), "norvu.bat");
    // A FIFO can be made without privileges, unlike a device node. It cannot be changed and is not
    // plain, yet its name counts as existing and can be removed.
    ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
    LinuxFileProbe probe(dir.path(), dir.path());
    EXPECT_FALSE(probe.setAttributes("norvu.bat", FileAttributes::Hidden));
    EXPECT_FALSE(probe.plainTest("norvu.bat"));
    EXPECT_TRUE(probe.fileExists("norvu.bat"));
    EXPECT_TRUE(probe.remove("norvu.bat"));
}

// On a file system that keeps no extended attributes (ramfs, mounted privately in a child):
// nothing is hidden, hiding fails, and clearing succeeds as there is nothing to clear.
TEST(LinuxFileProbe, FileSystemWithoutExtendedAttributes) {
    TempDir dir;
    const std::string mountPoint = join(dir.path(), "ramfs");
    ASSERT_TRUE(makeDirectory(mountPoint));
    // The child keeps its privileges, which mounting needs. Its mount goes away with its namespace
    // when it exits, so the parent's clean-up finds an ordinary empty directory.
    const ChildResult result = inChild(
        [&] {
            // The order matters: a namespace of its own first, then private propagation for all
            // mounts in it, and only then ramfs, which would otherwise show up outside the child.
            if (unshare(CLONE_NEWNS) != 0 ||
                mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                mount("ramfs", mountPoint.c_str(), "ramfs", 0, nullptr) != 0) {
                return ChildResult::Unsupported;
            }
            const std::string path = join(mountPoint, "norvu.bat");
            // Confirms the premise before testing: if the attribute can be set, or fails for
            // another reason than ENOTSUP, the case cannot be tried here. errno is read straight
            // after setxattr, before another call can change it.
            if (!makeFile(path, "cls\r\n") || chmod(path.c_str(), 0444) != 0 ||
                setxattr(path.c_str(), dosAttributeName, "0x2", 3, 0) == 0 || errno != ENOTSUP) {
                return ChildResult::Unsupported;
            }
            LinuxFileProbe probe(mountPoint, mountPoint);
            // The steps build on each other: the failed hiding must leave the file plain, and
            // clearing must still turn 0444 into 0644 although there is no attribute to remove.
            const bool ok = probe.plainTest("norvu.bat") &&
                            !probe.setAttributes("norvu.bat", FileAttributes::Hidden) &&
                            probe.plainTest("norvu.bat") &&
                            probe.setAttributes("norvu.bat", FileAttributes::Normal) &&
                            modeOf(path) == 0644 && probe.remove("norvu.bat");
            return ok ? ChildResult::Passed : ChildResult::Failed;
        },
        false);
    if (result == ChildResult::Unsupported) {
        GTEST_SKIP() << "no private ramfs mount here";
    }
    EXPECT_EQ(result, ChildResult::Passed);
}

}  // namespace
}  // namespace norvu::testing
