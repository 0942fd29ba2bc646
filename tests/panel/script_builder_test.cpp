#include "panel/script_builder.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/golden_scripts.h"

namespace norvu {
namespace {

using testing::GoldenScript;

class ScriptLines : public ::testing::TestWithParam<GoldenScript> {};

TEST_P(ScriptLines, AreTheGoldenScriptsLines) {
    const GoldenScript& script = GetParam();
    EXPECT_EQ(ScriptBuilder::lines(script.kind, script.findings), testing::crLfLines(script.bytes));
}

INSTANTIATE_TEST_SUITE_P(AllKinds, ScriptLines, ::testing::ValuesIn(testing::goldenScripts()),
                         [](const ::testing::TestParamInfo<GoldenScript>& row) {
                             // The name becomes part of the test's name, so it must be unique
                             // among the rows and hold only letters, digits and underscores.
                             return std::string(row.param.name);
                         });

}  // namespace
}  // namespace norvu
