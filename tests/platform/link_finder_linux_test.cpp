// The link walk over real trees: what it reports and that it never goes through a link.

#include "link_finder_linux.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "native_files.h"
#include "wine_paths_linux.h"

namespace norvu::testing {
namespace {

// One row of the table: `plant` changes the prepared tree, and `found` is what firstLink must then
// answer. `plant` works with native paths while `found` is spelled as a Windows path, so a link
// made at norvu/etc/conf below `driveC` is expected as C:\norvu\etc\conf.
struct LinkCase {
    const char* name;
    std::function<void(const std::string& driveC, const std::string& outside)> plant;
    // std::nullopt means the walk must report no link at all.
    std::optional<std::string> found;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LinkCase; without it a failing row is printed as raw bytes.
void PrintTo(const LinkCase& row, std::ostream* out) {
    *out << row.name;
}

class LinkWalk : public ::testing::TestWithParam<LinkCase> {};

// The common tree comes first because the rows put their links into its etc, var/logs and sbin
// directories, or move or remove norvu as a whole. The finder is made only after the row's change.
TEST_P(LinkWalk, FindsTheFirstLinkWithoutFollowingIt) {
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
    GetParam().plant(driveC, outside);

    // The path asked for is absolute, so the work directory is named here but not created.
    LinuxLinkFinder finder(WinePaths(driveC, join(dir.path(), "work")));
    EXPECT_EQ(finder.firstLink("C:\\norvu"), GetParam().found);
}

// The last argument turns each row's name into the test's suffix, so names must be unique and free
// of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Trees, LinkWalk,
    ::testing::Values(LinkCase{"NoLink", [](const std::string&, const std::string&) {},
                               std::nullopt},
                      LinkCase{"DirectoryLinkUnderTheLogs",
                               [](const std::string& c, const std::string& outside) {
                                   makeSymlink(outside, join(c, "norvu/var/logs/linkdir"));
                               },
                               "C:\\norvu\\var\\logs\\linkdir"},
                      LinkCase{"LinkUnderEtc",
                               [](const std::string& c, const std::string& outside) {
                                   makeSymlink(outside, join(c, "norvu/etc/conf"));
                               },
                               "C:\\norvu\\etc\\conf"},
                      LinkCase{"FileLinkNamedLikeALog",
                               [](const std::string& c, const std::string& outside) {
                                   // This link leads to a file, and it sits beside the real
                                   // access.log with the same extension; it counts as a link all
                                   // the same.
                                   makeSymlink(join(outside, "a.log"),
                                               join(c, "norvu/var/logs/old.log"));
                               },
                               "C:\\norvu\\var\\logs\\old.log"},
                      LinkCase{"DanglingLink",
                               [](const std::string& c, const std::string& outside) {
                                   // Nothing creates outside/gone, so a check that follows the
                                   // link finds no file there. The walk must look at the link
                                   // itself.
                                   makeSymlink(join(outside, "gone"), join(c, "norvu/sbin/x"));
                               },
                               "C:\\norvu\\sbin\\x"},
                      LinkCase{"FirstInNameOrder",
                               [](const std::string& c, const std::string& outside) {
                                   // Planted in the reverse of the expected order, so creation
                                   // order cannot give the right answer: etc sorts before var, and
                                   // a before b, which leaves etc\a.
                                   makeSymlink(outside, join(c, "norvu/var/logs/zz"));
                                   makeSymlink(outside, join(c, "norvu/etc/b"));
                                   makeSymlink(outside, join(c, "norvu/etc/a"));
                               },
                               "C:\\norvu\\etc\\a"},
                      LinkCase{"TheInstallationItself",
                               [](const std::string& c, const std::string& outside) {
                                   // Here the starting point is the link: the tree moves to
                                   // norvu-real and norvu leads to it. A walk that examined only
                                   // the entries below its start would report nothing.
                                   const std::string real = join(c, "norvu-real");
                                   std::rename(join(c, "norvu").c_str(), real.c_str());
                                   makeSymlink(real, join(c, "norvu"));
                                   static_cast<void>(outside);
                               },
                               "C:\\norvu"},
                      LinkCase{"NoInstallation",
                               [](const std::string& c, const std::string&) {
                                   // With norvu gone, a missing start has to give std::nullopt;
                                   // the link named elsewhere is still on the drive and must not
                                   // be reported.
                                   std::filesystem::remove_all(join(c, "norvu"));
                               },
                               std::nullopt}),
    [](const ::testing::TestParamInfo<LinkCase>& row) { return std::string(row.param.name); });

TEST(LinkWalk, DoesNotEnterALinkedDirectory) {
    TempDir dir;
    const std::string driveC = join(dir.path(), "c");
    // Inside the target there is a link, further down than the link to it: the walk must report
    // the link it met, not anything seen through it.
    ASSERT_TRUE(makeDirectory(join(dir.path(), "outside")));
    // The inner link makes entering the target visible: a walk that went through b/target would
    // come upon a-inner, which leads on to the root of the file system.
    ASSERT_TRUE(makeSymlink("/", join(dir.path(), "outside/a-inner")));
    ASSERT_TRUE(makeDirectory(join(driveC, "norvu/b")));
    ASSERT_TRUE(makeSymlink(join(dir.path(), "outside"), join(driveC, "norvu/b/target")));
    LinuxLinkFinder finder(WinePaths(driveC, dir.path()));
    EXPECT_EQ(finder.firstLink("C:\\norvu"), "C:\\norvu\\b\\target");
}

}  // namespace
}  // namespace norvu::testing
