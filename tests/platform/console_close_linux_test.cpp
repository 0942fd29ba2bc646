// The close box of a run's console window, as an X window manager sends it: the console is asked
// to close by the WM_DELETE_WINDOW message of WM_PROTOCOLS. Under Wine that ends the run at once,
// the script's cmd with it, before cmd writes the script's exit code: the launcher then tells a
// run that did not reach its own end. Runs on an X server of its own, in a prefix of its own.

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/launcher_linux.h"
#include "platform/script_writer_linux.h"
#include "platform/wine_paths_linux.h"
#include "tests/support/native_files.h"
#include "tests/support/wait_until.h"
#include "tests/support/wine_prefix.h"
#include "tests/support/x_close_box.h"

namespace norvu::testing {
namespace {

TEST(ConsoleCloseBox, EndsTheRunWhichThenSaysItDidNotReachItsEnd) {
    const WinePrefix wine;
    const char* path = std::getenv("PATH");
    ASSERT_TRUE(wine.valid() && path != nullptr) << "WINEPREFIX names no test prefix";
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "no X server on DISPLAY";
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
    ASSERT_TRUE(launcher.launch("norvu.bat", *script).started());
    // Whatever happens, the script is let go when the test ends.
    struct LetGo {
        std::string go;
        ~LetGo() { makeFile(go); }
    } letGo{join(work, "go.txt")};

    ASSERT_TRUE(waitUntil([&] { return kind(join(work, "started.txt")) == Kind::File; }));
    ASSERT_TRUE(waitUntil([&] { return clickCloseBoxOf(title); }))
        << "no console window named " << title;

    const std::optional<std::intptr_t> waitable = launcher.runEndWaitable();
    ASSERT_TRUE(waitable);
    pollfd ended{static_cast<int>(*waitable), POLLIN, 0};
    ASSERT_EQ(poll(&ended, 1, static_cast<int>(timeLeft().count())), 1);
    const std::optional<RunEnd> end = launcher.takeRunEnd();
    ASSERT_TRUE(end);
    EXPECT_EQ(end->kind, RunEnd::Kind::ConsoleClosed);
    EXPECT_EQ(kind(join(work, "finished.txt")), Kind::Missing);
}

}  // namespace
}  // namespace norvu::testing
