// FileProbe as the controller relies on it, over real files: one temporary directory stands for
// both drive C: and the working directory.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/platform/platform_under_test.h"
#include "tests/support/native_files.h"

namespace norvu::testing {
namespace {

// Builds real files, directories and links below a fresh temporary directory and checks what a
// probe from makeProbe answers about them by their Windows names. Most tests are tables: a row
// carries a function that makes its situation and the answers expected, and one body runs it. The
// situation is made and checked through native paths and raw attributes, so the probe's answers
// are compared with the disk and not with themselves. Rows that need a symbolic link ask whyNoLink
// first and are skipped where it gives a reason.
struct ProbeCase {
    // Becomes the last part of the test's name, so it must be unique in its table and hold just
    // letters, digits and underscores, as GoogleTest demands.
    const char* name;
    // Makes the situation below the temporary directory; false when it cannot be made here.
    std::function<bool(const std::string& root)> make;
    // A name as the controller would write it, with backslashes: from the drive or relative to the
    // working directory. The view is kept, not the text, so it must refer to a string literal or
    // something else that outlives the table.
    std::string_view path;
    // What plainTest must say: a hidden or system file is not plain, a read-only one still is.
    bool plain;
    // What directoryTest must say; hidden and system make a directory invisible to it just as they
    // do a file to plainTest.
    bool directory;
    // What fileExists must say. Attributes do not matter to it and a directory is no file, but a
    // link counts as one even when it leads to a directory or to nothing.
    bool exists;
    LinkNeed link = LinkNeed::None;
};

// GoogleTest finds this by the type of its argument, so it must stay in the namespace of
// ProbeCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const ProbeCase& row, std::ostream* out) {
    *out << row.name;
}

// The bytes are written before the attributes are set, since a file already read-only would refuse
// them. When the file cannot be made, no attributes are tried and the result is false.
bool fileWith(const std::string& path, Attributes attributes) {
    return makeFile(path, "x") && setRawAttributes(path, attributes);
}

// The attributes go on the last directory of the path, so in "norvu/etc" it is etc that is hidden
// and norvu stays as it was made.
bool directoryWith(const std::string& path, Attributes attributes) {
    return makeDirectory(path) && setRawAttributes(path, attributes);
}

// The three booleans of a row are the answers of plainTest, directoryTest and fileExists, in that
// order: HiddenFile's false, false, true means that it is neither plain nor a directory, yet
// exists.
const std::vector<ProbeCase> probeCases = {
    {"RegularFile", [](const std::string& r) { return makeFile(join(r, "norvu/etc"), "x"); },
     "C:\\norvu\\etc", true, true, true},
    {"LowerCaseDrive", [](const std::string& r) { return makeFile(join(r, "norvu/etc"), "x"); },
     "c:\\norvu\\etc", true, true, true},
    {"EmptyFile", [](const std::string& r) { return makeFile(join(r, "norvu/etc")); },
     "C:\\norvu\\etc", true, true, true},
    {"ReadOnlyFile",
     [](const std::string& r) { return fileWith(join(r, "norvu/etc"), {.readOnly = true}); },
     "C:\\norvu\\etc", true, true, true},
    {"HiddenFile",
     [](const std::string& r) { return fileWith(join(r, "norvu/etc"), {.hidden = true}); },
     "C:\\norvu\\etc", false, false, true},
    {"SystemFile",
     [](const std::string& r) { return fileWith(join(r, "norvu/etc"), {.system = true}); },
     "C:\\norvu\\etc", false, false, true},
    {"HiddenSystemReadOnlyFile",
     [](const std::string& r) {
         // Designated initializers must follow the order in which Attributes declares its members:
         // hidden, system, readOnly.
         return fileWith(join(r, "norvu.bat"), {.hidden = true, .system = true, .readOnly = true});
     },
     "norvu.bat", false, false, true},
    {"Directory", [](const std::string& r) { return makeDirectory(join(r, "norvu/etc")); },
     "C:\\norvu\\etc", false, true, false},
    {"HiddenDirectory",
     [](const std::string& r) { return directoryWith(join(r, "norvu/etc"), {.hidden = true}); },
     "C:\\norvu\\etc", false, false, false},
    {"SystemDirectory",
     [](const std::string& r) { return directoryWith(join(r, "norvu/etc"), {.system = true}); },
     "C:\\norvu\\etc", false, false, false},
    {"ReadOnlyDirectory",
     [](const std::string& r) { return directoryWith(join(r, "norvu/sbin"), {.readOnly = true}); },
     "norvu\\sbin", false, true, false},
    {"Missing", [](const std::string&) { return true; }, "C:\\norvu\\var\\logs\\norvu.pid", false,
     false, false},
    {"MissingParent", [](const std::string& r) { return makeDirectory(join(r, "norvu")); },
     "C:\\norvu\\var\\logs\\access.log", false, false, false},
    {"FileAsParent", [](const std::string& r) { return makeFile(join(r, "norvu/var"), "x"); },
     "C:\\norvu\\var\\logs\\access.log", false, false, false},
    {"RelativeFile",
     [](const std::string& r) { return makeFile(join(r, "norvu/system32/norvu.dll"), "x"); },
     "norvu\\system32\\norvu.dll", true, true, true},
    {"OtherCase", [](const std::string& r) { return makeDirectory(join(r, "norvu/etc")); },
     "C:\\NORVU\\Etc", false, true, false},
    {"LinkToFile",
     [](const std::string& r) {
         // makeSymlink takes what the link leads to first and the link's own name second. The
         // target is made before it, so this link is not a dangling one.
         return makeFile(join(r, "target.txt"), "x") &&
                makeSymlink(join(r, "target.txt"), join(r, "norvu.bat"));
     },
     "norvu.bat", true, true, true, LinkNeed::Made},
    {"LinkToDirectory",
     [](const std::string& r) {
         // The real directory stands outside norvu and is reached through the link alone.
         // fileExists is true here but false in the row Directory, where etc is a directory
         // itself.
         return makeDirectory(join(r, "elsewhere")) && makeDirectory(join(r, "norvu")) &&
                makeSymlink(join(r, "elsewhere"), join(r, "norvu/etc"));
     },
     "C:\\norvu\\etc", false, true, true, LinkNeed::Made},
    // What the link leads to decides, not the link itself.
    {"LinkToHiddenDirectory",
     [](const std::string& r) {
         // Differs from LinkToDirectory in the target's hidden attribute alone, and so in one
         // answer: directoryTest turns from true to false, while fileExists stays true.
         return directoryWith(join(r, "elsewhere"), {.hidden = true}) &&
                makeDirectory(join(r, "norvu")) &&
                makeSymlink(join(r, "elsewhere"), join(r, "norvu/etc"));
     },
     "C:\\norvu\\etc", false, false, true, LinkNeed::Made},
    {"DanglingLink",
     [](const std::string& r) { return makeSymlink(join(r, "nothing"), join(r, "norvu.bat")); },
     "norvu.bat", false, false, true, LinkNeed::Shown},
};

class ProbeTable : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(ProbeTable, FindsWhatWindowsWould) {
    const ProbeCase& c = GetParam();
    // A value here is the reason why the link cannot be had, and so a skip; an empty optional lets
    // the row run.
    if (const std::optional<std::string> why = whyNoLink(c.link)) {
        GTEST_SKIP() << *why;
    }
    TempDir dir;
    if (!c.make(dir.path())) {
        // A row with a link got past whyNoLink, so failing to make it is a real failure. The
        // assertion leaves the test at once; the skip below is reached just by rows without a
        // link.
        ASSERT_EQ(c.link, LinkNeed::None) << "the link could not be made";
        GTEST_SKIP() << "this situation cannot be made here";
    }
    // The first directory is drive C:, the second the working directory. With both the same,
    // "C:\norvu\etc" and "norvu\etc" would name one file.
    const auto probe = makeProbe(dir.path(), dir.path());
    EXPECT_EQ(probe->plainTest(c.path), c.plain);
    EXPECT_EQ(probe->directoryTest(c.path), c.directory);
    EXPECT_EQ(probe->fileExists(c.path), c.exists);
}

// The row's name replaces the index GoogleTest would use, giving for example
// Cases/ProbeTable.FindsWhatWindowsWould/HiddenFile, which can be used as a filter.
INSTANTIATE_TEST_SUITE_P(Cases, ProbeTable, ::testing::ValuesIn(probeCases),
                         [](const auto& row) { return std::string(row.param.name); });

// Whatever stands at a name, whatever its attributes, is there for anythingAt: what an uninstall
// left behind is seen even hidden or system.
struct PresenceCase {
    const char* name;
    std::function<bool(const std::string& root)> make;
    // What anythingAt must say of "C:\norvu", the one name the test asks about, so a row's make
    // has to put its subject at norvu or below it.
    bool present;
    LinkNeed link = LinkNeed::None;
};

void PrintTo(const PresenceCase& row, std::ostream* out) {
    *out << row.name;
}

const std::vector<PresenceCase> presenceCases = {
    {"Directory", [](const std::string& r) { return makeDirectory(join(r, "norvu/etc")); }, true},
    {"HiddenDirectory",
     [](const std::string& r) { return directoryWith(join(r, "norvu"), {.hidden = true}); }, true},
    {"SystemDirectory",
     [](const std::string& r) { return directoryWith(join(r, "norvu"), {.system = true}); }, true},
    {"HiddenSystemReadOnlyDirectory",
     [](const std::string& r) {
         return directoryWith(join(r, "norvu"), {.hidden = true, .system = true, .readOnly = true});
     },
     true},
    {"HiddenSystemFile",
     [](const std::string& r) {
         // A file standing where the installation's directory would be counts as present too:
         // anythingAt does not ask what kind of thing it found.
         return fileWith(join(r, "norvu"), {.hidden = true, .system = true});
     },
     true},
    {"DanglingLink",
     [](const std::string& r) { return makeSymlink(join(r, "nothing"), join(r, "norvu")); }, true,
     LinkNeed::Shown},
    {"Missing", [](const std::string&) { return true; }, false},
};

class PresenceTable : public ::testing::TestWithParam<PresenceCase> {};

TEST_P(PresenceTable, AnythingAtTheNameWhateverItsAttributes) {
    const PresenceCase& c = GetParam();
    if (const std::optional<std::string> why = whyNoLink(c.link)) {
        GTEST_SKIP() << *why;
    }
    TempDir dir;
    // Unlike in ProbeTable, a situation that cannot be made is a failure here, not a skip.
    ASSERT_TRUE(c.make(dir.path()));
    const auto probe = makeProbe(dir.path(), dir.path());
    // For DanglingLink this must be true although the target is missing, so the name itself has to
    // be looked at, not what it leads to.
    EXPECT_EQ(probe->anythingAt("C:\\norvu"), c.present);
}

INSTANTIATE_TEST_SUITE_P(Cases, PresenceTable, ::testing::ValuesIn(presenceCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(FileProbe, WorkingDirectoryWithNonAsciiName) {
    TempDir dir;
    // The name ends in a two-byte and a three-byte UTF-8 sequence, so taking each byte for a
    // character would lead to another directory. A digit or a letter from a to f put right after
    // the last escape would be read as part of it.
    const std::string work = join(dir.path(), "Arbeitsverzeichnis \xC3\xBC\xE2\x82\xAC");
    ASSERT_TRUE(makeFile(join(work, "norvu/system32/norvu.dll"), "x"));
    ASSERT_TRUE(makeDirectory(join(work, "norvu/sbin")));
    ASSERT_TRUE(fileWith(join(work, "norvu.bat"), {.hidden = true}));
    // Drive C: is the parent here and holds no norvu, so the relative names below are found just
    // when they are looked up in the working directory.
    const auto probe = makeProbe(dir.path(), work);
    EXPECT_TRUE(probe->plainTest("norvu\\system32\\norvu.dll"));
    EXPECT_TRUE(probe->directoryTest("norvu\\sbin"));
    // The next steps build on each other: hidden, the file is not plain; with its attributes set
    // to Normal it is; then it is removed.
    EXPECT_FALSE(probe->plainTest("norvu.bat"));
    EXPECT_TRUE(probe->setAttributes("norvu.bat", FileAttributes::Normal));
    EXPECT_TRUE(probe->plainTest("norvu.bat"));
    EXPECT_TRUE(probe->remove("norvu.bat"));
    // Asks the disk by the native path, so a probe that merely lost sight of the file would not
    // pass.
    EXPECT_EQ(kind(join(work, "norvu.bat")), Kind::Missing);
}

struct AttributeCase {
    const char* name;
    // Chooses both what is made at the name and which question is asked afterwards, directoryTest
    // or plainTest.
    bool directory;
    Attributes before;
    FileAttributes set;
    // The complete set expected, not just what was added: an attribute left over from `before`
    // fails the row.
    Attributes after;
};

void PrintTo(const AttributeCase& row, std::ostream* out) {
    *out << row.name;
}

// Setting attributes replaces the whole set. In HiddenReplacesSystem a file with system alone ends
// with hidden alone, not with both.
const std::vector<AttributeCase> attributeCases = {
    {"NormalClearsAll",
     false,
     {.hidden = true, .system = true, .readOnly = true},
     FileAttributes::Normal,
     {}},
    {"NormalOnPlainFile", false, {}, FileAttributes::Normal, {}},
    {"HiddenOnPlainFile", false, {}, FileAttributes::Hidden, {.hidden = true}},
    {"HiddenIsTheOnlyOne",
     false,
     {.hidden = true, .system = true, .readOnly = true},
     FileAttributes::Hidden,
     {.hidden = true}},
    {"HiddenReplacesSystem", false, {.system = true}, FileAttributes::Hidden, {.hidden = true}},
    {"NormalOnHiddenDirectory", true, {.hidden = true}, FileAttributes::Normal, {}},
    {"HiddenOnDirectory", true, {}, FileAttributes::Hidden, {.hidden = true}},
};

class AttributeTable : public ::testing::TestWithParam<AttributeCase> {};

TEST_P(AttributeTable, LeavesExactlyTheseAttributes) {
    const AttributeCase& c = GetParam();
    TempDir dir;
    const std::string path = join(dir.path(), "norvu.bat");
    ASSERT_TRUE(c.directory ? makeDirectory(path) : makeFile(path, "@echo off\r\n"));
    ASSERT_TRUE(setRawAttributes(path, c.before));
    const auto probe = makeProbe(dir.path(), dir.path());

    EXPECT_TRUE(probe->setAttributes("norvu.bat", c.set));
    // rawAttributes gives an optional, and an empty one equals no set of attributes, so a path
    // that has vanished fails here even where `after` is empty.
    EXPECT_EQ(rawAttributes(path), c.after);
    // Hidden alone decides because no row leaves system set. A row that did would have to be
    // counted as not visible here too.
    const bool visible = !c.after.hidden;
    EXPECT_EQ(c.directory ? probe->directoryTest("norvu.bat") : probe->plainTest("norvu.bat"),
              visible);
    // Changing the attributes must leave the file's bytes as they were; a directory has none to
    // compare.
    if (!c.directory) {
        EXPECT_EQ(readFile(path), "@echo off\r\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, AttributeTable, ::testing::ValuesIn(attributeCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(FileProbe, SetAttributesOnMissingNameFails) {
    TempDir dir;
    const auto probe = makeProbe(dir.path(), dir.path());
    EXPECT_FALSE(probe->setAttributes("norvu.bat", FileAttributes::Normal));
    EXPECT_FALSE(probe->setAttributes("C:\\norvu\\etc", FileAttributes::Hidden));
    // A refused call must not create the name it was given, nor the directories above it.
    EXPECT_EQ(list(dir.path()), std::vector<std::string>{});
}

// A link at the script's name, to `outside` (a file or a directory with system and read-only
// set): setting the name's attributes is refused, and the target keeps its own.
void setAttributesStopsAtALinkTo(bool directory) {
    // The ASSERT macros return from this function alone, which is why it returns void and why the
    // tests call it as their last step.
    TempDir dir;
    const std::string outside = join(dir.path(), "outside/important");
    // Both values tried below would show on these: Normal would clear them, Hidden would replace
    // them.
    const Attributes outsideAttributes{.system = true, .readOnly = true};
    ASSERT_TRUE(directory ? makeDirectory(outside) : makeFile(outside, "keep"));
    ASSERT_TRUE(setRawAttributes(outside, outsideAttributes));
    // As the system keeps them: Wine keeps no read-only mark on a directory.
    const std::optional<Attributes> kept = rawAttributes(outside);
    // Without a system mark that really was kept, the comparison at the end could not tell a
    // target left alone from one whose attributes were cleared.
    ASSERT_TRUE(kept && kept->system);
    const std::string work = join(dir.path(), "work");
    ASSERT_TRUE(makeDirectory(work));
    ASSERT_TRUE(makeSymlink(outside, join(work, "norvu.bat")));
    const auto probe = makeProbe(dir.path(), work);

    EXPECT_FALSE(probe->setAttributes("norvu.bat", FileAttributes::Normal));
    EXPECT_FALSE(probe->setAttributes("norvu.bat", FileAttributes::Hidden));
    EXPECT_EQ(rawAttributes(outside), kept);
    if (!directory) {
        EXPECT_EQ(readFile(outside), "keep");
    }
    // The link must still be a link: a refusal that left a new file in its place would not do.
    EXPECT_EQ(kind(join(work, "norvu.bat")), Kind::Link);
}

TEST(FileProbe, SetAttributesNeverReachesThroughALink) {
    if (const std::optional<std::string> why = whyNoLink(LinkNeed::Shown)) {
        GTEST_SKIP() << *why;
    }
    setAttributesStopsAtALinkTo(false);
}

// Under Wine too, where a handle opened on the link without following it is its target's: the
// link shows by its name.
TEST(FileProbe, SetAttributesNeverReachesThroughALinkToADirectory) {
    if (const std::optional<std::string> why = whyNoLink(LinkNeed::Made)) {
        GTEST_SKIP() << *why;
    }
    setAttributesStopsAtALinkTo(true);
}

// What stands at "norvu.bat", and whether remove() takes it: a file whatever its attributes, with
// no need to clear them first, a link itself but never its target, never a directory.
struct RemoveCase {
    const char* name;
    // Makes it at `at`; `target` is a file outside that must keep its bytes.
    std::function<bool(const std::string& at, const std::string& target)> make;
    // The answer of the first remove(). The second must be false in each row, as the name is then
    // empty or still a directory.
    bool removed;
    Kind left;  // what stands at the name afterwards
    LinkNeed link = LinkNeed::None;
};

void PrintTo(const RemoveCase& row, std::ostream* out) {
    *out << row.name;
}

const std::vector<RemoveCase> removeCases = {
    {"PlainFile", [](const std::string& at, const std::string&) { return makeFile(at, "x"); }, true,
     Kind::Missing},
    {"HiddenSystemReadOnlyFile",
     [](const std::string& at, const std::string&) {
         return fileWith(at, {.hidden = true, .system = true, .readOnly = true});
     },
     true, Kind::Missing},
    {"DirectoryWithAFile",
     [](const std::string& at, const std::string&) {
         // Making the file makes the directory at `at` around it. It is not empty, and the file's
         // bytes show later that nothing inside was touched.
         return makeFile(join(at, "inside.txt"), "keep");
     },
     false, Kind::Directory},
    {"LinkToAFile",
     [](const std::string& at, const std::string& target) { return makeSymlink(target, at); }, true,
     Kind::Missing, LinkNeed::Shown},
    {"LinkToADirectory",
     [](const std::string& at, const std::string& target) {
         // The directory stands beside the target as "target.txt.d". The test body builds the same
         // name to read inside.txt back, so both must keep the suffix.
         return makeFile(join(target + ".d", "inside.txt"), "keep") &&
                makeSymlink(target + ".d", at);
     },
     true, Kind::Missing, LinkNeed::Shown},
    {"DanglingLink",
     [](const std::string& at, const std::string& target) {
         // Nothing is made at "target.txt.gone", so remove() has to take the link without needing
         // its target.
         return makeSymlink(target + ".gone", at);
     },
     true, Kind::Missing, LinkNeed::Shown},
    {"Nothing", [](const std::string&, const std::string&) { return true; }, false, Kind::Missing},
};

class RemoveTable : public ::testing::TestWithParam<RemoveCase> {};

TEST_P(RemoveTable, RemovesOnlyAFileOrALinkItself) {
    const RemoveCase& c = GetParam();
    TempDir dir;
    const std::string at = join(dir.path(), "norvu.bat");
    const std::string target = join(dir.path(), "target.txt");
    // Made for each row, also for those without a link, because the body reads it back at the end
    // in all of them.
    ASSERT_TRUE(makeFile(target, "keep"));
    if (const std::optional<std::string> why = whyNoLink(c.link)) {
        GTEST_SKIP() << *why;
    }
    if (!c.make(at, target)) {
        ASSERT_EQ(c.link, LinkNeed::None) << "the link could not be made";
        GTEST_SKIP() << "this situation cannot be made here";
    }
    const auto probe = makeProbe(dir.path(), dir.path());

    EXPECT_EQ(probe->remove("norvu.bat"), c.removed);
    EXPECT_EQ(kind(at), c.left);
    // Holds for both outcomes: either nothing is left at the name, or a directory is, which
    // fileExists does not count.
    EXPECT_FALSE(probe->fileExists("norvu.bat"));
    EXPECT_FALSE(probe->remove("norvu.bat")) << "nothing is left to remove";
    EXPECT_EQ(readFile(target), "keep");
    if (c.left == Kind::Directory) {
        EXPECT_EQ(readFile(join(at, "inside.txt")), "keep");
    }
    if (kind(target + ".d") == Kind::Directory) {
        EXPECT_EQ(readFile(join(target + ".d", "inside.txt")), "keep");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RemoveTable, ::testing::ValuesIn(removeCases),
                         [](const auto& row) { return std::string(row.param.name); });

// Whether the bundle "norvu" in the working directory is the installation "C:\norvu" itself.
struct SameFileCase {
    const char* name;
    // Makes the situation; the working directory is `work`, drive C: is `root`.
    std::function<bool(const std::string& root, const std::string& work)> make;
    // When true, the relative "norvu" and "C:\norvu" are one directory without any link.
    bool workInRoot;  // the working directory is drive C:'s root itself
    std::string_view installation;
    // Also false when one of the two is missing: there is then nothing for the other to be the
    // same as.
    bool same;
    LinkNeed link = LinkNeed::None;
};

void PrintTo(const SameFileCase& row, std::ostream* out) {
    *out << row.name;
}

const std::vector<SameFileCase> sameFileCases = {
    {"StartedFromTheDriveRoot",
     [](const std::string& root, const std::string&) {
         return makeFile(join(root, "norvu/sbin/norvu.exe"), "x");
     },
     true, "C:\\norvu", true},
    {"OtherCase",
     [](const std::string& root, const std::string&) {
         // Made as "norvu" and asked for as "c:\NORVU": neither the drive's case nor the name's
         // may make one directory look like two.
         return makeDirectory(join(root, "norvu/sbin"));
     },
     true, "c:\\NORVU", true},
    {"BundleBesideTheInstallation",
     [](const std::string& root, const std::string& work) {
         // Both directories have the same name and the same content, so neither of these may be
         // what sameFile compares.
         return makeDirectory(join(root, "norvu/sbin")) && makeDirectory(join(work, "norvu/sbin"));
     },
     false, "C:\\norvu", false},
    {"NotInstalled",
     [](const std::string&, const std::string& work) {
         // Making the bundle also makes the working directory above it, while drive C: has no
         // norvu.
         return makeDirectory(join(work, "norvu/sbin"));
     },
     false, "C:\\norvu", false},
    {"NoBundle",
     [](const std::string& root, const std::string& work) {
         // The working directory is made on its own here, so that the bundle is the one thing
         // missing.
         return makeDirectory(join(root, "norvu/sbin")) && makeDirectory(work);
     },
     false, "C:\\norvu", false},
    {"BundleLinkedToTheInstallation",
     [](const std::string& root, const std::string& work) {
         return makeDirectory(join(root, "norvu/sbin")) && makeDirectory(work) &&
                makeSymlink(join(root, "norvu"), join(work, "norvu"));
     },
     false, "C:\\norvu", true, LinkNeed::Made},
    {"InstallationLinkedToTheBundle",
     [](const std::string& root, const std::string& work) {
         // The link stands on the installation's side this time, so both names have to be followed
         // to what they lead to.
         return makeDirectory(join(work, "norvu/sbin")) &&
                makeSymlink(join(work, "norvu"), join(root, "norvu"));
     },
     false, "C:\\norvu", true, LinkNeed::Made},
};

class SameFileTable : public ::testing::TestWithParam<SameFileCase> {};

TEST_P(SameFileTable, TellsTheBundleFromTheInstallation) {
    const SameFileCase& c = GetParam();
    if (const std::optional<std::string> why = whyNoLink(c.link)) {
        GTEST_SKIP() << *why;
    }
    TempDir dir;
    // A separate working directory is named here but not made: each row with workInRoot false has
    // to make it, directly or as a parent.
    const std::string work = c.workInRoot ? dir.path() : join(dir.path(), "work");
    ASSERT_TRUE(c.make(dir.path(), work));
    const auto probe = makeProbe(dir.path(), work);
    EXPECT_EQ(probe->sameFile("norvu", c.installation), c.same);
    // Asked the other way round as well, since the answer must not depend on which name comes
    // first.
    EXPECT_EQ(probe->sameFile(c.installation, "norvu"), c.same);
    // A directory within the bundle is never the installation, not even where the bundle itself
    // is.
    EXPECT_FALSE(probe->sameFile("norvu\\sbin", c.installation));
}

INSTANTIATE_TEST_SUITE_P(Cases, SameFileTable, ::testing::ValuesIn(sameFileCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(FileProbe, SeesChangesOnDiskAtOnce) {
    TempDir dir;
    // Made while the directory is still empty and kept to the end, so an answer worked out here or
    // remembered from an earlier question would be wrong below.
    const auto probe = makeProbe(dir.path(), dir.path());
    const std::string pid = join(dir.path(), "norvu/var/logs/norvu.pid");
    EXPECT_FALSE(probe->plainTest("C:\\norvu\\var\\logs\\norvu.pid"));
    ASSERT_TRUE(makeFile(pid, "42"));
    EXPECT_TRUE(probe->plainTest("C:\\norvu\\var\\logs\\norvu.pid"));
    // The file stays and just its attributes change, so the probe has to read those afresh too,
    // not merely whether the name is there.
    ASSERT_TRUE(setRawAttributes(pid, {.hidden = true}));
    EXPECT_FALSE(probe->plainTest("C:\\norvu\\var\\logs\\norvu.pid"));
}

}  // namespace
}  // namespace norvu::testing
