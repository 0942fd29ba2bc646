#include "script_builder.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace norvu {
namespace {

using Lines = std::vector<std::string>;

struct ScriptCase {
    const char* name;
    ScriptKind kind;
    ResetFindings findings;
    Lines expected;
};

void PrintTo(const ScriptCase& row, std::ostream* out) {
    *out << row.name;
}

const std::vector<ScriptCase>& scriptCases() {
    static const std::vector<ScriptCase> cases = {
        {"Install",
         ScriptKind::Install,
         {},
         {"@echo off", "Title Norvu V 2.7 Proxy for Windows.......", R"(mkdir c:\norvu)",
          R"(xcopy /Y /S /E norvu\* c:\norvu\)", "c:", R"(cd c:\norvu\sbin)", "norvu -z",
          "norvu -i", "norvu -O -D", "cls", "net start norvu"}},
        {"ResetWithoutVariableData",
         ScriptKind::ResetOrStart,
         {false, false},
         {"@echo off", "Title Norvu V 2.7 Proxy for Windows.......", "cls"}},
        {"ResetWhileRunning",
         ScriptKind::ResetOrStart,
         {true, true},
         {"@echo off", "Title Norvu V 2.7 Proxy for Windows.......", "net stop norvu",
          R"(cd C:\norvu\var\logs)", "C:", R"(del /s C:\norvu\var\logs\*.log)", "cls",
          "net start norvu", "cls"}},
        {"StartWhileStopped",
         ScriptKind::ResetOrStart,
         {true, false},
         {"@echo off", "Title Norvu V 2.7 Proxy for Windows.......", R"(cd C:\norvu\var\logs)",
          "C:", R"(del /s C:\norvu\var\logs\*.log)", "cls", "net start norvu", "cls"}},
        {"Uninstall",
         ScriptKind::Uninstall,
         {},
         {"@echo off", "Title Norvu V 2.7 Proxy for Windows.......", R"(cd c:\norvu\sbin)",
          "net stop norvu", "cls", "c:", "norvu -r -n norvu", "cls", R"(cd \)",
          R"(rmdir /S /Q c:\norvu)"}},
    };
    return cases;
}

class ScriptLines : public testing::TestWithParam<ScriptCase> {};

TEST_P(ScriptLines, AreExactlyTheTableLines) {
    const ScriptCase& c = GetParam();
    EXPECT_EQ(ScriptBuilder::lines(c.kind, c.findings), c.expected);
}

INSTANTIATE_TEST_SUITE_P(AllKinds, ScriptLines, testing::ValuesIn(scriptCases()),
                         [](const testing::TestParamInfo<ScriptCase>& row) {
                             return std::string(row.param.name);
                         });

TEST(ScriptBuilder, StartsOnlyWhenInstalledAndStopped) {
    EXPECT_FALSE(ScriptBuilder::startsOnly({false, false}));
    EXPECT_FALSE(ScriptBuilder::startsOnly({true, true}));
    EXPECT_TRUE(ScriptBuilder::startsOnly({true, false}));
}

}  // namespace
}  // namespace norvu
