// The script's permissions on Linux: those a plain create gives, 0666 less the umask, whatever the
// writer makes its temporary file with.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/platform/platform_under_test.h"
#include "tests/support/native_files.h"

namespace norvu::testing {
namespace {

struct ModeCase {
    const char* name;
    mode_t umask;
    mode_t mode;
};

void PrintTo(const ModeCase& row, std::ostream* out) {
    *out << row.name;
}

const std::vector<ModeCase> modeCases = {
    {"Usual", 022, 0644},
    {"GroupWrites", 002, 0664},
    {"OwnerOnly", 077, 0600},
    {"NoMask", 0, 0666},
};

class ScriptMode : public ::testing::TestWithParam<ModeCase> {
protected:
    void SetUp() override { previous_ = umask(GetParam().umask); }
    void TearDown() override { umask(previous_); }

private:
    mode_t previous_ = 022;
};

TEST_P(ScriptMode, IsWhatAPlainCreateGives) {
    TempDir dir;
    ASSERT_TRUE(makeWriter(dir.path(), dir.path())->write("norvu.bat", {"@echo off"}));
    struct stat status {};
    ASSERT_EQ(lstat(join(dir.path(), "norvu.bat").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, GetParam().mode);
    // The umask the writer read is the one it found.
    EXPECT_EQ(umask(GetParam().umask), GetParam().umask);
}

INSTANTIATE_TEST_SUITE_P(Cases, ScriptMode, ::testing::ValuesIn(modeCases),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace norvu::testing
