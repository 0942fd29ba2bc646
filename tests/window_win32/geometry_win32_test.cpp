// Geometry, frame and fonts of the Win32 window at the screen density the Wine prefix has: the
// same tests run in a prefix at 96 DPI and in one at 144 (NORVU_EXPECTED_DPI names it).
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "tests/window_win32/win32_panel.h"

namespace norvu::testing {
namespace {

// Checks the size of a loaded panel, the places of its controls, its frame and its fonts against
// fixed pixel values for 96 and 144 DPI. Before a test, the fixture takes the expected density
// from the environment or, failing that, from the screen, insists that the screen agrees, and
// picks the matching table row. The tests then build a sandbox and a panel on it, load and show
// the panel, and read the live window back through Win32 calls. One test sends a density change
// and compares with the other row instead, so the table has to keep both.
int screenDpi() {
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi;
}

// Each value is rounded from the twips by itself, so one row cannot be scaled into the other: 2400
// twips give 160 and 240, but Label2's left edge is 10 at 96 DPI and 14, not 15, at 144. Font
// heights are negative, as LOGFONT takes a character height without its internal leading.
struct Layout {
    int dpi;
    SIZE client;
    std::vector<std::pair<const char*, RECT>> controls;
    std::vector<std::pair<const char*, LONG>> fontHeights;
};

// Twips at 15 a pixel at 96 DPI and 10 at 144, to the nearest pixel.
const Layout layouts[] = {
    {96,
     {268, 191},
     {{"reset", {160, 48, 233, 81}},
      {"install", {40, 48, 113, 81}},
      {"uninstall", {40, 48, 113, 81}},
      {"Command2", {158, 103, 231, 136}},
      {"Apply", {38, 103, 111, 136}},
      {"Label2", {10, 152, 259, 177}},
      {"Label1", {16, 8, 241, 33}}},
     {{"Command2", -11}, {"Label1", -15}, {"Label2", -12}}},
    {144,
     {402, 287},
     {{"reset", {240, 72, 350, 122}},
      {"install", {60, 72, 170, 122}},
      {"uninstall", {60, 72, 170, 122}},
      {"Command2", {236, 155, 346, 205}},
      {"Apply", {56, 155, 166, 205}},
      {"Label2", {14, 228, 388, 266}},
      {"Label1", {24, 12, 362, 50}}},
     {{"Command2", -17}, {"Label1", -23}, {"Label2", -18}}},
};

// The pointer leads into the constant table, so it stays good for the whole run. A density without
// a row gives null, which SetUp turns into a failure.
const Layout* layoutFor(int dpi) {
    for (const Layout& layout : layouts) {
        if (layout.dpi == dpi) {
            return &layout;
        }
    }
    return nullptr;
}

class Geometry : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running, so the tests use layout_ without a
    // null check.
    void SetUp() override {
        SetCursorPos(0, 0);
        const char* expected = std::getenv("NORVU_EXPECTED_DPI");
        // A value that is not a number becomes 0, which then fails the comparison with the screen.
        dpi_ = expected != nullptr ? std::atoi(expected) : screenDpi();
        ASSERT_EQ(screenDpi(), dpi_) << "the Wine prefix is not at the density the test expects";
        layout_ = layoutFor(dpi_);
        ASSERT_NE(layout_, nullptr) << "no layout table for " << dpi_ << " DPI";
    }

    int dpi_ = 0;
    const Layout* layout_ = nullptr;
};

TEST_F(Geometry, ClientAreaAndControlsInTwipsAtTheScreenDensity) {
    Sandbox box;
    Win32Panel panel(box);
    panel.loadAndShow();
    RECT client{};
    GetClientRect(panel.handle(), &client);
    EXPECT_EQ(client.right, layout_->client.cx);
    EXPECT_EQ(client.bottom, layout_->client.cy);
    for (const auto& [name, expected] : layout_->controls) {
        const RECT got = clientRectOf(panel.control(name));
        EXPECT_TRUE(EqualRect(&got, &expected) != 0)
            << name << ": " << got.left << "," << got.top << " " << got.right << "," << got.bottom;
    }
}

// Moved to a monitor of another density, the window lays itself out again and makes its fonts
// anew for that density.
TEST_F(Geometry, LaidOutAgainWhenTheDpiChanges) {
    Sandbox box;
    Win32Panel panel(box);
    panel.loadAndShow();
    // SetUp lets only 96 and 144 through, and both have a row, so the lookup cannot give null
    // here.
    const Layout& other = *layoutFor(dpi_ == 96 ? 144 : 96);
    RECT suggested{};
    // The suggested rectangle is the present frame, still at the old density, so the new client
    // size cannot come from it.
    GetWindowRect(panel.handle(), &suggested);
    SendMessageW(panel.handle(), WM_DPICHANGED, MAKEWPARAM(other.dpi, other.dpi),
                 reinterpret_cast<LPARAM>(&suggested));
    RECT client{};
    GetClientRect(panel.handle(), &client);
    EXPECT_EQ(client.right, other.client.cx);
    EXPECT_EQ(client.bottom, other.client.cy);
    for (const auto& [name, expected] : other.controls) {
        const RECT got = clientRectOf(panel.control(name));
        EXPECT_TRUE(EqualRect(&got, &expected) != 0)
            << name << ": " << got.left << "," << got.top << " " << got.right << "," << got.bottom;
    }
    for (const auto& [name, height] : other.fontHeights) {
        auto font = reinterpret_cast<HFONT>(SendMessageW(panel.control(name), WM_GETFONT, 0, 0));
        LOGFONTW asked{};
        // GetObjectW gives back what the font was created with, not what the font mapper chose, so
        // the height compares exactly whatever fonts the prefix has.
        ASSERT_NE(GetObjectW(font, sizeof asked, &asked), 0) << name;
        EXPECT_EQ(asked.lfHeight, height) << name;
    }
}

TEST_F(Geometry, FixedFrameWithCloseBoxOnlyCentredOnTheWorkArea) {
    Sandbox box;
    Win32Panel panel(box);
    panel.loadAndShow();
    const LONG style = GetWindowLongW(panel.handle(), GWL_STYLE);
    // WS_CAPTION is made of two bits, WS_BORDER and WS_DLGFRAME; a test for non-zero would pass
    // with a border alone.
    EXPECT_EQ(style & WS_CAPTION, WS_CAPTION);
    EXPECT_NE(style & WS_SYSMENU, 0);
    EXPECT_EQ(style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX), 0);

    RECT frame{};
    GetWindowRect(panel.handle(), &frame);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(panel.handle(), MONITOR_DEFAULTTOPRIMARY), &monitor);
    const RECT& work = monitor.rcWork;
    // One pixel of difference is allowed because an odd remainder cannot be halved: a 275 pixel
    // frame on a 1024 pixel work area leaves 749, which splits into 374 and 375.
    EXPECT_LE(std::abs((frame.left - work.left) - (work.right - frame.right)), 1);
    EXPECT_LE(std::abs((frame.top - work.top) - (work.bottom - frame.bottom)), 1);
    EXPECT_GT(frame.right - frame.left, layout_->client.cx) << "the frame counts";
}

// The familyBits are the FF_ value in the high four bits of lfPitchAndFamily; the test masks the
// pitch in the low bits away.
struct FaceWanted {
    const char* control;
    const wchar_t* family;
    LONG weight;
    BYTE familyBits;
};

TEST_F(Geometry, FontsAskedForByFamilyWithTheirKindAndScaled) {
    Sandbox box;
    Win32Panel panel(box);
    panel.loadAndShow();
    const FaceWanted wanted[] = {
        {"Command2", L"Verdana", 700, FF_SWISS},
        {"Label1", L"Bookman Old Style", 600, FF_ROMAN},
        {"Label2", L"Courier New", 700, FF_MODERN},
    };
    for (const FaceWanted& face : wanted) {
        SCOPED_TRACE(face.control);
        auto font =
            reinterpret_cast<HFONT>(SendMessageW(panel.control(face.control), WM_GETFONT, 0, 0));
        ASSERT_NE(font, nullptr);
        LOGFONTW asked{};
        ASSERT_NE(GetObjectW(font, sizeof asked, &asked), 0);
        EXPECT_EQ(std::wstring(asked.lfFaceName), face.family);
        EXPECT_EQ(asked.lfWeight, face.weight);
        EXPECT_EQ(asked.lfCharSet, ANSI_CHARSET);
        EXPECT_EQ(asked.lfPitchAndFamily & 0xF0, face.familyBits);
        EXPECT_FALSE(asked.lfItalic || asked.lfUnderline || asked.lfStrikeOut);
        // A control missing from the table would leave 0 here, which matches none of the negative
        // heights in use.
        LONG height = 0;
        for (const auto& [name, expected] : layout_->fontHeights) {
            if (std::string(name) == face.control) {
                height = expected;
            }
        }
        EXPECT_EQ(asked.lfHeight, height);

        // The face the font mapper picked, by its own full name.
        HDC dc = GetDC(panel.handle());
        HGDIOBJ old = SelectObject(dc, font);
        // The first call only asks for the size, because the name strings follow the structure and
        // make it longer than its sizeof. It gives 0 for a font that is not an outline font.
        const UINT size = GetOutlineTextMetricsW(dc, 0, nullptr);
        ASSERT_GT(size, 0U) << "no outline face for " << face.control;
        std::vector<char> bytes(size);
        auto* metrics = reinterpret_cast<OUTLINETEXTMETRICW*>(bytes.data());
        GetOutlineTextMetricsW(dc, size, metrics);
        // The otmpFullName member is declared as a pointer but holds a byte offset from the start
        // of the structure, so it is added to the buffer's address.
        const auto* full = reinterpret_cast<const wchar_t*>(
            bytes.data() + reinterpret_cast<std::uintptr_t>(metrics->otmpFullName));
        SelectObject(dc, old);
        ReleaseDC(panel.handle(), dc);
        std::wcout << face.control << L": " << face.family << L" -> " << full << L"\n";
        EXPECT_FALSE(std::wstring(full).empty());
    }
}

}  // namespace
}  // namespace norvu::testing
