// The real Win32 window under Wine, read back through the Win32 API.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/window_win32/win32_panel.h"
#include "window/core/window_session.h"
#include "window/win32/message_loop.h"

namespace norvu::testing {
namespace {

// Drives a live panel window and reads back through Win32 what it shows and does: button states,
// painted pixels, the title, focus movement, message boxes and the end of the program. A test
// normally lays out files in a Sandbox first, then builds a Win32Panel on it and calls
// loadAndShow, since the starting state comes from those files. Clicks sent with SendMessageW run
// on the test's own thread and return only when they are handled. A test that expects a message
// box therefore starts a helper thread to answer it before it sends the click. The parameterised
// suites take their situations and expected results from row tables.
const std::wstring prefix = L"Norvu 2.7 for Windows ";

// A table row's name, as GoogleTest shows it.
template <typename Row>
std::string rowName(const ::testing::TestParamInfo<Row>& row) {
    // GoogleTest wants these names unique within a suite and made of letters, digits and
    // underscores, so a new row cannot use spaces or hyphens.
    return row.param.name;
}

// Each test starts with the pointer parked far from the window, which appears in the middle of
// the screen: a window shown under a resting pointer would refresh at once.
class Win32Window : public ::testing::Test {
protected:
    void SetUp() override { SetCursorPos(0, 0); }
};

// The installation a row starts from.
enum class Installed { Nothing, StoppedProxy, RunningProxy };

// Lays out files only and starts no process: the norvu.pid file is the whole difference between a
// stopped and a running proxy. It also serves in the middle of a test, where a refresh row uses it
// to install behind the panel's back.
void install(const Sandbox& box, Installed state) {
    if (state == Installed::Nothing) {
        return;
    }
    box.makeDir("C:\\norvu\\etc");
    box.makeFile("C:\\norvu\\var\\logs\\access.log");
    if (state == Installed::RunningProxy) {
        box.makeFile("C:\\norvu\\var\\logs\\norvu.pid");
    }
}

// A hidden button still has an enabled state, and the rows check it: with the proxy installed,
// Install is expected both hidden and disabled.
struct Shown {
    std::wstring caption;
    bool enabled;
    bool visible;
};

// IsWindowVisible is also false when a parent is hidden, so the panel has to be shown before this
// is called. The checks do not stop the test, so one run reports each mismatch with the control's
// name.
void expectButton(const Win32Panel& panel, Button which, const Shown& expected) {
    HWND button = panel.button(which);
    const std::string name(Form::control(which).name);
    EXPECT_EQ(windowText(button), expected.caption) << name;
    EXPECT_EQ(IsWindowEnabled(button) != 0, expected.enabled) << name;
    EXPECT_EQ(IsWindowVisible(button) != 0, expected.visible) << name;
}

// ---- Start-up --------------------------------------------------------------------------------

struct StartUpRow {
    const char* name;
    Installed installed;
    Shown install;
    Shown uninstall;
    Shown reset;
};

// Win32Window already derives from the GoogleTest base class, so only the parameter interface is
// added; TestWithParam would bring in a second copy of that base.
class StartUp : public Win32Window, public ::testing::WithParamInterface<StartUpRow> {};

TEST_P(StartUp, StatesAndPlacesOfEveryControl) {
    const StartUpRow& row = GetParam();
    Sandbox box;
    install(box, row.installed);
    Win32Panel panel(box);
    panel.loadAndShow();

    expectButton(panel, Button::Install, row.install);
    expectButton(panel, Button::Uninstall, row.uninstall);
    expectButton(panel, Button::Reset, row.reset);
    // Apply and Exit do not depend on the installation, so they are checked against constants
    // rather than the row.
    expectButton(panel, Button::Apply, {L"Apply", false, true});
    expectButton(panel, Button::Exit, {L"Exit", true, true});
    EXPECT_EQ(windowText(panel.control("Label1")), L"Norvu Installation Utility");
    EXPECT_EQ(windowText(panel.control("Label2")), L"");
    EXPECT_NE(IsWindowVisible(panel.control("Label1")), 0);
    EXPECT_NE(IsWindowVisible(panel.control("Label2")), 0);
    // The first control in tab order that can take the focus is Exit.
    EXPECT_EQ(GetFocus(), panel.button(Button::Exit));

    // Twips at 15 a pixel, to the nearest pixel: the test prefix is at 96 DPI.
    struct Place {
        const char* name;
        RECT rect;
    };
    // Install and Uninstall share one rectangle: in each start-up row exactly one of the two is
    // visible.
    const Place places[] = {
        {"reset", {160, 48, 233, 81}},    {"install", {40, 48, 113, 81}},
        {"uninstall", {40, 48, 113, 81}}, {"Command2", {158, 103, 231, 136}},
        {"Apply", {38, 103, 111, 136}},   {"Label2", {10, 152, 259, 177}},
        {"Label1", {16, 8, 241, 33}},
    };
    for (const Place& place : places) {
        const RECT got = clientRectOf(panel.control(place.name));
        EXPECT_TRUE(EqualRect(&got, &place.rect) != 0)
            << place.name << ": " << got.left << "," << got.top << " " << got.right << ","
            << got.bottom;
    }
}

// The third button is a single control with two captions: it reads Start when the installation is
// there without its pid file, and Reset otherwise. With nothing installed it stays visible but
// disabled.
INSTANTIATE_TEST_SUITE_P(Situations, StartUp,
                         ::testing::Values(StartUpRow{"nothing_installed",
                                                      Installed::Nothing,
                                                      {L"Install", true, true},
                                                      {L"Uninstall", false, false},
                                                      {L"Reset", false, true}},
                                           StartUpRow{"installed_proxy_stopped",
                                                      Installed::StoppedProxy,
                                                      {L"Install", false, false},
                                                      {L"Uninstall", true, true},
                                                      {L"Start", true, true}},
                                           StartUpRow{"installed_proxy_running",
                                                      Installed::RunningProxy,
                                                      {L"Install", false, false},
                                                      {L"Uninstall", true, true},
                                                      {L"Reset", true, true}}),
                         rowName<StartUpRow>);

// ---- The refresh -----------------------------------------------------------------------------

// The pointer on the middle of a control, by real pointer movement.
void movePointerOnto(HWND control) {
    RECT area{};
    // GetWindowRect gives screen coordinates, which SetCursorPos takes. It works for a hidden
    // control as well, so the pointer can be sent to the place of one.
    GetWindowRect(control, &area);
    SetCursorPos((area.left + area.right) / 2, (area.top + area.bottom) / 2);
}

// Counts the pointer moves that reach the Exit button, and looks at the window as the first one
// arrives, before the window handles it.
class MovesOverExit {
public:
    // The subclass keeps the address of this object as its reference data, so the object has to
    // stay where it is while it is attached; that is why copying is deleted.
    MovesOverExit(HWND button, std::function<std::vector<std::wstring>()> looker)
        : button_(button), look(std::move(looker)) {
        SetWindowSubclass(button_, &MovesOverExit::procedure, 77,
                          reinterpret_cast<DWORD_PTR>(this));
    }
    // A subclass is identified by procedure and id together, so both must equal those given in the
    // constructor. In the test the object is declared after the panel and so goes first, while the
    // button still exists.
    ~MovesOverExit() { RemoveWindowSubclass(button_, &MovesOverExit::procedure, 77); }
    MovesOverExit(const MovesOverExit&) = delete;
    MovesOverExit& operator=(const MovesOverExit&) = delete;

    HWND button_;
    std::function<std::vector<std::wstring>()> look;
    std::vector<std::wstring> before;
    int moves = 0;

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                      UINT_PTR /*id*/, DWORD_PTR self) {
        auto* counter = reinterpret_cast<MovesOverExit*>(self);
        // The counter goes up only for mouse moves, because the message is tested first. The first
        // move finds it at 0 and takes the snapshot; later ones only count.
        if (message == WM_MOUSEMOVE && counter->moves++ == 0) {
            counter->before = counter->look();
        }
        // Passing the message on after the snapshot is what makes `before` the state prior to any
        // refresh that this move brings.
        return DefSubclassProc(window, message, wParam, lParam);
    }
};

// Here `before` is the installation at load, and `change` alters the files once the panel is up.
// The three expected states are those after the pointer has reached Exit.
struct RefreshRow {
    const char* name;
    Installed before;
    bool pending;  // an action click has armed Apply
    // A plain function pointer, so a row can give only a lambda without captures; whatever it
    // needs has to come through the sandbox.
    void (*change)(const Sandbox&);
    Shown install;
    Shown uninstall;
    Shown reset;
};

class Refresh : public Win32Window, public ::testing::WithParamInterface<RefreshRow> {};

TEST_P(Refresh, PointerOverExitProbesAgain) {
    const RefreshRow& row = GetParam();
    Sandbox box;
    install(box, row.before);
    box.makeDir("norvu\\sbin");
    Win32Panel panel(box);
    panel.loadAndShow();
    if (row.pending) {
        // The sent click is handled before the call returns, so Apply can be checked on the next
        // line without pumping messages.
        SendMessageW(panel.button(Button::Reset), BM_CLICK, 0, 0);
        ASSERT_NE(IsWindowEnabled(panel.button(Button::Apply)), 0);
    }
    // This has to come after loadAndShow: made earlier, the change would already be in the state
    // read at load and nothing would be left for the refresh to find.
    row.change(box);

    // The pointer crosses the other controls and the background first; what they show when it
    // arrives over Exit is what those moves left.
    MovesOverExit exit(panel.button(Button::Exit), [&] {
        return std::vector<std::wstring>{
            windowText(panel.button(Button::Reset)),
            IsWindowVisible(panel.button(Button::Install)) != 0 ? L"install" : L"uninstall"};
    });
    // Taken through the same function as the later snapshot, so the two vectors can be compared as
    // they are.
    const auto atLoad = exit.look();
    for (const char* other : {"Apply", "Label1", "Label2", "reset", "install", "uninstall"}) {
        movePointerOnto(panel.control(other));
        // Pumped after each move, since Windows merges mouse moves still waiting in the queue;
        // without this the window might see only the last position and the controls on the way
        // would go untested.
        panel.pump();
    }
    SetCursorPos(5, 5);
    panel.pump();
    movePointerOnto(panel.button(Button::Exit));
    // The move comes through the input queue in its own time, hence the wait. The button's
    // messages are handled on this same thread, so when the condition is seen to hold, the
    // handling of that move has finished too.
    ASSERT_TRUE(panel.waitUntil([&] { return exit.moves > 0; }));
    EXPECT_EQ(exit.before, atLoad) << "a move elsewhere than over Exit refreshed";
    expectButton(panel, Button::Install, row.install);
    expectButton(panel, Button::Uninstall, row.uninstall);
    expectButton(panel, Button::Reset, row.reset);
}

// Some rows show what a refresh leaves alone. After an uninstall the third button keeps the
// caption and enabled state it had at load, and with access.log but no etc directory Uninstall
// appears while Reset stays disabled. With a click pending nothing is refreshed at all: the
// installation is deleted, yet Uninstall stays visible, disabled by the click, and Install stays
// hidden.
INSTANTIATE_TEST_SUITE_P(
    Situations, Refresh,
    ::testing::Values(
        RefreshRow{"proxy_installed_and_started_since_load",
                   Installed::Nothing,
                   false,
                   [](const Sandbox& box) { install(box, Installed::RunningProxy); },
                   {L"Install", false, false},
                   {L"Uninstall", true, true},
                   {L"Reset", true, true}},
        RefreshRow{"proxy_stopped_since_load",
                   Installed::RunningProxy,
                   false,
                   [](const Sandbox& box) { box.remove("C:\\norvu\\var\\logs\\norvu.pid"); },
                   {L"Install", false, false},
                   {L"Uninstall", true, true},
                   {L"Start", true, true}},
        RefreshRow{"uninstalled_since_load",
                   Installed::RunningProxy,
                   false,
                   [](const Sandbox& box) { box.remove("C:\\norvu"); },
                   {L"Install", true, true},
                   {L"Uninstall", false, false},
                   {L"Reset", true, true}},
        RefreshRow{"marker_absent_leaves_reset_alone",
                   Installed::Nothing,
                   false,
                   [](const Sandbox& box) { box.makeFile("C:\\norvu\\var\\logs\\access.log"); },
                   {L"Install", false, false},
                   {L"Uninstall", true, true},
                   {L"Reset", false, true}},
        RefreshRow{"pending_script_freezes_everything",
                   Installed::StoppedProxy,
                   true,
                   [](const Sandbox& box) { box.remove("C:\\norvu"); },
                   {L"Install", false, false},
                   {L"Uninstall", false, true},
                   {L"Start", true, true}}),
    rowName<RefreshRow>);

// ---- What is painted -------------------------------------------------------------------------

// What a control paints of itself, asked for with WM_PRINTCLIENT on a background-coloured bitmap.
class Picture {
public:
    // The picture is taken once, when it is constructed. What the control paints later does not
    // appear in it, so a test makes a new one after each change.
    explicit Picture(HWND control) {
        RECT area{};
        GetClientRect(control, &area);
        width_ = area.right;
        height_ = area.bottom;
        HDC screen = GetDC(nullptr);
        dc_ = CreateCompatibleDC(screen);
        // The bitmap is made from the screen's DC because a new memory DC holds a one-pixel
        // monochrome bitmap, and a bitmap compatible with that would have no colours.
        bitmap_ = CreateCompatibleBitmap(screen, width_, height_);
        ReleaseDC(nullptr, screen);
        old_ = SelectObject(dc_, bitmap_);
        HBRUSH ground = CreateSolidBrush(RGB(209, 224, 228));
        FillRect(dc_, &area, ground);
        DeleteObject(ground);
        // Sent, not posted, so the control has finished drawing into dc_ when the constructor
        // returns.
        SendMessageW(control, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc_),
                     PRF_CLIENT | PRF_ERASEBKGND);
    }
    ~Picture() {
        // The bitmap has to be selected out before it is deleted, because GDI does not delete a
        // bitmap that is still selected into a DC.
        SelectObject(dc_, old_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
    }
    // The object owns its DC and bitmap; a copy would release both a second time.
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

    [[nodiscard]] int width() const { return width_; }
    [[nodiscard]] int height() const { return height_; }
    [[nodiscard]] COLORREF at(int x, int y) const { return GetPixel(dc_, x, y); }
    // Looks at each pixel in turn. The test is a plain function pointer, so the lambdas given to
    // it cannot capture anything.
    [[nodiscard]] int count(bool (*matches)(COLORREF)) const {
        int found = 0;
        for (int y = 0; y < height_; ++y) {
            for (int x = 0; x < width_; ++x) {
                found += matches(at(x, y)) ? 1 : 0;
            }
        }
        return found;
    }

private:
    int width_ = 0;
    int height_ = 0;
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_ = nullptr;
};

// The face inside the border and the focus rectangle, along a line above the caption.
void expectFace(HWND button, COLORREF colour, const char* what) {
    const Picture picture(button);
    // Makes sure that the loop has pixels to look at. It leaves out six on either side, so a
    // button 21 wide is checked from 6 to 14, nine pixels, while an empty range would pass
    // unnoticed.
    ASSERT_GT(picture.width(), 20) << what;
    int other = 0;
    for (int x = 6; x < picture.width() - 6; ++x) {
        other += picture.at(x, 6) == colour ? 0 : 1;
    }
    // The message shows the colour at the middle of the line in hexadecimal. A COLORREF has blue
    // in its high byte and red in its low one, so RGB(183, 204, 215) prints as d7ccb7.
    EXPECT_EQ(other, 0) << what << ": " << std::hex << picture.at(picture.width() / 2, 6);
}

// Differs from the ground that Picture lays down first, so a match means that the button painted
// its own face. The disabled face has the same colour as that ground.
constexpr COLORREF face = RGB(183, 204, 215);
constexpr COLORREF disabledFace = RGB(209, 224, 228);

TEST_F(Win32Window, FacesFollowTheEnabledFlagAndKeepTheirColourUnderTheFocus) {
    Sandbox box;
    Win32Panel panel(box);
    panel.loadAndShow();
    expectFace(panel.button(Button::Exit), face, "Exit, enabled and focused");
    expectFace(panel.button(Button::Install), face, "Install, enabled");
    expectFace(panel.button(Button::Apply), disabledFace, "Apply, disabled");
    expectFace(panel.button(Button::Reset), disabledFace, "Reset, disabled");

    // Moved by the keyboard, the focus shows as a rectangle, not as a tint of the face.
    panel.press(VK_TAB);
    // Exit has the focus after loading, so with nothing installed a single Tab goes round to
    // Install.
    ASSERT_EQ(GetFocus(), panel.button(Button::Install));
    expectFace(panel.button(Button::Install), face, "Install, focused by the keyboard");
    expectFace(panel.button(Button::Exit), face, "Exit, after the focus has left");

    // The caption is drawn in the system's text colours, dimmed when disabled.
    const Picture disabled(panel.button(Button::Reset));
    // This copy serves only the failure message; the lambda below asks for the system colour
    // itself because it cannot capture.
    const COLORREF grey = GetSysColor(COLOR_GRAYTEXT);
    EXPECT_GT(disabled.count([](COLORREF c) { return c == GetSysColor(COLOR_GRAYTEXT); }), 10)
        << std::hex << grey;
}

TEST_F(Win32Window, LabelsPaintTheirTextInTheirColours) {
    Sandbox box;  // no bundle: Install puts the status message into Label2
    Win32Panel panel(box);
    panel.loadAndShow();
    // Bounds rather than an exact colour, so that pixels slightly blended by font smoothing still
    // count as text.
    const auto red = [](COLORREF c) {
        return GetRValue(c) > 200 && GetGValue(c) < 80 && GetBValue(c) < 80;
    };
    const auto blue = [](COLORREF c) {
        return GetBValue(c) > 200 && GetRValue(c) < 80 && GetGValue(c) < 80;
    };
    // Label2 is empty at load, so any red found here would not come from a status message.
    EXPECT_EQ(Picture(panel.control("Label2")).count(red), 0);
    EXPECT_GT(Picture(panel.control("Label1")).count(blue), 50);

    // With no norvu\sbin directory in the sandbox, this click ends in a status message rather than
    // in a pending script.
    SendMessageW(panel.button(Button::Install), BM_CLICK, 0, 0);
    panel.pump();
    EXPECT_EQ(windowText(panel.control("Label2")), L"Installation Directory Not Found.");
    // Real pixels: a prefix without fonts draws no text at all.
    const Picture status(panel.control("Label2"));
    EXPECT_GT(status.count(red), 50);
    // A smoothed edge between the ground, with red 209, and the red text keeps a high red value.
    // Pixels that differ from the ground and have red below 150 therefore belong to neither, as a
    // background box of another colour would.
    EXPECT_EQ(
        status.count([](COLORREF c) { return c != RGB(209, 224, 228) && GetRValue(c) < 150; }), 0)
        << "the label paints no background of its own";
}

// ---- The title -------------------------------------------------------------------------------

enum class Version { None, File, Hidden, System, Directory, Locked, BesideExecutable, OtherCase };

// The bytes go into the file as they stand, whereas `expected` is the whole window title in wide
// characters, with the fixed prefix in front.
struct TitleRow {
    const char* name;
    Version version;
    std::string bytes;
    std::wstring expected;
};

class Title : public Win32Window, public ::testing::WithParamInterface<TitleRow> {};

// This directory lies outside the sandbox's own paths, so what the BesideExecutable row puts there
// has to be removed by the test itself.
std::filesystem::path executableDirectory() {
    wchar_t self[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    return std::filesystem::path(std::wstring(self, length)).parent_path();
}

// Binary mode keeps line ends as the row gives them; text mode on Windows would turn "\r\n" into
// "\r\r\n". The stream closes on return, so the file is complete before the panel looks for it.
void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The file must be in place, hidden or locked before loadAndShow, where the title is completed.
// The lock is held across that call, because released earlier it would no longer keep the file
// from being opened.
TEST_P(Title, CompletedFromTheVersionFile) {
    const TitleRow& row = GetParam();
    Sandbox box;
    const char* versionFile = "norvu\\system32\\norvu.dll";
    HANDLE lock = INVALID_HANDLE_VALUE;
    std::filesystem::path beside;
    switch (row.version) {
        case Version::None:
            break;
        case Version::File:
            box.makeFile(versionFile, row.bytes);
            break;
        case Version::Hidden:
            box.makeFile(versionFile, row.bytes);
            box.setAttributes(versionFile, {.hidden = true});
            break;
        case Version::System:
            box.makeFile(versionFile, row.bytes);
            box.setAttributes(versionFile, {.system = true});
            break;
        case Version::Directory:
            // A directory takes the name of the version file, so the name exists but there is
            // nothing to read as text.
            box.makeDir(versionFile);
            break;
        case Version::Locked:
            // Held open by another with no sharing: it passes the plain test, and opening it fails.
            box.makeFile(versionFile, row.bytes);
            lock = CreateFileW(toWide(box.native(versionFile)).c_str(), GENERIC_READ, 0, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            ASSERT_NE(lock, INVALID_HANDLE_VALUE);
            break;
        case Version::BesideExecutable:
            beside = executableDirectory() / "norvu";
            // The whole directory is deleted after loading, so the test refuses to go on if one
            // was there before it.
            ASSERT_FALSE(std::filesystem::exists(beside));
            writeFile(beside / "system32" / "norvu.dll", row.bytes);
            break;
        case Version::OtherCase:
            box.makeFile("NORVU\\System32\\Norvu.DLL", row.bytes);
            break;
    }
    Win32Panel panel(box);
    panel.loadAndShow();
    // Both clean-ups come before the check on the title, so that a wrong title leaves neither an
    // open handle nor a stray directory.
    if (lock != INVALID_HANDLE_VALUE) {
        CloseHandle(lock);
    }
    if (!beside.empty()) {
        std::filesystem::remove_all(beside);
    }
    EXPECT_EQ(windowText(panel.handle()), row.expected);
}

// The title takes the last line. A CR ends a line with or without an LF, but a lone LF does not,
// so "second\nthird" stays together. A line end at the very end opens no further line:
// "Release\r\n" gives "Release", whereas "last\r\n\r\n" ends with an empty line and leaves only
// the prefix. The cap of 1024 characters applies to the line, not counting the prefix. A file that
// is hidden, system, locked or really a directory gives the bare prefix as well.
INSTANTIATE_TEST_SUITE_P(
    Cases, Title,
    ::testing::Values(
        TitleRow{"no_file", Version::None, "", prefix},
        TitleRow{"one_line", Version::File, "Release 2.7.1", prefix + L"Release 2.7.1"},
        TitleRow{"one_line_ended", Version::File, "Release\r\n", prefix + L"Release"},
        TitleRow{"several_lines", Version::File, "first\r\nsecond\r\nlast\r\n", prefix + L"last"},
        TitleRow{"CR_only", Version::File, "first\rsecond\rthird", prefix + L"third"},
        TitleRow{"lone_LF_stays_in_the_line", Version::File, "first\r\nsecond\nthird",
                 prefix + L"second\nthird"},
        TitleRow{"final_empty_line", Version::File, "first\r\nlast\r\n\r\n", prefix},
        TitleRow{"empty_file", Version::File, "", prefix},
        TitleRow{"spaces_kept", Version::File, "  2.7  ", prefix + L"  2.7  "},
        TitleRow{"Windows_1252", Version::File, "Caf\xe9 \x80", prefix + L"Caf\u00e9 \u20ac"},
        TitleRow{"brackets_shown_as_written", Version::File, "build [*] 7",
                 prefix + L"build [*] 7"},
        TitleRow{"long_line_capped_to_1024", Version::File, "head\r\n" + std::string(3000, 'x'),
                 prefix + std::wstring(1024, L'x')},
        TitleRow{"hidden_file", Version::Hidden, "hidden", prefix},
        TitleRow{"system_file", Version::System, "system", prefix},
        TitleRow{"directory_of_that_name", Version::Directory, "", prefix},
        TitleRow{"cannot_be_opened", Version::Locked, "locked", prefix},
        TitleRow{"beside_the_executable_only", Version::BesideExecutable, "beside", prefix},
        TitleRow{"name_in_another_case", Version::OtherCase, "cased", prefix + L"cased"}),
    rowName<TitleRow>);

// ---- Keyboard, focus and the end of the program ----------------------------------------------

TEST_F(Win32Window, TabFollowsTheTabOrderSkippingWhatCannotTakeTheFocus) {
    Sandbox box;
    install(box, Installed::RunningProxy);
    Win32Panel panel(box);
    panel.loadAndShow();
    // Apply is disabled, Install hidden; the labels never take the focus.
    const Button cycle[] = {Button::Uninstall, Button::Reset, Button::Exit, Button::Uninstall};
    // Exit has the focus at first, so the first Tab already goes round the end. The fourth expects
    // Uninstall again, which shows that the cycle repeats.
    for (const Button next : cycle) {
        panel.press(VK_TAB);
        EXPECT_EQ(GetFocus(), panel.button(next)) << Form::control(next).name;
    }
}

// From each button that can take the focus, Tab goes to the next of them in the form's tab order
// and Shift+Tab to the one before, round the ends, in each situation that offers other buttons.
TEST_F(Win32Window, TabAndShiftTabGoToTheNextAndThePreviousButtonFromEach) {
    struct Situation {
        const char* name;
        Installed installed;
        // An optional click before the round; it changes which buttons are enabled, and so which
        // of them Tab may stop at.
        std::optional<Button> clicked;
    };
    for (const Situation& situation :
         {Situation{"nothing installed", Installed::Nothing, std::nullopt},
          Situation{"Install pending", Installed::Nothing, Button::Install},
          Situation{"proxy running", Installed::RunningProxy, std::nullopt},
          Situation{"Reset pending", Installed::RunningProxy, Button::Reset}}) {
        SCOPED_TRACE(situation.name);
        Sandbox box;
        install(box, situation.installed);
        box.makeDir("norvu\\sbin");
        Win32Panel panel(box);
        panel.loadAndShow();
        if (situation.clicked) {
            SendMessageW(panel.button(*situation.clicked), BM_CLICK, 0, 0);
            panel.pump();
        }
        // Read from the live window after the click, so the expected order follows the present
        // button states and needs no list for each situation.
        std::vector<HWND> order;
        for (const ControlSpec* entry : Form::tabOrder()) {
            HWND control = GetDlgItem(panel.handle(), entry->id);
            if (entry->kind == ControlKind::Button && IsWindowEnabled(control) != 0 &&
                IsWindowVisible(control) != 0) {
                order.push_back(control);
            }
        }
        // With a single button, next and previous would both be that button and the round would
        // prove nothing.
        ASSERT_GE(order.size(), 2U);
        // The names are compared instead of the handles so that a failure says which button had
        // the focus. A null focus, or a window outside the form, comes out as "no control of the
        // form".
        const auto nameOf = [](HWND control) {
            const ControlSpec* entry = Form::controlWithId(GetDlgCtrlID(control));
            return std::string(entry != nullptr ? entry->name : "no control of the form");
        };
        for (std::size_t at = 0; at < order.size(); ++at) {
            const HWND next = order[(at + 1) % order.size()];
            // The size is added before subtracting because the index is unsigned. With three
            // buttons, index 0 gives (0 + 3 - 1) % 3 = 2, the last one.
            const HWND previous = order[(at + order.size() - 1) % order.size()];
            SetFocus(order[at]);
            panel.press(VK_TAB);
            EXPECT_EQ(nameOf(GetFocus()), nameOf(next)) << "Tab from " << nameOf(order[at]);
            // Tab has moved the focus away, so it is put back before Shift+Tab is tried from the
            // same button.
            SetFocus(order[at]);
            panel.pressWithShift(VK_TAB);
            EXPECT_EQ(nameOf(GetFocus()), nameOf(previous))
                << "Shift+Tab from " << nameOf(order[at]);
        }
    }
}

// Another window takes the activation, and with it the focus; activated again, the panel gives
// the focus back to the button that had it, as a dialog does.
TEST_F(Win32Window, TheFocusComesBackToItsButtonWhenTheWindowIsActivatedAgain) {
    Sandbox box;
    install(box, Installed::RunningProxy);
    Win32Panel panel(box);
    panel.loadAndShow();
    // Two Tabs go from Exit over Uninstall to Reset, so the button that must get the focus back is
    // not the one focused at load.
    panel.press(VK_TAB);
    panel.press(VK_TAB);
    ASSERT_EQ(GetFocus(), panel.button(Button::Reset));

    // Created on the test's own thread, because GetActiveWindow reports only on the calling
    // thread's windows and the wait below relies on it for both.
    HWND other =
        CreateWindowExW(0, L"STATIC", L"another window", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                        200, 100, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(other, nullptr);
    SetForegroundWindow(other);
    SetActiveWindow(other);
    ASSERT_TRUE(panel.waitUntil([&] { return GetActiveWindow() == other; }));
    // Without this check the last one would prove little, since a focus that never left Reset
    // would pass it too.
    EXPECT_NE(GetFocus(), panel.button(Button::Reset));

    SetForegroundWindow(panel.handle());
    SetActiveWindow(panel.handle());
    ASSERT_TRUE(panel.waitUntil([&] { return GetActiveWindow() == panel.handle(); }));
    EXPECT_EQ(GetFocus(), panel.button(Button::Reset));
    DestroyWindow(other);
    // Handles what the destruction leaves in the queue while the panel still exists.
    panel.pump();
}

TEST_F(Win32Window, EscapeClicksNothingAndEnterOnlyTheFocusedButton) {
    Sandbox box;
    install(box, Installed::RunningProxy);
    box.makeDir("norvu\\sbin");
    Win32Panel panel(box);
    panel.loadAndShow();
    panel.press(VK_ESCAPE);
    // A dialog can turn Escape into a click on a cancel button; here it must reach neither Exit
    // nor an action that arms Apply.
    EXPECT_EQ(panel.programEnd.ends, 0);
    EXPECT_EQ(IsWindowEnabled(panel.button(Button::Apply)), 0);

    panel.press(VK_TAB);
    panel.press(VK_TAB);
    ASSERT_EQ(GetFocus(), panel.button(Button::Reset));
    panel.press(VK_RETURN);
    EXPECT_NE(IsWindowEnabled(panel.button(Button::Apply)), 0) << "Enter clicked Reset";
    EXPECT_EQ(panel.programEnd.ends, 0) << "Enter clicked Exit too";
    // The click on Reset writes this script, so its presence shows that Enter did the button's
    // work and not merely moved the focus.
    EXPECT_TRUE(box.exists("norvu.bat"));
}

TEST_F(Win32Window, TheFocusLeavesAButtonBeforeItIsDisabled) {
    Sandbox box;
    // Without this directory the click on Install would only report "Installation Directory Not
    // Found." and would not disable the button.
    box.makeDir("norvu\\sbin");
    Win32Panel panel(box);
    panel.loadAndShow();
    panel.press(VK_TAB);
    ASSERT_EQ(GetFocus(), panel.button(Button::Install));
    // Space clicks the focused button, so Install is disabled in the course of its own click,
    // while the focus would still be on it.
    panel.press(VK_SPACE);
    ASSERT_EQ(IsWindowEnabled(panel.button(Button::Install)), 0);
    HWND focused = GetFocus();
    // A null here would mean that no window of this thread has the focus, and key presses would
    // then reach no button.
    ASSERT_NE(focused, nullptr);
    EXPECT_NE(focused, panel.button(Button::Install));
    EXPECT_NE(IsWindowEnabled(focused), 0);
    // And the keyboard still moves it on.
    panel.press(VK_TAB);
    EXPECT_NE(GetFocus(), focused);
}

TEST_F(Win32Window, ExitEndsAtOnceWithoutUnload) {
    Sandbox box;
    box.makeDir("norvu\\sbin");
    Win32Panel panel(box);
    panel.loadAndShow();
    SendMessageW(panel.button(Button::Install), BM_CLICK, 0, 0);
    // Shows that there is a script for Exit to remove; otherwise the check after the click would
    // pass without any clean-up.
    ASSERT_TRUE(box.exists("norvu.bat"));
    SendMessageW(panel.button(Button::Exit), BM_CLICK, 0, 0);
    // The panel's programEnd counts the ends instead of stopping the process, which lets the test
    // look at the files and the window afterwards.
    EXPECT_EQ(panel.programEnd.ends, 1);
    EXPECT_FALSE(box.exists("norvu.bat"));
    EXPECT_NE(IsWindow(panel.handle()), 0) << "Exit ends the program, not the window";
}

TEST_F(Win32Window, TheCloseBoxUnloadsDestroysThenTerminates) {
    Sandbox box;
    box.makeDir("norvu\\sbin");
    Win32Panel panel(box);
    panel.window.attach(panel.controller);
    // The window's own session, from load to terminate, closed from its system menu.
    struct AtDestroy {
        // The subclass procedure gets at these through its reference data, since a lambda with
        // captures cannot be a Win32 callback. The flag starts as true, so the check fails if
        // WM_DESTROY never comes.
        const Sandbox* box;
        bool script = true;
    } atDestroy{&box};
    SetWindowSubclass(
        panel.handle(),
        [](HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
           DWORD_PTR data) -> LRESULT {
            // The look is taken before the message is passed on, so it shows how things stood
            // before the window itself handled its destruction.
            if (message == WM_DESTROY) {
                auto* seen = reinterpret_cast<AtDestroy*>(data);
                seen->script = seen->box->exists("norvu.bat");
            }
            return DefSubclassProc(window, message, wParam, lParam);
        },
        1, reinterpret_cast<DWORD_PTR>(&atDestroy));
    // Both start as the wrong answer, so a callback that is never called fails the checks at the
    // end.
    bool scriptAtTerminate = true;
    bool windowAtTerminate = true;
    panel.programEnd.onEnd = [&] {
        scriptAtTerminate = box.exists("norvu.bat");
        windowAtTerminate = IsWindow(panel.handle()) != 0;
    };
    // Gives the unload something to remove. With no script on disk, the checks that it is gone
    // would pass whatever had run.
    box.makeFile("norvu.bat", "rem left over\r\n");
    // Posted, not sent: it waits in the queue until the session's message loop takes it. Sent, it
    // would close the window here, before the session has begun.
    PostMessageW(panel.handle(), WM_SYSCOMMAND, SC_CLOSE, 0);
    const int code = runWindowSession(panel.window, panel.controller, panel.probe, panel.reader,
                                      [&] { return runMessageLoop(panel.window); });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(panel.programEnd.ends, 1);
    EXPECT_FALSE(atDestroy.script) << "unload did not run before the window went";
    EXPECT_FALSE(scriptAtTerminate);
    EXPECT_FALSE(windowAtTerminate);
}

// ---- Message boxes ---------------------------------------------------------------------------

// A message box owned by `owner`, once it is shown with its buttons.
HWND shownMessageBox(HWND owner, int button) {
    // The deadline turns a box that never comes into a null result instead of a test that hangs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        HWND box = nullptr;
        // Each search goes on from the box found last, starting at null for the first one. The
        // class #32770 is shared by other dialogs on the desktop, so the owner and the wanted
        // button decide which box is meant.
        while ((box = FindWindowExW(nullptr, box, L"#32770", nullptr)) != nullptr) {
            HWND wanted = GetDlgItem(box, button);
            if (GetWindow(box, GW_OWNER) == owner && IsWindowVisible(box) != 0 &&
                wanted != nullptr && IsWindowVisible(wanted) != 0) {
                return box;
            }
        }
        Sleep(10);  // another thread's window: nothing to wait on but its appearance
    }
    return nullptr;
}

// A copy of what the box showed, needed because the box is gone by the time the checks run. The
// buttons stand in the order they were asked for, OK, Cancel, Yes, No, not in their order on the
// screen.
struct Seen {
    std::wstring title;
    std::wstring prompt;
    std::vector<int> buttons;
    int defaultButton = 0;
    bool icon = false;
};

// Reads the box the panel shows and answers it with `answer`, on a thread of its own while the
// panel's thread sits in the box's modal loop.
class BoxAnswer {
public:
    // The wait looks for the very button that will be clicked, so a box without it counts as not
    // shown. In that case `answered` stays false and the test fails on it.
    BoxAnswer(HWND owner, int answer)
        : thread_([this, owner, answer] {
              HWND box = shownMessageBox(owner, answer);
              if (box == nullptr) {
                  return;
              }
              seen.title = windowText(box);
              seen.prompt = windowText(GetDlgItem(box, 0xFFFF));
              for (const int id : {IDOK, IDCANCEL, IDYES, IDNO}) {
                  HWND button = GetDlgItem(box, id);
                  if (button != nullptr && IsWindowVisible(button) != 0) {
                      seen.buttons.push_back(id);
                      // The button's type is a number in the low four bits of its style, so it is
                      // masked out and compared whole rather than tested as a flag.
                      if ((GetWindowLongW(button, GWL_STYLE) & 0xF) == BS_DEFPUSHBUTTON) {
                          seen.defaultButton = id;
                      }
                  }
              }
              for (HWND child = GetWindow(box, GW_CHILD); child != nullptr;
                   child = GetWindow(child, GW_HWNDNEXT)) {
                  // Wine's box keeps its icon control, empty, when it shows no icon.
                  if ((GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON &&
                      IsWindowVisible(child) != 0 && SendMessageW(child, STM_GETICON, 0, 0) != 0) {
                      seen.icon = true;
                  }
              }
              // Set before the click, because the click closes the box and frees the panel's
              // thread, which reads `answered` at once. As the flag is atomic and set last, a
              // thread that sees it true also sees the finished `seen`.
              answered = true;
              SendMessageW(GetDlgItem(box, answer), BM_CLICK, 0, 0);
          }) {}
    // Joins, so the thread cannot use the object after it is gone. If no box came, this waits
    // until shownMessageBox gives up.
    ~BoxAnswer() { thread_.join(); }
    BoxAnswer(const BoxAnswer&) = delete;
    BoxAnswer& operator=(const BoxAnswer&) = delete;

    Seen seen;
    std::atomic<bool> answered = false;

private:
    // Has to stay the last member: the thread starts when this is initialised and writes to `seen`
    // and `answered`, which must already exist by then.
    std::thread thread_;
};

struct ConfirmRow {
    const char* name;
    int answer;
    std::size_t launches;
};

class Confirm : public Win32Window, public ::testing::WithParamInterface<ConfirmRow> {};

TEST_P(Confirm, ResetThenApplyAsksYesOrNoWithNoAsDefault) {
    const ConfirmRow& row = GetParam();
    Sandbox box;
    install(box, Installed::RunningProxy);
    Win32Panel panel(box);
    panel.loadAndShow();
    SendMessageW(panel.button(Button::Reset), BM_CLICK, 0, 0);
    ASSERT_NE(IsWindowEnabled(panel.button(Button::Apply)), 0);
    Seen seen;
    {
        BoxAnswer answer(panel.handle(), row.answer);
        // This call returns only after the box has closed, since the box runs its own loop inside
        // it. The answering thread therefore has to be running beforehand.
        SendMessageW(panel.button(Button::Apply), BM_CLICK, 0, 0);
        ASSERT_TRUE(answer.answered);
        seen = answer.seen;
    }
    EXPECT_EQ(seen.title, L"Confirm Log Clear/Reset");
    EXPECT_EQ(seen.prompt, L"Do You Want to Clear Log ?");
    EXPECT_EQ(seen.buttons, (std::vector<int>{IDYES, IDNO}));
    EXPECT_EQ(seen.defaultButton, IDNO);
    EXPECT_FALSE(seen.icon);
    EXPECT_EQ(panel.launcher.launched.size(), row.launches);
    // Either answer uses up the pending action, so Apply is disabled after No as well as after
    // Yes.
    EXPECT_EQ(IsWindowEnabled(panel.button(Button::Apply)), 0);
}

// The last number is how many programs the launcher is expected to have started: one after Yes,
// none after No.
INSTANTIATE_TEST_SUITE_P(Answers, Confirm,
                         ::testing::Values(ConfirmRow{"yes_runs_the_script", IDYES, 1},
                                           ConfirmRow{"no_runs_nothing", IDNO, 0}),
                         rowName<ConfirmRow>);

TEST_F(Win32Window, InformShowsItsTextWithOkOnly) {
    Sandbox box;
    box.makeDir("norvu\\sbin");
    Win32Panel panel(box);
    panel.loadAndShow();
    SendMessageW(panel.button(Button::Install), BM_CLICK, 0, 0);
    box.remove("norvu.bat");  // gone before Apply: the panel says so
    Seen seen;
    {
        // OK serves both as the button to wait for and as the answer. The list of visible buttons,
        // checked below, then shows that it was the only one.
        BoxAnswer answer(panel.handle(), IDOK);
        SendMessageW(panel.button(Button::Apply), BM_CLICK, 0, 0);
        ASSERT_TRUE(answer.answered);
        seen = answer.seen;
    }
    EXPECT_EQ(seen.title, L"Norvu Utility");
    EXPECT_EQ(seen.prompt, L"File does not exist.");
    EXPECT_EQ(seen.buttons, std::vector<int>{IDOK});
    EXPECT_FALSE(seen.icon);
    EXPECT_TRUE(panel.launcher.launched.empty());
}

// ---- A double click on a box's Yes

// The box owned by `owner` whose prompt holds `part`, once it is shown with its buttons; null when
// `over` turns true or none comes in time.
HWND boxAsking(HWND owner, std::wstring_view part, const std::atomic<bool>& over) {
    HWND found = nullptr;
    // Each attempt goes through the dialogs afresh. Only a box with a visible No is taken, and the
    // prompt is matched by a part because the link question holds more than the piece searched
    // for.
    testing::waitUntil([&] {
        HWND box = nullptr;
        while ((box = FindWindowExW(nullptr, box, L"#32770", nullptr)) != nullptr) {
            HWND no = GetDlgItem(box, IDNO);
            if (GetWindow(box, GW_OWNER) == owner && IsWindowVisible(box) != 0 && no != nullptr &&
                IsWindowVisible(no) != 0 &&
                windowText(GetDlgItem(box, 0xFFFF)).find(part) != std::wstring::npos) {
                found = box;
                return true;
            }
        }
        // Ends the wait with `found` still null: once the caller says it is over, the panel's
        // thread has left the boxes and no further one can come.
        return over.load();
    });
    return found;
}

POINT centreOf(const RECT& area) {
    return {(area.left + area.right) / 2, (area.top + area.bottom) / 2};
}

POINT centreOf(HWND control) {
    RECT area{};
    GetWindowRect(control, &area);
    return centreOf(area);
}

// Mouse input as an operator gives it, through the system's input queue: moves to screen points
// and presses of the left button, all queued at once and handled in order.
class Mouse {
public:
    Mouse& moveTo(POINT point) {
        INPUT input{};
        input.type = INPUT_MOUSE;
        // The absolute coordinates run from 0 to 65535 across the primary screen.
        input.mi.dx = MulDiv(point.x, 65535, GetSystemMetrics(SM_CXSCREEN) - 1);
        // The last pixel maps to 65535, hence the minus one: on a screen 768 high, y 767 gives
        // 65535 and y 384 gives 32810. MulDiv keeps the product in 64 bits and rounds to the
        // nearest.
        input.mi.dy = MulDiv(point.y, 65535, GetSystemMetrics(SM_CYSCREEN) - 1);
        input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
        inputs_.push_back(input);
        return *this;
    }
    Mouse& click() {
        // The press and the release carry no position, so they take effect wherever the moves
        // queued before them have put the pointer.
        for (const DWORD flag : {DWORD{MOUSEEVENTF_LEFTDOWN}, DWORD{MOUSEEVENTF_LEFTUP}}) {
            INPUT input{};
            input.type = INPUT_MOUSE;
            input.mi.dwFlags = flag;
            inputs_.push_back(input);
        }
        return *this;
    }
    [[nodiscard]] bool send() {
        const UINT count = static_cast<UINT>(inputs_.size());
        // One call queues the whole list, so no other input comes between its events. A smaller
        // count than asked for means that some were not queued, and gives false.
        return SendInput(count, inputs_.data(), sizeof(INPUT)) == count;
    }

private:
    std::vector<INPUT> inputs_;
};

// Reset, Apply, and a double click on Yes in "Do You Want to Clear Log ?" with a link in the
// installation: the second click lands where the link question's Yes comes up, queued before that
// question is there. It answers nothing; the question waits for an answer of its own.
TEST_F(Win32Window, DoubleClickOnYesLeavesTheNextQuestionOpen) {
    Sandbox box;
    install(box, Installed::RunningProxy);
    Win32Panel panel(box);
    // With a link in the logs directory, Yes to the first question leads to a second one instead
    // of straight to the launch.
    panel.links.link = "C:\\norvu\\var\\logs\\linkdir";
    panel.loadAndShow();
    HWND owner = panel.handle();

    // Where the link question's Yes lies: asked once, answered through the boxes themselves.
    // The threads answering the boxes report by flags; the test's thread sits in the boxes' loops.
    RECT secondYes{};
    {
        std::atomic<bool> over = false;
        // Arms Apply while no box is open yet; the thread that answers is started next, because
        // the click on Apply does not return until both boxes have been dealt with.
        SendMessageW(panel.button(Button::Reset), BM_CLICK, 0, 0);
        std::thread look([&] {
            HWND first = boxAsking(owner, L"Do You Want to Clear Log ?", over);
            if (first != nullptr) {
                SendMessageW(GetDlgItem(first, IDYES), BM_CLICK, 0, 0);
            }
            HWND second = boxAsking(owner, L" is a link.", over);
            if (second != nullptr) {
                // The rectangle is noted while the box is still up, and then No is answered so
                // that nothing is launched and the second round starts from the same state.
                GetWindowRect(GetDlgItem(second, IDYES), &secondYes);
                SendMessageW(GetDlgItem(second, IDNO), BM_CLICK, 0, 0);
            }
        });
        SendMessageW(panel.button(Button::Apply), BM_CLICK, 0, 0);
        // Releases the thread if a question never came; without it the join would have to sit out
        // the wait for a box. The rectangle is read only after the join, so the two threads do not
        // touch it at once.
        over = true;
        look.join();
    }
    // The rectangle stays empty if the second box was not found, and the double click would then
    // have no place to aim at.
    ASSERT_LT(secondYes.left, secondYes.right) << "no link question came";
    ASSERT_TRUE(panel.launcher.launched.empty());

    // Apply was disarmed by the first round, so it has to be armed again.
    SendMessageW(panel.button(Button::Reset), BM_CLICK, 0, 0);
    std::atomic<bool> over = false;
    // These three are written by the operating thread and read by the test only after the join, so
    // they need not be atomic.
    bool doubleClicked = false;
    bool heldOut = false;  // the link question was still up once it took input again
    bool answered = false;
    std::thread operate([&] {
        HWND first = boxAsking(owner, L"Do You Want to Clear Log ?", over);
        HWND yes = first != nullptr ? GetDlgItem(first, IDYES) : nullptr;
        // The first click comes once the first box takes input.
        doubleClicked =
            yes != nullptr && testing::waitUntil([&] { return IsWindowEnabled(yes) != 0; }) &&
            Mouse().moveTo(centreOf(yes)).click().moveTo(centreOf(secondYes)).click().send();
        HWND second = boxAsking(owner, L" is a link.", over);
        HWND no = second != nullptr ? GetDlgItem(second, IDNO) : nullptr;
        // Ready for input again, with the focus on No, the default, as it had from the start.
        const auto ready = [&] {
            // GetFocus tells only about the calling thread, and the box belongs to the test's
            // thread, so the focus is asked for through that thread's GUI information. The call
            // fails unless cbSize is set.
            GUITHREADINFO thread{};
            thread.cbSize = sizeof thread;
            return IsWindowEnabled(no) != 0 &&
                   GetGUIThreadInfo(GetWindowThreadProcessId(second, nullptr), &thread) != 0 &&
                   thread.hwndFocus == no;
        };
        if (no != nullptr) {
            // Also ends when the question has already been closed, in which case `over` is set and
            // heldOut stays false.
            testing::waitUntil([&] { return over.load() || ready(); });
            heldOut = !over.load() && IsWindowVisible(second) != 0;
        }
        if (heldOut && Mouse().moveTo(centreOf(no)).click().send()) {
            // Apply returns only when the link question is closed, so `over` turning true shows
            // that this click on No was taken.
            answered = testing::waitUntil([&] { return over.load(); });
        }
        // However it went, the boxes go, so that the test ends.
        while (!over.load()) {
            HWND left = FindWindowExW(nullptr, nullptr, L"#32770", nullptr);
            // Only a box owned by the panel is answered; a dialog of another program is left
            // alone.
            if (left != nullptr && GetWindow(left, GW_OWNER) == owner) {
                SendMessageW(GetDlgItem(left, IDNO), BM_CLICK, 0, 0);
            }
            Sleep(10);  // another thread's window: nothing to wait on but its going
        }
    });
    SendMessageW(panel.button(Button::Apply), BM_CLICK, 0, 0);
    // Must come before the join, because the thread's last loop runs until it sees this flag.
    over = true;
    operate.join();
    ASSERT_TRUE(doubleClicked);
    EXPECT_TRUE(heldOut) << "the second click answered the link question";
    EXPECT_TRUE(answered) << "the operator's No did not answer the link question";
    // Neither round may start the script: the link question was answered with No in the first, and
    // the stray second click must not count as Yes in the second.
    EXPECT_TRUE(panel.launcher.launched.empty());
}

// ---- The boxes' idle, pinned both ways

// An operator's click on a box's Yes at about 400 ms after the box appears, and another at about
// 600 ms. Both moments are counted from the box's first activation, where the guard starts its
// idle, on the same clock: the timers of the panel's thread. The guard's hook, installed last, is
// called first, so its timer falls due before this one at 600 ms and after this one at 400 ms by
// a tenth of a second either way. The system gives a thread its expired timers in the order they
// fall due, and only once no input is waiting; so however late a loaded machine runs them, the
// click queued at 400 ms is handled before the guard's timer can release the buttons, and the one
// at 600 ms after it has.
class IdleClicks {
public:
    IdleClicks()
        : hook_(SetWindowsHookExW(WH_CBT, &IdleClicks::watch, nullptr, GetCurrentThreadId())) {
        current = this;
    }
    IdleClicks(const IdleClicks&) = delete;
    IdleClicks& operator=(const IdleClicks&) = delete;
    ~IdleClicks() {
        UnhookWindowsHookEx(hook_);
        current = nullptr;
    }

    [[nodiscard]] bool hooked() const { return hook_ != nullptr; }

    bool earlyClicked = false;
    bool earlyYesEnabled = true;  // as the click at 400 ms was queued
    bool upAfterEarly = false;    // still up when the click at 600 ms came
    bool lateClicked = false;
    bool lateYesEnabled = false;  // as the click at 600 ms was queued
    bool upAfterLate = false;     // still up once the click at 600 ms had been handled
    DWORD earlyAt = 0;            // milliseconds after the box appeared, as the clicks were queued
    DWORD lateAt = 0;

private:
    // The half second of the guard, as an operator is promised it: not the form's constant, so
    // that a change to it fails here.
    static constexpr UINT earlyMs = 400;
    static constexpr UINT lateMs = 600;
    static constexpr UINT_PTR earlyTimer = 0x4E40;
    static constexpr UINT_PTR lateTimer = 0x4E60;
    static constexpr UINT_PTR afterLateTimer = 0x4E61;

    static LRESULT CALLBACK watch(int code, WPARAM wParam, LPARAM lParam) {
        // NOLINTNEXTLINE(performance-no-int-to-ptr): the activated window, as the hook gives it
        HWND box = reinterpret_cast<HWND>(wParam);
        if (code == HCBT_ACTIVATE && current != nullptr && current->box_ == nullptr &&
            GetDlgItem(box, IDYES) != nullptr) {
            current->box_ = box;
            current->appearedAt_ = GetTickCount();
            SetTimer(box, earlyTimer, earlyMs, &IdleClicks::fire);
            SetTimer(box, lateTimer, lateMs, &IdleClicks::fire);
        }
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }

    static void CALLBACK fire(HWND box, UINT /*message*/, UINT_PTR timer, DWORD /*time*/) {
        KillTimer(box, timer);
        IdleClicks& self = *current;
        HWND yes = GetDlgItem(box, IDYES);
        const DWORD at = GetTickCount() - self.appearedAt_;
        if (timer == earlyTimer) {
            self.earlyAt = at;
            self.earlyYesEnabled = IsWindowEnabled(yes) != 0;
            self.earlyClicked = clickOn(yes);
        } else if (timer == lateTimer) {
            self.lateAt = at;
            self.upAfterEarly = IsWindowVisible(box) != 0;
            self.lateYesEnabled = IsWindowEnabled(yes) != 0;
            self.lateClicked = clickOn(yes);
            // Comes only once the click's input has been handled: a box still up then did not
            // take it, and is answered No so that the test ends.
            SetTimer(box, afterLateTimer, USER_TIMER_MINIMUM, &IdleClicks::fire);
        } else {
            self.upAfterLate = true;
            SendMessageW(GetDlgItem(box, IDNO), BM_CLICK, 0, 0);
        }
    }

    // A press and release on the control's centre through the system's input queue, each with the
    // position, after a step beside it, as Wine needs to move its pointer there.
    static bool clickOn(HWND control) {
        RECT area{};
        GetWindowRect(control, &area);
        const POINT centre{(area.left + area.right) / 2, (area.top + area.bottom) / 2};
        std::vector<INPUT> inputs;
        for (const auto& [point, flags] :
             {std::pair{POINT{centre.x + 1, centre.y}, DWORD{0}}, std::pair{centre, DWORD{0}},
              std::pair{centre, DWORD{MOUSEEVENTF_LEFTDOWN}},
              std::pair{centre, DWORD{MOUSEEVENTF_LEFTUP}}}) {
            INPUT input{};
            input.type = INPUT_MOUSE;
            input.mi.dx = MulDiv(point.x, 65535, GetSystemMetrics(SM_CXSCREEN) - 1);
            input.mi.dy = MulDiv(point.y, 65535, GetSystemMetrics(SM_CYSCREEN) - 1);
            input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | flags;
            inputs.push_back(input);
        }
        const UINT count = static_cast<UINT>(inputs.size());
        return SendInput(count, inputs.data(), sizeof(INPUT)) == count;
    }

    static thread_local IdleClicks* current;
    HHOOK hook_;
    HWND box_ = nullptr;
    DWORD appearedAt_ = 0;
};

thread_local IdleClicks* IdleClicks::current = nullptr;

TEST_F(Win32Window, ABoxIgnoresAClickAt400MsAndTakesOneAt600Ms) {
    Sandbox box;
    Win32Panel panel(box);
    panel.loadAndShow();
    IdleClicks clicks;
    ASSERT_TRUE(clicks.hooked());
    const bool yes =
        panel.window.confirm(Question::ClearLog, "Do You Want to Clear Log ?", "Norvu Utility");
    ASSERT_TRUE(clicks.earlyClicked) << "the box was not shown, or the click not sent";
    EXPECT_FALSE(clicks.earlyYesEnabled) << "at " << clicks.earlyAt << " ms";
    ASSERT_TRUE(clicks.upAfterEarly) << "the click at " << clicks.earlyAt << " ms answered";
    ASSERT_TRUE(clicks.lateClicked) << "the click at about 600 ms was not sent";
    EXPECT_TRUE(clicks.lateYesEnabled) << "at " << clicks.lateAt << " ms";
    EXPECT_FALSE(clicks.upAfterLate) << "the click at " << clicks.lateAt << " ms was not taken";
    EXPECT_TRUE(yes);
}

}  // namespace
}  // namespace norvu::testing
