// TextReader over real files: line ends, decoding from the ANSI code page (Windows-1252 on a
// Western system, as on the machines the tests run on), and the cap on a line's length, which is
// the reader's alone. The contents are the version-file table's; the reader gives their last line.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/platform/platform_under_test.h"
#include "tests/support/native_files.h"
#include "tests/support/version_file_cases.h"

namespace norvu::testing {
namespace {

constexpr const char* versionFile = "norvu\\system32\\norvu.dll";

class ReadTable : public ::testing::TestWithParam<VersionFileCase> {};

TEST_P(ReadTable, GivesTheLastLine) {
    const VersionFileCase& c = GetParam();
    const std::string last = c.lines.empty() ? "" : c.lines.back();
    TempDir dir;
    ASSERT_TRUE(makeFile(join(dir.path(), "norvu/system32/norvu.dll"), c.bytes));
    const auto reader = makeReader(dir.path(), dir.path());
    ASSERT_TRUE(reader->open(versionFile));
    EXPECT_EQ(reader->readLastLine(), last);
    reader->close();
    EXPECT_EQ(reader->readLastLine(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadTable, ::testing::ValuesIn(versionFileCases()),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(TextReader, DoesNotOpenADirectory) {
    TempDir dir;
    ASSERT_TRUE(makeDirectory(join(dir.path(), "norvu/system32/norvu.dll")));
    const auto reader = makeReader(dir.path(), dir.path());
    EXPECT_FALSE(reader->open(versionFile));
    EXPECT_EQ(reader->readLastLine(), std::nullopt);
}

TEST(TextReader, DoesNotOpenAMissingFile) {
    TempDir dir;
    const auto reader = makeReader(dir.path(), dir.path());
    EXPECT_FALSE(reader->open(versionFile));
    EXPECT_FALSE(reader->open("C:\\norvu\\etc\\missing.txt"));
    EXPECT_EQ(reader->readLastLine(), std::nullopt);
}

TEST(TextReader, GivesNoLineBeforeOpenAndAfterClose) {
    TempDir dir;
    ASSERT_TRUE(makeFile(join(dir.path(), "norvu/system32/norvu.dll"), "a\r\nb"));
    const auto reader = makeReader(dir.path(), dir.path());
    EXPECT_EQ(reader->readLastLine(), std::nullopt);
    ASSERT_TRUE(reader->open(versionFile));
    EXPECT_EQ(reader->readLastLine(), "b");
    reader->close();
    EXPECT_EQ(reader->readLastLine(), std::nullopt);
    // Opened again, it reads the file afresh.
    ASSERT_TRUE(makeFile(join(dir.path(), "norvu/system32/norvu.dll"), "a\r\nb\r\nc"));
    ASSERT_TRUE(reader->open(versionFile));
    EXPECT_EQ(reader->readLastLine(), "c");
}

TEST(TextReader, ReadsFromDriveCAndANonAsciiWorkingDirectory) {
    TempDir dir;
    const std::string work = join(dir.path(), "Verzeichnis \xC3\xA4\xE2\x82\xAC");
    ASSERT_TRUE(makeFile(join(work, "norvu/system32/norvu.dll"), "here\r\n"));
    ASSERT_TRUE(makeFile(join(dir.path(), "norvu/etc/version.txt"), "there"));
    const auto reader = makeReader(dir.path(), work);
    ASSERT_TRUE(reader->open(versionFile));
    EXPECT_EQ(reader->readLastLine(), "here");
    ASSERT_TRUE(reader->open("C:\\norvu\\etc\\version.txt"));
    EXPECT_EQ(reader->readLastLine(), "there");
}

}  // namespace
}  // namespace norvu::testing
