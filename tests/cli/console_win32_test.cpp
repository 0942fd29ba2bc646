// norvuctl's Win32 console: what it writes to a real console, and how it tells an elevated run.
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <ostream>
#include <string>

#include "cli/console.h"
#include "cli/token_elevation_win32.h"
#include "platform/handle_win32.h"
#include "platform/unicode_win32.h"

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

// A console of the test's own, in place of whatever the test was started with; the standard
// output is its screen while the test lasts.
class OwnConsole : public ::testing::Test {
protected:
    void SetUp() override {
        savedOutput_ = GetStdHandle(STD_OUTPUT_HANDLE);
        FreeConsole();
        ASSERT_TRUE(AllocConsole()) << GetLastError();
        screen_ =
            CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(screen_, INVALID_HANDLE_VALUE) << GetLastError();
        CONSOLE_SCREEN_BUFFER_INFO information{};
        ASSERT_TRUE(GetConsoleScreenBufferInfo(screen_, &information)) << GetLastError();
        SetStdHandle(STD_OUTPUT_HANDLE, screen_);
    }
    void TearDown() override {
        SetStdHandle(STD_OUTPUT_HANDLE, savedOutput_);
        if (screen_ != INVALID_HANDLE_VALUE) {
            CloseHandle(screen_);
        }
        FreeConsole();
    }

    [[nodiscard]] COORD cursor() const {
        CONSOLE_SCREEN_BUFFER_INFO information{};
        EXPECT_TRUE(GetConsoleScreenBufferInfo(screen_, &information));
        return information.dwCursorPosition;
    }
    [[nodiscard]] SHORT width() const {
        CONSOLE_SCREEN_BUFFER_INFO information{};
        EXPECT_TRUE(GetConsoleScreenBufferInfo(screen_, &information));
        return information.dwSize.X;
    }
    // The whole of row `row`, as the console's cells hold it.
    [[nodiscard]] std::wstring row(SHORT row) const {
        std::wstring cells(static_cast<std::size_t>(width()), L'\0');
        DWORD read = 0;
        EXPECT_TRUE(ReadConsoleOutputCharacterW(
            screen_, cells.data(), static_cast<DWORD>(cells.size()), COORD{0, row}, &read));
        cells.resize(read);
        return cells;
    }

    HANDLE screen_ = INVALID_HANDLE_VALUE;
    HANDLE savedOutput_ = nullptr;
};

// A console is written in UTF-16: every character of a non-ASCII line, and nothing after it.
TEST_F(OwnConsole, ShowsANonAsciiLineExactlyAndNothingAfterIt) {
    const std::wstring line = L"Ordner \u00e9 \u00fc \u03a9\u0416";
    const COORD start = cursor();
    const std::unique_ptr<Console> console = makeConsole();
    console->out(toUtf8(line) + "\n");
    EXPECT_FALSE(console->writeFailed());

    std::wstring expected = line;
    expected.resize(static_cast<std::size_t>(width()), L' ');
    EXPECT_EQ(row(start.Y), expected);
    // The line's end took the cursor to the start of the next row, and no more was written.
    const COORD after = cursor();
    EXPECT_EQ(after.X, 0);
    EXPECT_EQ(after.Y, start.Y + 1);
    EXPECT_EQ(row(after.Y), std::wstring(static_cast<std::size_t>(width()), L' '));
}

}  // namespace
}  // namespace norvu
