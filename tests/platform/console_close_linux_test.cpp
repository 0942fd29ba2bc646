// The close box of a run's console window, as an X window manager sends it: the console is asked
// to close by the WM_DELETE_WINDOW message of WM_PROTOCOLS. Under Wine that ends the run at once,
// the script's cmd with it, before cmd writes the script's exit code: the launcher then tells a
// run that did not reach its own end. Runs on an X server of its own, in a prefix of its own.

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "platform/launcher_linux.h"
#include "platform/script_writer_linux.h"
#include "platform/wine_paths_linux.h"
#include "tests/support/native_files.h"
#include "tests/support/wait_until.h"
#include "tests/support/wine_prefix.h"
// Last: Xlib's macros (None, Bool) would replace names in the headers above.
#include <X11/Xlib.h>

namespace norvu::testing {
namespace {

struct CloseDisplay {
    void operator()(Display* display) const { XCloseDisplay(display); }
};

// The top-level window below `root` whose name is `title`, as Wine names a console's window after
// its script's Title; 0 while there is none.
Window windowNamed(Display* display, Window root, const std::string& title) {
    Window parent = 0;
    Window rootReturn = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, root, &rootReturn, &parent, &children, &count) == 0) {
        return 0;
    }
    Window found = 0;
    for (unsigned int i = 0; i < count && found == 0; ++i) {
        char* name = nullptr;
        if (XFetchName(display, children[i], &name) != 0 && name != nullptr) {
            if (title == name) {
                found = children[i];
            }
            XFree(name);
        }
    }
    if (children != nullptr) {
        XFree(children);
    }
    return found;
}

// What a window manager sends for a click on the window's close box.
void sendCloseBox(Display* display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
}

TEST(ConsoleCloseBox, EndsTheRunWhichThenSaysItDidNotReachItsEnd) {
    const WinePrefix wine;
    const char* path = std::getenv("PATH");
    ASSERT_TRUE(wine.valid() && path != nullptr) << "WINEPREFIX names no test prefix";
    const std::unique_ptr<Display, CloseDisplay> display(XOpenDisplay(nullptr));
    ASSERT_TRUE(display) << "no X server on DISPLAY";
    TempDir dir;
    const std::string work = join(dir.path(), "work");
    ASSERT_TRUE(makeDirectory(work));
    const std::string title = "norvu-close-box-" + std::to_string(getpid());
    const std::optional<std::string> script =
        LinuxScriptWriter(WinePaths("", work))
            .write("norvu.bat", {"@echo off", "Title " + title, "echo started> started.txt",
                                 ":wait", "if exist go.txt goto done", "ping -n 2 127.0.0.1 > nul",
                                 "goto wait", ":done", "echo finished> finished.txt"});
    ASSERT_TRUE(script);
    LinuxLauncher launcher(work, wine.root(), path, join(dir.path(), "records"));
    ASSERT_TRUE(launcher.launch("norvu.bat", *script).started);
    // Whatever happens, the script is let go when the test ends.
    struct LetGo {
        std::string go;
        ~LetGo() { makeFile(go); }
    } letGo{join(work, "go.txt")};

    ASSERT_TRUE(waitUntil([&] { return kind(join(work, "started.txt")) == Kind::File; }));
    Window console = 0;
    ASSERT_TRUE(waitUntil([&] {
        console = windowNamed(display.get(), XDefaultRootWindow(display.get()), title);
        return console != 0;
    })) << "no console window named "
        << title;
    sendCloseBox(display.get(), console);

    const std::optional<std::intptr_t> waitable = launcher.runEndWaitable();
    ASSERT_TRUE(waitable);
    pollfd ended{static_cast<int>(*waitable), POLLIN, 0};
    ASSERT_EQ(poll(&ended, 1, static_cast<int>(timeLeft().count())), 1);
    EXPECT_EQ(launcher.takeEndCause(),
              "cmd.exe was ended before the script, without its exit code.");
    EXPECT_EQ(kind(join(work, "finished.txt")), Kind::Missing);
}

}  // namespace
}  // namespace norvu::testing
