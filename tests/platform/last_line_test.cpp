// The search for a file's last line when a read fails: it gives no line at all, never a fragment
// of one, wherever in the file the failing read is.

#include "platform/last_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>

namespace norvu {
namespace {

// The bytes in memory, where every read that covers `badOffset` fails.
FileBytes failingAt(const std::string& bytes, std::uint64_t badOffset) {
    FileBytes file;
    file.size = bytes.size();
    file.read = [&bytes, badOffset](std::uint64_t offset, char* buffer, std::size_t size) {
        if (offset + size > bytes.size() || (badOffset >= offset && badOffset < offset + size)) {
            return false;
        }
        std::memcpy(buffer, bytes.data() + offset, size);
        return true;
    };
    return file;
}

struct ErrorCase {
    const char* name;
    std::string bytes;
    std::string line;
};

void PrintTo(const ErrorCase& row, std::ostream* out) {
    *out << row.name;
}

class ReadErrorTable : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ReadErrorTable, GivesNoLineOrTheWholeLine) {
    const ErrorCase& c = GetParam();
    ASSERT_EQ(lastLine(failingAt(c.bytes, c.bytes.size()), 1024), c.line);
    // Every offset near the end, where the line and its line end are; a sample before it.
    const std::uint64_t nearEnd = c.bytes.size() - std::min<std::uint64_t>(c.bytes.size(), 1100);
    for (std::uint64_t bad = 0; bad < c.bytes.size(); bad += bad < nearEnd ? 97 : 1) {
        const std::optional<std::string> line = lastLine(failingAt(c.bytes, bad), 1024);
        EXPECT_TRUE(!line || *line == c.line)
            << "read error at " << bad << " gave \"" << line.value_or("") << "\"";
        // The last line and its line end are always read.
        if (bad + 1 >= c.bytes.size() || bad >= c.bytes.size() - c.line.size() - 2) {
            EXPECT_EQ(line, std::nullopt) << "read error at " << bad;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadErrorTable,
    ::testing::Values(ErrorCase{"OneLine", "2.7.0", "2.7.0"},
                      ErrorCase{"LastOfSeveral", "first\r\nsecond\r\n2.7.0\r\n", "2.7.0"},
                      ErrorCase{"LastAfterABlock", std::string(70000, 'x') + "\r2.7.0", "2.7.0"},
                      ErrorCase{"LastLineLongerThanABlock",
                                "first\r\n" + std::string(70000, 'y') + "z",
                                std::string(1024, 'y')},
                      ErrorCase{"EmptyLastLine", "first\r\n\r\n", ""}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace norvu
