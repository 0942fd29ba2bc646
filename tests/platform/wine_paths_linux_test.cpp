// Where drive C: and the panel's names land on Linux: the Wine prefix from the environment, its
// dosdevices link, and the per-component case fallback.

#include "platform/wine_paths_linux.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/file_probe_linux.h"
#include "platform/script_writer_linux.h"
#include "tests/platform/child_process_linux.h"
#include "tests/platform/platform_under_test.h"
#include "tests/support/native_files.h"

namespace norvu::testing {
namespace {

// One row of inputs and the expected result for WinePaths::prefixFrom. The values are passed in as
// arguments, so the test never has to change the real environment.
struct PrefixCase {
    const char* name;
    // Null stands for an unset variable and "" for one set to nothing; the table has a row for
    // each, and both must fall back to home.
    const char* winePrefix;
    const char* home;
    // Empty when no prefix can be named.
    std::string prefix;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// PrefixCase. Without it a failing row is printed as raw bytes.
void PrintTo(const PrefixCase& row, std::ostream* out) {
    *out << row.name;
}

// A non-empty winePrefix is judged alone: "prefix" is relative and gives "", although "/home/ann"
// would have been usable. A slash at the end of home must not be doubled in the result.
const std::vector<PrefixCase> prefixCases = {
    {"FromWinePrefix", "/srv/prefix", "/home/ann", "/srv/prefix"},
    {"UnsetFallsBackToHome", nullptr, "/home/ann", "/home/ann/.wine"},
    {"EmptyFallsBackToHome", "", "/home/ann", "/home/ann/.wine"},
    {"HomeWithSlash", nullptr, "/home/ann/", "/home/ann/.wine"},
    {"RelativeIsRefused", "prefix", "/home/ann", ""},
    {"RelativeHomeIsRefused", nullptr, "ann", ""},
    {"NothingKnown", nullptr, nullptr, ""},
};

class PrefixTable : public ::testing::TestWithParam<PrefixCase> {};

TEST_P(PrefixTable, IsTakenFromTheEnvironmentValues) {
    const PrefixCase& c = GetParam();
    EXPECT_EQ(WinePaths::prefixFrom(c.winePrefix, c.home), c.prefix);
}

// The row names become part of the test names, so they must be unique and made of letters and
// digits, without spaces or dashes.
INSTANTIATE_TEST_SUITE_P(Cases, PrefixTable, ::testing::ValuesIn(prefixCases),
                         [](const auto& row) { return std::string(row.param.name); });

// Which directory drive C: is, as Wine decides it: the dosdevices link where there is one, whether
// it leads anywhere or not, else drive_c. Each row puts the installed marker where drive C: should
// be found, or a decoy beside it.
struct DriveCCase {
    const char* name;
    // Builds the tree, including the prefix directory itself, which does not exist yet. Returns
    // false as soon as one step fails.
    std::function<bool(const std::string& prefix)> make;
    // Compared as text, so a link is expected under its own name, "dosdevices/c:", and not as the
    // directory it leads to.
    const char* driveC;  // below the prefix
    bool markerFound;
};

void PrintTo(const DriveCCase& row, std::ostream* out) {
    *out << row.name;
}

const std::vector<DriveCCase> driveCCases = {
    // The link, not drive_c, decides: drive_c holds only a decoy here.
    {"DosdevicesLinkWherePresent",
     [](const std::string& prefix) {
         // The decoy is a file named etc, while the link's target has a directory of that name. A
         // lookup that wrongly went through drive_c would therefore fail the directory test.
         return makeFile(join(prefix, "drive_c/norvu/etc"), "decoy") &&
                makeDirectory(join(prefix, "elsewhere/norvu/etc")) &&
                makeDirectory(join(prefix, "dosdevices")) &&
                makeSymlink("../elsewhere", join(prefix, "dosdevices/c:"));
     },
     "dosdevices/c:", true},
    {"DriveCWithoutDosdevices",
     [](const std::string& prefix) { return makeDirectory(join(prefix, "drive_c/norvu/etc")); },
     "drive_c", true},
    {"DriveCWhenDosdevicesHasNoC",
     [](const std::string& prefix) {
         // Having a dosdevices directory is not enough to leave drive_c: only a "c:" entry counts,
         // and here there is just "z:".
         return makeDirectory(join(prefix, "drive_c/norvu/etc")) &&
                makeDirectory(join(prefix, "dosdevices")) &&
                makeSymlink("/", join(prefix, "dosdevices/z:"));
     },
     "drive_c", true},
    {"DanglingLinkFindsNothing",
     [](const std::string& prefix) {
         // Here the real directory is the decoy. Falling back to drive_c because the link is
         // broken would find it and turn the expected false into true.
         return makeDirectory(join(prefix, "drive_c/norvu/etc")) &&
                makeDirectory(join(prefix, "dosdevices")) &&
                makeSymlink("../gone", join(prefix, "dosdevices/c:"));
     },
     "dosdevices/c:", false},
};

class DriveCTable : public ::testing::TestWithParam<DriveCCase> {};

TEST_P(DriveCTable, IsWhereWineFindsIt) {
    const DriveCCase& c = GetParam();
    TempDir dir;
    const std::string prefix = join(dir.path(), "prefix");
    ASSERT_TRUE(c.make(prefix));
    const std::string driveC = WinePaths::driveCOf(prefix);
    // Checked before the probe is used, so a wrong choice of directory can be told from a wrong
    // lookup inside it.
    EXPECT_EQ(driveC, join(prefix, c.driveC));
    const LinuxFileProbe probe(WinePaths(driveC, dir.path()));
    EXPECT_EQ(probe.directoryTest("C:\\norvu\\etc"), c.markerFound);
    // Holds in each row, as etc is a directory or cannot be reached. In the first row it would
    // also catch the decoy file.
    EXPECT_FALSE(probe.fileExists("C:\\norvu\\etc"));
}

INSTANTIATE_TEST_SUITE_P(Cases, DriveCTable, ::testing::ValuesIn(driveCCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(DriveC, PrefixNamingAFileFindsNothingAndWritesNothing) {
    TempDir dir;
    const std::string prefix = join(dir.path(), "prefix");
    // With a regular file as the prefix, no path below it can exist or be created.
    ASSERT_TRUE(makeFile(prefix, "not a directory"));
    const WinePaths paths(WinePaths::driveCOf(prefix), dir.path());
    LinuxFileProbe probe(paths);
    EXPECT_FALSE(probe.directoryTest("C:\\norvu\\etc"));
    EXPECT_FALSE(probe.plainTest("C:\\"));
    EXPECT_FALSE(probe.setAttributes("C:\\norvu\\etc", FileAttributes::Hidden));
    EXPECT_FALSE(probe.remove("C:\\norvu\\etc"));
    EXPECT_FALSE(LinuxScriptWriter(paths).write("C:\\norvu.bat", {"cls"}));
    // The unchanged text shows that neither the removal nor the script write touched the file
    // standing in the prefix's place.
    EXPECT_EQ(readFile(prefix), "not a directory");
}

TEST(DriveC, NoPrefixMeansNoDriveC) {
    TempDir dir;
    EXPECT_EQ(WinePaths::driveCOf(""), "");
    // The same tail exists below the working directory, so a drive name wrongly resolved there
    // would be found and not give nullopt.
    ASSERT_TRUE(makeFile(join(dir.path(), "norvu/etc"), "x"));
    const WinePaths paths("", dir.path());
    EXPECT_EQ(paths.resolve("C:\\norvu\\etc"), std::nullopt);
    // A leading backslash without a letter means the root of drive C:, so it fails along with it.
    EXPECT_EQ(paths.resolve("\\norvu\\etc"), std::nullopt);
    // Relative names still work.
    EXPECT_EQ(paths.resolve("norvu\\etc"), join(dir.path(), "norvu/etc"));
}

TEST(WinePaths, MapsSeparatorsDrivesAndDots) {
    TempDir dir;
    const std::string driveC = join(dir.path(), "c");
    const std::string work = join(dir.path(), "work");
    ASSERT_TRUE(makeFile(join(driveC, "norvu/var/logs/access.log"), "x"));
    ASSERT_TRUE(makeFile(join(work, "norvu/sbin/norvu.exe"), "x"));
    const WinePaths paths(driveC, work);
    const std::string log = join(driveC, "norvu/var/logs/access.log");
    EXPECT_EQ(paths.resolve("C:\\norvu\\var\\logs\\access.log"), log);
    EXPECT_EQ(paths.resolve("c:/norvu/var/logs/access.log"), log);
    EXPECT_EQ(paths.resolve("C:\\norvu\\\\var\\.\\logs\\access.log"), log);
    // No etc was made in this tree, so ".." has to cancel the name before it without that
    // directory being looked up.
    EXPECT_EQ(paths.resolve("C:\\norvu\\etc\\..\\var\\logs\\access.log"), log);
    EXPECT_EQ(paths.resolve("\\norvu\\var\\logs\\access.log"), log);
    EXPECT_EQ(paths.resolve("norvu\\sbin\\norvu.exe"), join(work, "norvu/sbin/norvu.exe"));
    // The same tail exists on C:, so this shows that another drive letter is refused and not
    // ignored.
    EXPECT_EQ(paths.resolve("D:\\norvu\\var\\logs\\access.log"), std::nullopt);
    EXPECT_EQ(paths.resolve("\\\\server\\share\\norvu"), std::nullopt);
    EXPECT_EQ(paths.resolve(""), std::nullopt);
    // The length of 10 keeps the NUL and what follows it. Cut at the NUL, the name would be
    // "norvu", which exists in the working directory and would resolve.
    EXPECT_EQ(paths.resolve(std::string_view("norvu\0sbin", 10)), std::nullopt);
}

TEST(WinePaths, FallsBackToAnotherCasePerComponent) {
    TempDir dir;
    // Three components differ in case from the name asked for and "logs" matches exactly, so each
    // has to be matched by itself.
    ASSERT_TRUE(makeFile(join(dir.path(), "Norvu/VAR/logs/Norvu.PID"), "1"));
    const WinePaths paths(dir.path(), dir.path());
    EXPECT_EQ(paths.resolve("C:\\norvu\\var\\logs\\norvu.pid"),
              join(dir.path(), "Norvu/VAR/logs/Norvu.PID"));
    EXPECT_TRUE(LinuxFileProbe(paths).plainTest("C:\\NORVU\\Var\\LOGS\\norvu.pid"));
}

TEST(WinePaths, ExactCaseWinsThenTheFirstInByteOrder) {
    TempDir dir;
    // These three siblings differ in case alone, so the test needs a case-sensitive file system.
    ASSERT_TRUE(makeDirectory(join(dir.path(), "norvu/etc")));
    ASSERT_TRUE(makeFile(join(dir.path(), "norvu/Etc"), "x"));
    ASSERT_TRUE(makeFile(join(dir.path(), "norvu/eTc"), "x"));
    const WinePaths paths(dir.path(), dir.path());
    EXPECT_EQ(paths.resolve("C:\\norvu\\etc"), join(dir.path(), "norvu/etc"));
    EXPECT_EQ(paths.resolve("C:\\norvu\\Etc"), join(dir.path(), "norvu/Etc"));
    // No entry is spelled ETC, so byte order decides: 'E' (0x45) sorts before 'e' (0x65), which
    // puts "Etc" ahead of "eTc" and "etc".
    EXPECT_EQ(paths.resolve("C:\\norvu\\ETC"), join(dir.path(), "norvu/Etc"));
    const LinuxFileProbe probe(paths);
    EXPECT_FALSE(probe.plainTest("C:\\norvu\\etc"));
    EXPECT_TRUE(probe.plainTest("C:\\norvu\\ETC"));
}

TEST(WinePaths, FoldsOnlyAsciiLetters) {
    TempDir dir;
    ASSERT_TRUE(makeFile(join(dir.path(), "\xC3\xA4rger.txt"), "x"));  // "ärger.txt"
    const WinePaths paths(dir.path(), dir.path());
    // RGER.TXT is folded, while the two bytes of the first letter are compared as they are.
    EXPECT_EQ(paths.resolve("\xC3\xA4RGER.TXT"), join(dir.path(), "\xC3\xA4rger.txt"));
    EXPECT_EQ(paths.resolve("\xC3\x84rger.txt"), std::nullopt);  // "Ärger.txt"
}

TEST(WinePaths, ResolveForCreateKeepsAMissingLastComponent) {
    TempDir dir;
    ASSERT_TRUE(makeFile(join(dir.path(), "NORVU.BAT"), "x"));
    ASSERT_TRUE(makeDirectory(join(dir.path(), "Sub")));
    const WinePaths paths(dir.path(), dir.path());
    // An existing entry in another case is returned under its own spelling, so that a write does
    // not leave a second file beside it.
    EXPECT_EQ(paths.resolveForCreate("norvu.bat"), join(dir.path(), "NORVU.BAT"));
    // The parent must exist and takes its spelling from the disk; the missing last component keeps
    // the one given.
    EXPECT_EQ(paths.resolveForCreate("sub\\new.bat"), join(dir.path(), "Sub/new.bat"));
    EXPECT_EQ(paths.resolveForCreate("missing\\new.bat"), std::nullopt);
    EXPECT_EQ(paths.resolve("sub\\new.bat"), std::nullopt);
}

TEST(WinePaths, ParentWithoutSearchPermissionFindsNothing) {
    TempDir dir;
    ASSERT_TRUE(makeFile(join(dir.path(), "open/norvu/etc"), "x"));
    ASSERT_TRUE(makeFile(join(dir.path(), "closed/norvu/etc"), "x"));
    ASSERT_EQ(chmod(join(dir.path(), "open").c_str(), 0755), 0);
    ASSERT_EQ(chmod(join(dir.path(), "open/norvu").c_str(), 0755), 0);
    // Closed last, because the files below had to be made first.
    ASSERT_EQ(chmod(join(dir.path(), "closed").c_str(), 0), 0);
    const std::string& root = dir.path();
    // The superuser is not stopped by permission bits, so the probes run in a child as another
    // user. The child reports through its result, since a failed expectation there would not reach
    // this process.
    const ChildResult result = inChild(
        [&] {
            const LinuxFileProbe open(WinePaths(join(root, "open"), root));
            const LinuxFileProbe closed(WinePaths(join(root, "closed"), root));
            // Seen through the open tree, so the closed one is closed for permissions alone.
            const bool ok =
                open.plainTest("C:\\norvu\\etc") && !closed.plainTest("C:\\norvu\\etc") &&
                !closed.directoryTest("C:\\NORVU\\ETC") && !closed.fileExists("C:\\norvu\\etc");
            return ok ? ChildResult::Passed : ChildResult::Failed;
        },
        true);
    // Where the user cannot be changed the test counts as skipped, not as passed.
    if (result == ChildResult::Unsupported) {
        GTEST_SKIP() << "cannot run as another user here";
    }
    EXPECT_EQ(result, ChildResult::Passed);
}

}  // namespace
}  // namespace norvu::testing
