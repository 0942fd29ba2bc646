// The script's output as norvuctl passes it on: whole lines, in order, without what acts on a
// screen, in whatever pieces it comes.
#include "cli/screen_control_filter.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace norvu {
namespace {

struct FilterCase {
    const char* name;
    std::string output;  // as the script wrote it
    std::string lines;   // as passed on, the last line's rest included
};

void PrintTo(const FilterCase& row, std::ostream* out) {
    *out << row.name;
}

const std::vector<FilterCase> filterCases = {
    {"PlainLines", "before\r\ndone\r\n", "before\r\ndone\r\n"},
    {"ClsFormFeed", "before\r\n\fafter\r\n", "before\r\nafter\r\n"},
    {"TitleEndedByABell", "\x1b]0;Norvu V 2.7\aafter\r\n", "after\r\n"},
    {"TitleEndedByTheStringTerminator", "\x1b]2;Norvu\x1b\\after\n", "after\n"},
    // What Wine's cmd writes to a terminal for `cls` and a line after it.
    {"ClearingAndCursorMoves",
     "\x1b[?25lbefore\x1b[?25h\r\r\n\x1b[H\x1b[K\r\r\n\x1b[K\x1b[2;1H\x1b[?25h\x1b[H\x1b[2J"
     "\x1b[?25lafter\x1b[K\x1b[1C\x1b[?25h\r\r\n",
     "before\r\r\n\r\r\nafter\r\r\n"},
    {"ALastLineWithoutItsEnd", "one\r\ntwo", "one\r\ntwo"},
    {"NonAsciiBytesStay", "caf\xc3\xa9\r\n", "caf\xc3\xa9\r\n"},
};

class Filter : public ::testing::TestWithParam<FilterCase> {};

TEST_P(Filter, PassesOnTheLinesWithoutScreenControlWhateverThePieces) {
    const FilterCase& row = GetParam();
    ScreenControlFilter whole;
    std::string passed = whole.feed(row.output);
    passed += whole.finish();
    EXPECT_EQ(passed, row.lines);

    ScreenControlFilter byteByByte;
    std::string lines;
    for (const char c : row.output) {
        const std::string piece = byteByByte.feed(std::string(1, c));
        EXPECT_TRUE(piece.empty() || piece.back() == '\n') << "only whole lines are passed on";
        lines += piece;
    }
    lines += byteByByte.finish();
    EXPECT_EQ(lines, row.lines);
}

INSTANTIATE_TEST_SUITE_P(Cases, Filter, ::testing::ValuesIn(filterCases),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace norvu
