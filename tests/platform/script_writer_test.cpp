// ScriptWriter over real files: the exact bytes, and the safe replacement of whatever stands at the
// script's name.

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/platform/platform_under_test.h"
#include "tests/support/native_files.h"

namespace norvu::testing {
namespace {

// Two of the lines end in a backslash, right before the line end the writer adds.
const std::vector<std::string> someLines = {"@echo off",
                                            "Title Norvu V 2.7 Proxy for Windows.......",
                                            "xcopy /Y /S /E norvu\\* c:\\norvu\\", "cd \\"};
// Must be kept in step with someLines. The last line gets its CR LF too, and in `\\\r\n` the first
// two characters are one backslash of the script.
const std::string someBytes =
    "@echo off\r\nTitle Norvu V 2.7 Proxy for Windows.......\r\n"
    "xcopy /Y /S /E norvu\\* c:\\norvu\\\r\ncd \\\r\n";

TEST(ScriptWriter, WritesEachLineWithCrLfAndNothingElse) {
    TempDir dir;
    EXPECT_TRUE(makeWriter(dir.path(), dir.path())->write("norvu.bat", someLines));
    EXPECT_EQ(readFile(join(dir.path(), "norvu.bat")), someBytes);
    // Nothing but the script is left in the directory.
    EXPECT_EQ(list(dir.path()), std::vector<std::string>{"norvu.bat"});
}

// An empty list is a success, not a failure: the check is only that the returned optional holds a
// value.
TEST(ScriptWriter, NoLinesGiveAnEmptyFile) {
    TempDir dir;
    EXPECT_TRUE(makeWriter(dir.path(), dir.path())->write("norvu.bat", {}));
    EXPECT_EQ(readFile(join(dir.path(), "norvu.bat")), "");
}

TEST(ScriptWriter, ReplacesAnExistingLongerFile) {
    TempDir dir;
    const std::string path = join(dir.path(), "norvu.bat");
    // Far longer than the new script, so writing over it without cutting it off would leave a tail
    // of x.
    ASSERT_TRUE(makeFile(path, std::string(10000, 'x')));
    EXPECT_TRUE(makeWriter(dir.path(), dir.path())->write("norvu.bat", someLines));
    EXPECT_EQ(readFile(path), someBytes);
    EXPECT_EQ(rawAttributes(path), Attributes{});
    EXPECT_EQ(list(dir.path()), std::vector<std::string>{"norvu.bat"});
}

// ASCII ends at 0x7F: a line with any byte from 0x80 on is refused, and nothing is written.
struct ByteCase {
    const char* name;
    std::string line;
    bool written;
};

void PrintTo(const ByteCase& row, std::ostream* out) {
    *out << row.name;
}

// The tested line comes second, after a good one, so a writer that stops at the first bad byte
// must still leave nothing of the line before it.
class ScriptBytes : public ::testing::TestWithParam<ByteCase> {};

TEST_P(ScriptBytes, OnlyAsciiLinesAreWritten) {
    const ByteCase& row = GetParam();
    TempDir dir;
    const bool written =
        makeWriter(dir.path(), dir.path())->write("norvu.bat", {"@echo off", row.line}).has_value();
    EXPECT_EQ(written, row.written);
    if (row.written) {
        EXPECT_EQ(readFile(join(dir.path(), "norvu.bat")), "@echo off\r\n" + row.line + "\r\n");
    } else {
        // The directory must be quite empty: neither a partial script nor a temporary file may
        // remain.
        EXPECT_EQ(list(dir.path()), std::vector<std::string>{});
    }
}

// Where char is signed, 0x80 and 0xFF are negative, so comparing a plain char with 0x7F would let
// them pass. The UTF-8 letter has two bytes, C3 and A9, both beyond ASCII.
INSTANTIATE_TEST_SUITE_P(Edges, ScriptBytes,
                         ::testing::Values(ByteCase{"LastAscii", "rem \x7F", true},
                                           ByteCase{"FirstBeyondAscii", "rem \x80", false},
                                           ByteCase{"LastByte", "rem \xFF", false},
                                           ByteCase{"Utf8Letter", "echo \xC3\xA9", false}),
                         [](const ::testing::TestParamInfo<ByteCase>& row) {
                             return std::string(row.param.name);
                         });

TEST(ScriptWriter, ReplacesALinkAndLeavesItsTargetAlone) {
    TempDir dir;
    const std::string outside = join(dir.path(), "outside/important.txt");
    ASSERT_TRUE(makeFile(outside, "keep"));
    const std::string work = join(dir.path(), "work");
    ASSERT_TRUE(makeDirectory(work));
    // Where this user or system cannot make links the test is skipped, not failed.
    if (const std::optional<std::string> why = whyNoLink(LinkNeed::Made)) {
        GTEST_SKIP() << *why;
    }
    ASSERT_TRUE(makeSymlink(outside, join(work, "norvu.bat")));
    EXPECT_TRUE(makeWriter(dir.path(), work)->write("norvu.bat", someLines));
    EXPECT_EQ(kind(join(work, "norvu.bat")), Kind::File);
    EXPECT_EQ(readFile(join(work, "norvu.bat")), someBytes);
    // Opening the name for writing would have followed the link and overwritten this file.
    EXPECT_EQ(readFile(outside), "keep");
}

// A plain create through a dangling link would make the missing target, so the target's absence is
// checked as well as the new script.
TEST(ScriptWriter, ReplacesADanglingLinkWithoutCreatingItsTarget) {
    TempDir dir;
    const std::string work = join(dir.path(), "work");
    ASSERT_TRUE(makeDirectory(work));
    const std::string target = join(dir.path(), "created-through-link.txt");
    if (const std::optional<std::string> why = whyNoLink(LinkNeed::Made)) {
        GTEST_SKIP() << *why;
    }
    ASSERT_TRUE(makeSymlink(target, join(work, "norvu.bat")));
    EXPECT_TRUE(makeWriter(dir.path(), work)->write("norvu.bat", someLines));
    EXPECT_EQ(kind(join(work, "norvu.bat")), Kind::File);
    EXPECT_EQ(kind(target), Kind::Missing);
}

TEST(ScriptWriter, LeavesADirectoryOfThatNameAndAllInIt) {
    TempDir dir;
    const std::string path = join(dir.path(), "norvu.bat");
    ASSERT_TRUE(makeFile(join(path, "inside.txt"), "keep"));
    ASSERT_TRUE(makeDirectory(join(path, "empty")));

    // The write has to fail without removing or moving the directory, and the listing of the
    // parent below shows that no temporary file stays beside it.
    EXPECT_FALSE(makeWriter(dir.path(), dir.path())->write("norvu.bat", someLines));
    EXPECT_EQ(kind(path), Kind::Directory);
    EXPECT_EQ(list(path), (std::vector<std::string>{"empty", "inside.txt"}));
    EXPECT_EQ(readFile(join(path, "inside.txt")), "keep");
    EXPECT_EQ(list(dir.path()), std::vector<std::string>{"norvu.bat"});
}

// Tested apart from the filled directory because an empty one can be removed by a single call, so
// a writer that clears the name first would succeed here.
TEST(ScriptWriter, LeavesAnEmptyDirectoryOfThatName) {
    TempDir dir;
    const std::string path = join(dir.path(), "norvu.bat");
    ASSERT_TRUE(makeDirectory(path));
    EXPECT_FALSE(makeWriter(dir.path(), dir.path())->write("norvu.bat", someLines));
    EXPECT_EQ(kind(path), Kind::Directory);
    EXPECT_EQ(list(dir.path()), std::vector<std::string>{"norvu.bat"});
}

TEST(ScriptWriter, FailsInAnUnwritableDirectoryAndLeavesNothing) {
    TempDir dir;
    const std::string work = join(dir.path(), "work");
    ASSERT_TRUE(makeDirectory(work));
    // Permissions do not stop every user; root on Linux, for one, can write regardless of them.
    if (!makeUnwritable(work)) {
        GTEST_SKIP() << "a directory cannot be made unwritable for this user";
    }
    EXPECT_FALSE(makeWriter(dir.path(), work)->write("norvu.bat", someLines));
    EXPECT_EQ(list(work), std::vector<std::string>{});
}

TEST(ScriptWriter, FailsWhereTheDirectoryIsMissing) {
    TempDir dir;
    // The name is a Windows path, relative to the working directory. The empty listing shows that
    // the writer does not create the missing folder.
    EXPECT_FALSE(makeWriter(dir.path(), dir.path())->write("missing\\norvu.bat", someLines));
    EXPECT_EQ(list(dir.path()), std::vector<std::string>{});
}

TEST(ScriptWriter, WritesBelowDriveC) {
    TempDir dir;
    ASSERT_TRUE(makeDirectory(join(dir.path(), "norvu")));
    const std::string work = join(dir.path(), "work");
    ASSERT_TRUE(makeDirectory(work));
    // The first directory plays drive C, so C:\norvu\x.bat lands in norvu/x.bat below it. The
    // working directory is a different one, so a writer that resolved the path there would be
    // noticed.
    EXPECT_TRUE(makeWriter(dir.path(), work)->write("C:\\norvu\\x.bat", {"cls"}));
    EXPECT_EQ(readFile(join(dir.path(), "norvu/x.bat")), "cls\r\n");
}

}  // namespace
}  // namespace norvu::testing
