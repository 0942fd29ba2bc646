// The title step over the platform's real probe and reader: the version-file table at the title's
// level, the prefix and the file's last line, as the window shows it.

#include "window/core/title_step.h"

#include <gtest/gtest.h>

#include <string>

#include "panel/layout.h"
#include "tests/platform/platform_under_test.h"
#include "tests/support/native_files.h"
#include "tests/support/version_file_cases.h"

namespace norvu::testing {
namespace {

class TitleTable : public ::testing::TestWithParam<VersionFileCase> {};

TEST_P(TitleTable, IsThePrefixAndTheLastLine) {
    const VersionFileCase& c = GetParam();
    TempDir dir;
    ASSERT_TRUE(makeFile(join(dir.path(), layout::versionFile), c.bytes));
    const auto probe = makeProbe(dir.path(), dir.path());
    const auto reader = makeReader(dir.path(), dir.path());
    EXPECT_EQ(TitleStep::title(*probe, *reader), titleOf(c));
}

INSTANTIATE_TEST_SUITE_P(Cases, TitleTable, ::testing::ValuesIn(versionFileCases()),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace norvu::testing
