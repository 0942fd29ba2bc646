// TextReader over real files: line ends, decoding from the ANSI code page (Windows-1252 on a
// Western system, as on the machines the tests run on), and the cap on a line's length.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "native_files.h"
#include "platform_under_test.h"

namespace norvu::testing {
namespace {

using namespace std::string_literals;

constexpr const char* versionFile = "norvu\\system32\\norvu.dll";

std::vector<std::string> readAll(TextReader& reader) {
    std::vector<std::string> lines;
    // Bounded, so a reader that never reaches its end fails instead of hanging.
    while (!reader.atEnd() && lines.size() < 100) {
        lines.push_back(reader.readLine());
    }
    return lines;
}

struct ReadCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
};

void PrintTo(const ReadCase& row, std::ostream* out) {
    *out << row.name;
}

const std::string cap = std::string(TextReader::maxLineLength, 'x');

std::vector<ReadCase> readCases() {
    return {
        {"NoBytes", "", {}},
        {"OneLine", "2.7.0 build 14", {"2.7.0 build 14"}},
        {"OneLineWithCrLf", "2.7.0\r\n", {"2.7.0"}},
        {"Several", "first\r\nsecond\r\nlast", {"first", "second", "last"}},
        {"SeveralEndingWithCrLf", "first\r\nsecond\r\n", {"first", "second"}},
        {"CrOnly", "a\rb\rc\r", {"a", "b", "c"}},
        {"MixedEnds", "a\rb\r\nc", {"a", "b", "c"}},
        {"LoneLfStaysInTheLine", "a\nb\r\nc\n", {"a\nb", "c\n"}},
        {"OnlyLf", "\n", {"\n"}},
        {"OnlyCr", "\r", {""}},
        {"FinalEmptyLineCr", "a\r\r", {"a", ""}},
        {"FinalEmptyLineCrLf", "a\r\n\r\n", {"a", ""}},
        {"EmptyLinesBetween", "a\r\n\r\n\rb", {"a", "", "", "b"}},
        {"LfCrIsNotALineEnd", "a\n\rb", {"a\n", "b"}},
        {"NulBytesKept", "a\0b\r\n\0"s, {"a\0b"s, "\0"s}},
        {"Windows1252",
         "\x80 \x8A \x99 \x9F \xA0 \xA9 \xE9 \xFF",
         {"\u20AC \u0160 \u2122 \u0178 \u00A0 \u00A9 \u00E9 \u00FF"}},
        {"UndefinedBytesAsC1Controls",
         "\x81\x8D\x8F\x90\x9D",
         // U+0081, U+008D, U+008F, U+0090, U+009D in UTF-8.
         {"\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"}},
        {"LongLineCut", std::string(3000, 'x') + "\r\nnext", {cap, "next"}},
        {"LongLineCutByCharacters",
         std::string(3000, '\xE9') + "\rnext",
         {[] {
              std::string e;
              for (std::size_t i = 0; i < TextReader::maxLineLength; ++i) {
                  e += "\u00E9";
              }
              return e;
          }(),
          "next"}},
        {"LongLineAcrossManyBlocks", std::string(300000, 'x') + "\r\nafter\r\n", {cap, "after"}},
        {"LongLastLine", "first\r" + std::string(5000, 'x'), {"first", cap}},
        {"ExactlyTheCap", cap + "\r\n", {cap}},
        {"CrLfAcrossA4KiBBlock", std::string(4095, 'x') + "\r\nb", {cap, "b"}},
        {"CrLfAcrossA64KiBBlock", std::string(65535, 'x') + "\r\nb", {cap, "b"}},
        {"CrAtA64KiBBlockEnd", std::string(65535, 'x') + "\r", {cap}},
    };
}

class ReadTable : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadTable, GivesTheseLines) {
    const ReadCase& c = GetParam();
    TempDir dir;
    ASSERT_TRUE(makeFile(join(dir.path(), "norvu/system32/norvu.dll"), c.bytes));
    const auto reader = makeReader(dir.path(), dir.path());
    ASSERT_TRUE(reader->open(versionFile));
    EXPECT_EQ(readAll(*reader), c.lines);
    EXPECT_TRUE(reader->atEnd());
    EXPECT_EQ(reader->readLine(), "");
    reader->close();
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadTable, ::testing::ValuesIn(readCases()),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(TextReader, DoesNotOpenADirectory) {
    TempDir dir;
    ASSERT_TRUE(makeDirectory(join(dir.path(), "norvu/system32/norvu.dll")));
    const auto reader = makeReader(dir.path(), dir.path());
    EXPECT_FALSE(reader->open(versionFile));
    EXPECT_TRUE(reader->atEnd());
}

TEST(TextReader, DoesNotOpenAMissingFile) {
    TempDir dir;
    const auto reader = makeReader(dir.path(), dir.path());
    EXPECT_FALSE(reader->open(versionFile));
    EXPECT_FALSE(reader->open("C:\\norvu\\etc\\missing.txt"));
    EXPECT_TRUE(reader->atEnd());
}

TEST(TextReader, IsAtEndBeforeOpenAndAfterClose) {
    TempDir dir;
    ASSERT_TRUE(makeFile(join(dir.path(), "norvu/system32/norvu.dll"), "a\r\nb"));
    const auto reader = makeReader(dir.path(), dir.path());
    EXPECT_TRUE(reader->atEnd());
    ASSERT_TRUE(reader->open(versionFile));
    EXPECT_EQ(reader->readLine(), "a");
    reader->close();
    EXPECT_TRUE(reader->atEnd());
    // Opened again, it starts from the beginning.
    ASSERT_TRUE(reader->open(versionFile));
    EXPECT_EQ(readAll(*reader), (std::vector<std::string>{"a", "b"}));
}

TEST(TextReader, ReadsFromDriveCAndANonAsciiWorkingDirectory) {
    TempDir dir;
    const std::string work = join(dir.path(), "Verzeichnis \xC3\xA4\xE2\x82\xAC");
    ASSERT_TRUE(makeFile(join(work, "norvu/system32/norvu.dll"), "here\r\n"));
    ASSERT_TRUE(makeFile(join(dir.path(), "norvu/etc/version.txt"), "there"));
    const auto reader = makeReader(dir.path(), work);
    ASSERT_TRUE(reader->open(versionFile));
    EXPECT_EQ(readAll(*reader), std::vector<std::string>{"here"});
    ASSERT_TRUE(reader->open("C:\\norvu\\etc\\version.txt"));
    EXPECT_EQ(readAll(*reader), std::vector<std::string>{"there"});
}

}  // namespace
}  // namespace norvu::testing
