#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "panel/panel_controller.h"
#include "platform/platform_services.h"
#include "platform/unicode_win32.h"
#include "window/core/panel_command_line.h"
#include "window/core/window_session.h"
#include "window/win32/main_window.h"
#include "window/win32/message_loop.h"
#include "window/win32/single_window.h"

namespace {

// The arguments after the program's name, in UTF-8, as the C runtime split them: asking shell32
// to split them (CommandLineToArgvW) would load it and the libraries it needs at every start, about
// 1 MiB of the panel's memory.
std::vector<std::string> arguments() {
    std::vector<std::string> read;
    for (int at = 1; at < __argc && __wargv != nullptr; ++at) {
        read.push_back(norvu::toUtf8(__wargv[at]));
    }
    return read;
}

bool writeAll(HANDLE stream, const std::string& bytes) {
    DWORD written = 0;
    return WriteFile(stream, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
}

// A window program has no console of its own. Its text goes to the standard output it was given
// (redirected to a file or a pipe), else to the console of the program that started it (a
// prompt, which does not wait for a window program: the text follows its next prompt), else,
// started from a shortcut or Explorer, into a message box. True when it was shown.
bool say(const std::string& text) {
    std::string crlf;
    for (const char c : text) {
        crlf += c == '\n' ? "\r\n" : std::string(1, c);
    }
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (output != nullptr && output != INVALID_HANDLE_VALUE &&
        GetFileType(output) != FILE_TYPE_UNKNOWN) {
        return writeAll(output, crlf);
    }
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        const HANDLE console =
            CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        const std::wstring wide = norvu::toWide("\r\n" + crlf);
        DWORD written = 0;
        const bool shown = console != INVALID_HANDLE_VALUE &&
                           WriteConsoleW(console, wide.data(), static_cast<DWORD>(wide.size()),
                                         &written, nullptr) &&
                           written == wide.size();
        if (console != INVALID_HANDLE_VALUE) {
            CloseHandle(console);
        }
        FreeConsole();
        return shown;
    }
    return MessageBoxW(nullptr, norvu::toWide(text).c_str(), L"Norvu control panel",
                       MB_OK | MB_ICONINFORMATION) != 0;
}

}  // namespace

// The panel reads no options but --help and --version (also -h, -? and /?), which it answers
// instead of opening the window.
int WINAPI wWinMain(HINSTANCE instance, HINSTANCE /*previous*/, PWSTR /*commandLine*/,
                    int /*show*/) {
    using norvu::PanelCommandLine;
    if (const PanelCommandLine::Asked asked = PanelCommandLine::asked(arguments());
        asked != PanelCommandLine::Asked::Window) {
        return say(PanelCommandLine::text(asked, "the system's own")) ? 0 : 1;
    }
    // Before the window: a second start in this folder only brings the first panel forward.
    norvu::SingleWindow single;
    if (single.handedOver()) {
        return 0;
    }
    norvu::PlatformServices services = norvu::makePlatformServices();
    norvu::MainWindow window(instance);
    single.serve(window);
    norvu::PanelController controller(
        window, window,
        {*services.probe, *services.writer, *services.launcher, *services.programEnd,
         *services.links, services.service.get()});
    return norvu::runWindowSession(window, controller, *services.probe, *services.reader,
                                   [&window] { return norvu::runMessageLoop(window); });
}
