// Real launches under Wine and Wine's own view of the attributes the probe writes. WINEPREFIX
// names the test prefix (its wineserver persistent) while these run.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "file_probe_posix.h"
#include "launcher_posix.h"
#include "script_writer_posix.h"
#include "test_fs.h"
#include "wine_paths_posix.h"

namespace norvu::testfs {
namespace {

using namespace std::chrono_literals;

// Wine's first start in a prefix can take a while on a busy machine.
constexpr auto generous = 120s;

bool waitFor(const std::function<bool()>& condition, std::chrono::seconds limit = generous) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

std::string shellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

class UnderWine : public ::testing::Test {
protected:
    void SetUp() override {
        const char* prefix = std::getenv("WINEPREFIX");
        const char* path = std::getenv("PATH");
        if (prefix == nullptr || *prefix == '\0' || path == nullptr) {
            GTEST_SKIP() << "WINEPREFIX names no test prefix";
        }
        prefix_ = prefix;
        path_ = path;
    }

    // Runs `command` of Wine's in the test prefix, from `directory`, its standard output going to
    // `output`; its exit status.
    [[nodiscard]] int wine(const std::string& directory, const std::string& command,
                           const std::string& output = "/dev/null") const {
        const std::string line =
            "cd " + shellQuoted(directory) + " && WINEPREFIX=" + shellQuoted(prefix_) +
            " WINEDEBUG=-all wine " + command + " >" + shellQuoted(output) + " 2>/dev/null";
        return std::system(line.c_str());
    }

    static bool writeScript(const std::string& work, const std::vector<std::string>& lines) {
        return PosixScriptWriter(WinePaths("", work)).write("norvu.bat", lines);
    }

    TempDir dir_;
    std::string prefix_;
    std::string path_;
};

TEST_F(UnderWine, LaunchRunsTheScriptInANonAsciiWorkingDirectory) {
    const std::string work = join(dir_.path(), "Arbeit \xC3\xBC\xE2\x82\xAC");
    ASSERT_TRUE(makeDirectory(work));
    ASSERT_TRUE(writeScript(
        work, {"@echo off", "Title Norvu V 2.7 Proxy for Windows.......", "echo ran> mark.txt"}));
    PosixLauncher launcher(work, prefix_, path_);

    const auto start = std::chrono::steady_clock::now();
    const LaunchResult result = launcher.launch("norvu.bat");
    ASSERT_TRUE(result.started) << result.reason;
    EXPECT_TRUE(waitFor([&] { return readFile(join(work, "mark.txt")) == "ran\r\n"; }));
    EXPECT_TRUE(waitFor([&] { return !launcher.lastRunActive(); }));
    std::printf("launch to end of run: %lld ms\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - start)
                                           .count()));
}

TEST_F(UnderWine, LastRunIsActiveExactlyWhileTheScriptRuns) {
    const std::string work = join(dir_.path(), "work");
    ASSERT_TRUE(makeDirectory(work));
    ASSERT_TRUE(writeScript(work, {"@echo off", "echo started> started.txt",
                                   "ping -n 4 127.0.0.1 > nul", "echo finished> finished.txt"}));
    PosixLauncher launcher(work, prefix_, path_);

    ASSERT_TRUE(launcher.launch("norvu.bat").started);
    EXPECT_TRUE(launcher.lastRunActive());
    ASSERT_TRUE(waitFor([&] { return kind(join(work, "started.txt")) == Kind::File; }));
    // The script is in its pause now: the run is still going.
    if (kind(join(work, "finished.txt")) == Kind::Missing) {
        EXPECT_TRUE(launcher.lastRunActive());
    }
    ASSERT_TRUE(waitFor([&] { return !launcher.lastRunActive(); }));
    // The process has ended no earlier than the script's last line.
    EXPECT_EQ(kind(join(work, "finished.txt")), Kind::File);
    EXPECT_FALSE(launcher.lastRunActive());
}

TEST_F(UnderWine, InterpreterInTheWorkingDirectoryIsNotRun) {
    const std::string work = join(dir_.path(), "work");
    ASSERT_TRUE(makeDirectory(work));
    const std::string fake = join(work, "wineconsole");
    ASSERT_TRUE(makeFile(fake, "#!/bin/sh\necho ran > \"$(dirname \"$0\")/fake-ran\"\n"));
    ASSERT_EQ(chmod(fake.c_str(), 0755), 0);
    // Wine's own scripts look for more of Wine on PATH: a planted "wine-stable" must not run
    // either.
    ASSERT_TRUE(makeFile(join(work, "wine-stable"), "#!/bin/sh\necho ran > fake-ran\n"));
    ASSERT_EQ(chmod(join(work, "wine-stable").c_str(), 0755), 0);
    ASSERT_TRUE(writeScript(work, {"@echo off", "echo ran> mark.txt"}));
    PosixLauncher launcher(work, prefix_, ".::" + work + ":" + path_);

    ASSERT_TRUE(launcher.launch("norvu.bat").started);
    EXPECT_TRUE(waitFor([&] { return kind(join(work, "mark.txt")) == Kind::File; }));
    EXPECT_TRUE(waitFor([&] { return !launcher.lastRunActive(); }));
    EXPECT_EQ(kind(join(work, "fake-ran")), Kind::Missing);
}

// A prefix that is not there yet: the launch makes its wineserver persistent first, so the server
// (and with it any service the script started) is still there after the script has ended and
// Wine's idle time-out has passed.
TEST_F(UnderWine, ServerOutlivesTheScript) {
    const std::string prefix = join(dir_.path(), "fresh-prefix");
    const std::string work = join(dir_.path(), "work");
    ASSERT_TRUE(makeDirectory(work));
    ASSERT_TRUE(writeScript(work, {"@echo off", "echo ran> mark.txt"}));
    PosixLauncher launcher(work, prefix, path_);

    ASSERT_TRUE(launcher.launch("norvu.bat").started);
    EXPECT_TRUE(waitFor([&] { return kind(join(work, "mark.txt")) == Kind::File; }));
    EXPECT_TRUE(waitFor([&] { return !launcher.lastRunActive(); }));
    // Wine ends an idle server 3 s after its last process; wait well past that.
    std::this_thread::sleep_for(6s);
    const std::string env = "WINEPREFIX=" + shellQuoted(prefix) + " WINEDEBUG=-all ";
    // `wineserver -p` exits with 2 when a server of the prefix is already running.
    const int status = std::system((env + "wineserver -p >/dev/null 2>&1").c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << "status " << status;
    std::system((env + "wineserver -k >/dev/null 2>&1; " + env + "wineserver -w").c_str());
}

TEST_F(UnderWine, AttribSeesWhatTheProbeSetsAndTheOtherWayRound) {
    const std::string driveC = WinePaths::driveCOf(prefix_);
    const std::string name = "norvu-probe-" + std::to_string(getpid());
    const std::string path = join(driveC, name + ".txt");
    ASSERT_TRUE(makeFile(path, "x"));
    PosixFileProbe probe(WinePaths(driveC, dir_.path()));
    const std::string windowsName = "C:\\" + name + ".txt";
    const std::string listing = join(dir_.path(), "attrib.txt");
    const auto attribLine = [&] {
        EXPECT_EQ(wine(dir_.path(), "cmd /c attrib " + shellQuoted(windowsName), listing), 0);
        return readFile(listing).value_or("");
    };

    ASSERT_TRUE(probe.setAttributes(windowsName, FileAttributes::Hidden));
    const std::string hidden = attribLine();
    // attrib puts the letters before the name: "   H   C:\...".
    EXPECT_NE(hidden.substr(0, hidden.find(':')).find('H'), std::string::npos) << hidden;

    ASSERT_EQ(wine(dir_.path(), "cmd /c attrib -h +s " + shellQuoted(windowsName)), 0);
    EXPECT_FALSE(probe.plainTest(windowsName));
    ASSERT_EQ(wine(dir_.path(), "cmd /c attrib -s " + shellQuoted(windowsName)), 0);
    EXPECT_TRUE(probe.plainTest(windowsName));

    ASSERT_TRUE(probe.setAttributes(windowsName, FileAttributes::Normal));
    const std::string normal = attribLine();
    EXPECT_EQ(normal.substr(0, normal.find(':')).find_first_of("HSR"), std::string::npos) << normal;
    EXPECT_TRUE(probe.remove(windowsName));
}

}  // namespace
}  // namespace norvu::testfs
