// norvuctl's Win32 console: how it tells an elevated run.
#include <gtest/gtest.h>
#include <windows.h>

#include <ostream>
#include <string>

#include "cli/token_elevation_win32.h"
#include "platform/handle_win32.h"

namespace norvu {
namespace {

// What a token of the kind a row names answers, for the two classes that look alike.
struct TokenCase {
    const char* name;
    DWORD isElevated;           // TokenElevation's answer
    TOKEN_ELEVATION_TYPE type;  // TokenElevationType's answer
    bool answers;               // false: the query fails
    bool elevated;
};

void PrintTo(const TokenCase& row, std::ostream* out) {
    *out << row.name;
}

const TokenCase* answering = nullptr;
TOKEN_INFORMATION_CLASS lastAsked = TokenUser;

BOOL WINAPI answerAs(HANDLE /*token*/, TOKEN_INFORMATION_CLASS asked, LPVOID answer, DWORD size,
                     PDWORD needed) {
    lastAsked = asked;
    if (!answering->answers) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (asked == TokenElevation && size >= sizeof(TOKEN_ELEVATION)) {
        static_cast<TOKEN_ELEVATION*>(answer)->TokenIsElevated = answering->isElevated;
        *needed = sizeof(TOKEN_ELEVATION);
        return TRUE;
    }
    if (asked == TokenElevationType && size >= sizeof(TOKEN_ELEVATION_TYPE)) {
        *static_cast<TOKEN_ELEVATION_TYPE*>(answer) = answering->type;
        *needed = sizeof(TOKEN_ELEVATION_TYPE);
        return TRUE;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

class Elevation : public ::testing::TestWithParam<TokenCase> {};

// Under Wine every process is elevated, so the answers a Windows token gives are the test's own.
TEST_P(Elevation, IsWhatTokenElevationSays) {
    answering = &GetParam();
    EXPECT_EQ(tokenElevated(nullptr, answerAs), GetParam().elevated);
    EXPECT_EQ(lastAsked, TokenElevation);
}

INSTANTIATE_TEST_SUITE_P(
    Tokens, Elevation,
    ::testing::Values(
        TokenCase{"AdministratorFilteredByUac", 0, TokenElevationTypeLimited, true, false},
        TokenCase{"ElevatedAdministrator", 1, TokenElevationTypeFull, true, true},
        TokenCase{"StandardUser", 0, TokenElevationTypeDefault, true, false},
        TokenCase{"BuiltInAdministratorWithoutUac", 1, TokenElevationTypeDefault, true, true},
        TokenCase{"QueryFails", 1, TokenElevationTypeFull, false, false}),
    [](const ::testing::TestParamInfo<TokenCase>& row) { return std::string(row.param.name); });

TEST(Elevation, OfThisProcessUnderWineIsElevated) {
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    const Win32Handle owned(token);
    EXPECT_TRUE(tokenElevated(token));
}

}  // namespace
}  // namespace norvu
