// The link walk over real trees: what it reports and that it never goes through a link. On Win32
// under Wine the links are Unix symbolic links on a Wine drive, which Wine shows as reparse points.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "tests/platform/platform_under_test.h"
#include "tests/support/native_files.h"

namespace norvu::testing {
namespace {

// One row of the table: `plant` alters the tree the test has built, `found` is the Windows path
// firstLink must return, or std::nullopt for no link, and `link` is what the system must manage
// for the row to run at all.
struct LinkCase {
    const char* name;
    std::function<void(const std::string& driveC, const std::string& outside)> plant;
    std::optional<std::string> found;
    // Made is the default even for rows that plant nothing, since the test itself puts the link
    // named elsewhere on the drive before it calls `plant`.
    LinkNeed link = LinkNeed::Made;
};

// Must stay in the namespace of LinkCase, where GoogleTest looks it up by argument type to print a
// row's name in place of its bytes.
void PrintTo(const LinkCase& row, std::ostream* out) {
    *out << row.name;
}

class LinkWalk : public ::testing::TestWithParam<LinkCase> {};

TEST_P(LinkWalk, FindsTheFirstLinkWithoutFollowingIt) {
    // whyNoLink gives a reason when the need cannot be met and nothing otherwise. GTEST_SKIP
    // returns from the test body, so this stands before the temporary tree is made.
    if (const std::optional<std::string> why = whyNoLink(GetParam().link)) {
        GTEST_SKIP() << *why;
    }
    TempDir dir;
    const std::string driveC = join(dir.path(), "c");
    const std::string outside = join(dir.path(), "outside");
    ASSERT_TRUE(makeFile(join(outside, "a.log"), "keep"));
    ASSERT_TRUE(makeFile(join(outside, "deep/link-inside"), "x"));
    ASSERT_TRUE(makeDirectory(join(driveC, "norvu/etc")));
    ASSERT_TRUE(makeFile(join(driveC, "norvu/var/logs/access.log"), "ran"));
    ASSERT_TRUE(makeFile(join(driveC, "norvu/sbin/norvu.exe"), "MZ"));
    // A link outside the installation is not the installation's business.
    ASSERT_TRUE(makeSymlink(outside, join(driveC, "elsewhere")));
    // The row's change needs the directories above to exist. A failed EXPECT_TRUE inside `plant`
    // marks the test as failed but does not stop it, so the comparison below still runs.
    GetParam().plant(driveC, outside);

    // The finder is a temporary that lives until the comparison is done, and it is made after
    // `plant`, so it meets the finished tree.
    EXPECT_EQ(makeLinkFinder(driveC, join(dir.path(), "work"))->firstLink("C:\\norvu"),
              GetParam().found);
}

INSTANTIATE_TEST_SUITE_P(
    Trees, LinkWalk,
    ::testing::Values(
        LinkCase{"NoLink", [](const std::string&, const std::string&) {}, std::nullopt},
        LinkCase{"DirectoryLinkUnderTheLogs",
                 [](const std::string& c, const std::string& outside) {
                     EXPECT_TRUE(makeSymlink(outside, join(c, "norvu/var/logs/linkdir")));
                 },
                 "C:\\norvu\\var\\logs\\linkdir"},
        LinkCase{"LinkUnderEtc",
                 [](const std::string& c, const std::string& outside) {
                     EXPECT_TRUE(makeSymlink(outside, join(c, "norvu/etc/conf")));
                 },
                 "C:\\norvu\\etc\\conf"},
        LinkCase{"FileLinkNamedLikeALog",
                 [](const std::string& c, const std::string& outside) {
                     // Leads to a file, not a directory, hence the stronger need Shown: the system
                     // must also present such a link as a link, or the row is skipped.
                     EXPECT_TRUE(
                         makeSymlink(join(outside, "a.log"), join(c, "norvu/var/logs/old.log")));
                 },
                 "C:\\norvu\\var\\logs\\old.log", LinkNeed::Shown},
        LinkCase{"DanglingLink",
                 [](const std::string& c, const std::string& outside) {
                     // The target outside/gone is never created, so following the link leads
                     // nowhere; this row too needs Shown.
                     EXPECT_TRUE(makeSymlink(join(outside, "gone"), join(c, "norvu/sbin/x")));
                 },
                 "C:\\norvu\\sbin\\x", LinkNeed::Shown},
        LinkCase{"FirstInNameOrder",
                 [](const std::string& c, const std::string& outside) {
                     // The links are made last name first. The expected etc\a wins because etc
                     // comes before var and a before b, whatever the order of creation.
                     EXPECT_TRUE(makeSymlink(outside, join(c, "norvu/var/logs/zz")));
                     EXPECT_TRUE(makeSymlink(outside, join(c, "norvu/etc/b")));
                     EXPECT_TRUE(makeSymlink(outside, join(c, "norvu/etc/a")));
                 },
                 "C:\\norvu\\etc\\a"},
        LinkCase{"TheInstallationItself",
                 [](const std::string& c, const std::string& outside) {
                     // Moves the whole tree aside and puts a link in its place, so the walk must
                     // test its starting directory before looking inside. The rename throws if it
                     // fails.
                     const std::string real = join(c, "norvu-real");
                     std::filesystem::rename(join(c, "norvu"), real);
                     EXPECT_TRUE(makeSymlink(real, join(c, "norvu")));
                     static_cast<void>(outside);
                 },
                 "C:\\norvu"},
        LinkCase{"NoInstallation",
                 [](const std::string& c, const std::string&) {
                     // Asking about a directory that does not exist must give std::nullopt, not an
                     // error.
                     std::filesystem::remove_all(join(c, "norvu"));
                 },
                 std::nullopt}),
    [](const ::testing::TestParamInfo<LinkCase>& row) { return std::string(row.param.name); });

TEST(LinkWalk, DoesNotEnterALinkedDirectory) {
    // The links in this test lead to directories, so Made is enough.
    if (const std::optional<std::string> why = whyNoLink(LinkNeed::Made)) {
        GTEST_SKIP() << *why;
    }
    TempDir dir;
    const std::string driveC = join(dir.path(), "c");
    // Inside the target there is a link, further down than the link to it: the walk must report
    // the link it met, not anything seen through it.
    ASSERT_TRUE(makeDirectory(join(dir.path(), "outside")));
    // A real directory for the inner link to lead to. A walk that entered b\target would meet
    // a-inner there, while the right answer stops at b\target.
    ASSERT_TRUE(makeDirectory(join(dir.path(), "further")));
    ASSERT_TRUE(makeSymlink(join(dir.path(), "further"), join(dir.path(), "outside/a-inner")));
    ASSERT_TRUE(makeDirectory(join(driveC, "norvu/b")));
    ASSERT_TRUE(makeSymlink(join(dir.path(), "outside"), join(driveC, "norvu/b/target")));
    EXPECT_EQ(makeLinkFinder(driveC, dir.path())->firstLink("C:\\norvu"), "C:\\norvu\\b\\target");
}

}  // namespace
}  // namespace norvu::testing
