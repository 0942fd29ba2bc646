// Bad input through the real controller, the real Linux platform and the window's title step: one
// table, each row saying what it sets up, what the panel is then made to do, and what must hold
// afterwards. What the version file's bytes make of the title is the version-file table's, run by
// the platform tests; here is what stands at its name. Every row also requires that the process
// survives and that nothing on disk other than "norvu.bat" itself is changed, added or lost.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "panel/layout.h"
#include "panel/panel_controller.h"
#include "panel/texts.h"
#include "platform/file_probe_linux.h"
#include "platform/script_writer_linux.h"
#include "platform/text_reader_linux.h"
#include "platform/wine_paths_linux.h"
#include "tests/support/button_states.h"
#include "tests/support/golden_scripts.h"
#include "tests/support/pending_action.h"
#include "tests/support/recording_doubles.h"
#include "tests/support/sandbox.h"
#include "window/core/title_step.h"

namespace norvu {
namespace {

namespace fs = std::filesystem;

using testing::actionText;
using testing::ButtonState;
using testing::golden;
using testing::RecordingLauncher;
using testing::RecordingProgramEnd;
using testing::RecordingView;
using testing::Sandbox;
using testing::ScriptedDialogs;
using testing::Shown;

constexpr uid_t otherUser = 65534;  // nobody
constexpr std::size_t twentyMiB = 20U << 20U;

std::string titled(std::string_view line) {
    return std::string(texts::titlePrefix) + std::string(line);
}

// A ramfs, which keeps no extended attributes, mounted on a fresh directory for one test.
class RamfsMount {
public:
    RamfsMount() {
        if (mount("norvu-test", dir_.path().c_str(), "ramfs", MS_NOSUID | MS_NODEV, "mode=0755") !=
            0) {
            failure_ = std::string("mount -t ramfs: ") + std::strerror(errno);
        }
    }
    RamfsMount(const RamfsMount&) = delete;
    RamfsMount& operator=(const RamfsMount&) = delete;
    ~RamfsMount() {
        if (failure_.empty()) {
            umount2(dir_.path().c_str(), MNT_DETACH);
        }
    }

    [[nodiscard]] const std::string& path() const { return dir_.path(); }
    /// Why there is no mount; empty when there is one.
    [[nodiscard]] const std::string& failure() const { return failure_; }

private:
    testing::TempDir dir_;
    std::string failure_;
};

// While it lives the process acts as another user, who may not read what the test's user made
// unreadable even when that user is root.
class AsAnotherUser {
public:
    AsAnotherUser() : root_(geteuid() == 0), switched_(root_ && seteuid(otherUser) == 0) {}
    AsAnotherUser(const AsAnotherUser&) = delete;
    AsAnotherUser& operator=(const AsAnotherUser&) = delete;
    ~AsAnotherUser() {
        if (switched_ && seteuid(0) != 0) {
            std::abort();
        }
    }

    /// True when the test runs as root and could not change user.
    [[nodiscard]] bool failed() const { return root_ && !switched_; }

private:
    bool root_;
    bool switched_;
};

// The events a row drives the panel with. `load` is the window's load: the title step, then the
// controller's start-up states.
enum class Event { Load, LoadAsAnotherUser, Install, Reset, Uninstall, Apply, Exit };

// Where the sandbox lies.
enum class Disk { TemporaryDirectory, WithoutExtendedAttributes };

// The panel of one row: real probe, writer and reader over the sandbox, recording window doubles.
struct Battery {
    explicit Battery(Sandbox& s) : sandbox(s), root(s.root()), driveC(s.driveC()) {}

    void start() {
        paths.emplace(driveC, sandbox.workingDirectory());
        probe.emplace(*paths);
        writer.emplace(*paths);
        reader.emplace(*paths);
        controller.emplace(view, dialogs,
                           PanelController::Services{*probe, *writer, launcher, programEnd, links});
    }

    void run(Event event) {
        switch (event) {
            case Event::Load:
                load();
                break;
            case Event::LoadAsAnotherUser: {
                const AsAnotherUser asAnotherUser;
                if (asAnotherUser.failed()) {
                    GTEST_SKIP() << "root cannot act as user " << otherUser << " here";
                }
                load();
                break;
            }
            case Event::Install:
                controller->onInstallClick();
                break;
            case Event::Reset:
                controller->onResetClick();
                break;
            case Event::Uninstall:
                controller->onUninstallClick();
                break;
            case Event::Apply:
                controller->onApplyClick();
                break;
            case Event::Exit:
                controller->onExitClick();
                break;
        }
    }

    void load() {
        versionFileFound = probe->plainTest(layout::versionFile);
        title = TitleStep::title(*probe, *reader);
        controller->onLoad();
    }

    // Drive C: as a Wine prefix gives it, from the values $WINEPREFIX and $HOME would have.
    void useWinePrefix(const char* winePrefix, const fs::path& home) {
        driveC = WinePaths::driveCOf(WinePaths::prefixFrom(winePrefix, home.c_str()));
    }

    void makeBundle() const { sandbox.makeDir("norvu\\sbin"); }
    void makeVersionFile(std::string_view content) const {
        sandbox.makeFile(layout::versionFile, content);
    }

    [[nodiscard]] std::string script() const { return sandbox.read(layout::actionScript); }
    [[nodiscard]] bool scriptIsARegularFile() const {
        return fs::is_regular_file(fs::symlink_status(sandbox.native(layout::actionScript)));
    }
    [[nodiscard]] bool scriptHidden() const {
        return testing::rawAttributes(sandbox.native(layout::actionScript)) ==
               testing::Attributes{.hidden = true};
    }

    // Peak memory growth, in KiB, of the title step run in a child process, whose peak starts at
    // what it holds when it is forked rather than at the peak this process has had.
    [[nodiscard]] long titleMemoryGrowthKiB() const {
        std::array<int, 2> pipeEnds{};
        if (pipe(pipeEnds.data()) != 0) {
            return -1;
        }
        const pid_t child = fork();
        if (child < 0) {
            ::close(pipeEnds[0]);
            ::close(pipeEnds[1]);
            return -1;
        }
        if (child == 0) {
            rusage before{};
            getrusage(RUSAGE_SELF, &before);
            LinuxTextReader childReader(*paths);
            const std::string childTitle = TitleStep::title(*probe, childReader);
            rusage after{};
            getrusage(RUSAGE_SELF, &after);
            const long growth = !childTitle.empty() ? after.ru_maxrss - before.ru_maxrss : -1;
            const ssize_t ignored = ::write(pipeEnds[1], &growth, sizeof growth);
            static_cast<void>(ignored);
            _exit(0);
        }
        ::close(pipeEnds[1]);
        long growth = -1;
        if (::read(pipeEnds[0], &growth, sizeof growth) != sizeof growth) {
            growth = -1;
        }
        ::close(pipeEnds[0]);
        int status = 0;
        waitpid(child, &status, 0);
        return growth;
    }

    Sandbox& sandbox;
    fs::path root;       // the sandbox's directory, for set-ups beside the working directory
    std::string driveC;  // stands for "C:\": the sandbox's c/ unless a row gives a Wine prefix
    std::optional<WinePaths> paths;
    std::optional<LinuxFileProbe> probe;
    std::optional<LinuxScriptWriter> writer;
    std::optional<LinuxTextReader> reader;
    RecordingView view;
    ScriptedDialogs dialogs;
    RecordingLauncher launcher;
    RecordingProgramEnd programEnd;
    testing::ScriptedLinks links;
    std::optional<PanelController> controller;
    std::string title;
    bool versionFileFound = false;  // the plain test's verdict on the version file at load
};

struct BadInput {
    const char* name;
    std::function<void(Battery&)> setUp;
    std::vector<Event> events;
    // Besides no crash and nothing but "norvu.bat" changed or lost.
    std::function<void(const Battery&)> holds;
    Disk disk = Disk::TemporaryDirectory;
};

using namespace testing::states;
const Shown noScript{"File does not exist.", "Norvu Utility", false};

void holdsTitle(const Battery& b, const std::string& title, bool found) {
    EXPECT_EQ(b.title, title);
    EXPECT_EQ(b.versionFileFound, found);
}

// The start-up states with nothing installed.
void holdsNothingInstalled(const Battery& b) {
    EXPECT_EQ(b.view[Button::Install], installOffered);
    EXPECT_EQ(b.view[Button::Uninstall], uninstallWithdrawn);
    EXPECT_EQ(b.view[Button::Reset], resetOff);
}

// An action click whose script could not be written: Apply armed all the same, then "File does not
// exist." and nothing launched.
void holdsNoScriptWrittenOrRun(const Battery& b) {
    EXPECT_FALSE(b.scriptIsARegularFile());
    EXPECT_EQ(b.dialogs.shown, std::vector<Shown>{noScript});
    EXPECT_TRUE(b.launcher.launched.empty());
    EXPECT_FALSE(b.view[Button::Apply].enabled);
    EXPECT_FALSE(b.view[Button::Install].enabled);
}

void holdsHiddenScript(const Battery& b, const std::string& script) {
    EXPECT_TRUE(b.scriptIsARegularFile());
    EXPECT_EQ(b.script(), script);
    EXPECT_TRUE(b.scriptHidden());
    EXPECT_TRUE(b.view[Button::Apply].enabled);
}

void writeLongLine(const fs::path& path, std::size_t length, std::string_view after) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    const std::string chunk(1U << 20U, 'x');
    for (std::size_t written = 0; written < length; written += chunk.size()) {
        out.write(chunk.data(),
                  static_cast<std::streamsize>(std::min(chunk.size(), length - written)));
    }
    out.write(after.data(), static_cast<std::streamsize>(after.size()));
}

// A file and a directory outside the working directory, hidden and read-only where that can be set.
void makeOutsideTargets(const Battery& b) {
    const fs::path outside = b.root / "outside";
    fs::create_directories(outside / "dir");
    std::ofstream(outside / "target.txt") << "precious";
    std::ofstream(outside / "dir" / "keep.txt") << "kept";
    ASSERT_TRUE(
        testing::setRawAttributes(outside / "target.txt", {.hidden = true, .readOnly = true}));
}

const std::vector<BadInput> badInputs = {
    // ---- The version file "norvu\system32\norvu.dll"
    {"VersionFileAbsent",
     [](Battery&) {},
     {Event::Load},
     [](const Battery& b) {
         holdsTitle(b, titled(""), false);
         holdsNothingInstalled(b);
     }},
    {"VersionFileHidden",
     [](Battery& b) {
         b.makeVersionFile("2.7.0\r\n");
         b.sandbox.setAttributes(layout::versionFile, {.hidden = true});
     },
     {Event::Load},
     [](const Battery& b) { holdsTitle(b, titled(""), false); }},
    {"VersionFileSystem",
     [](Battery& b) {
         b.makeVersionFile("2.7.0\r\n");
         b.sandbox.setAttributes(layout::versionFile, {.system = true});
     },
     {Event::Load},
     [](const Battery& b) { holdsTitle(b, titled(""), false); }},
    {"VersionFileIsADirectory",
     [](Battery& b) { b.sandbox.makeFile("norvu\\system32\\norvu.dll\\inside.txt", "2.7.0\r\n"); },
     {Event::Load},
     [](const Battery& b) { holdsTitle(b, titled(""), false); }},
    // The title keeps the first 1,024 characters; reading holds no more than that in memory.
    {"VersionFileOneLineOf20MB",
     [](Battery& b) { writeLongLine(b.sandbox.native(layout::versionFile), twentyMiB, ""); },
     {Event::Load},
     [](const Battery& b) {
         holdsTitle(b, titled(std::string(TextReader::maxLineLength, 'x')), true);
         const long growth = b.titleMemoryGrowthKiB();
         EXPECT_GE(growth, 0);
         EXPECT_LT(growth, 8 * 1024) << "KiB of peak memory to read a 20 MiB line";
     }},
    {"VersionFileLineOf20MBThenTheLastLine",
     [](Battery& b) {
         writeLongLine(b.sandbox.native(layout::versionFile), twentyMiB, "\r\n2.7.0.114");
     },
     {Event::Load},
     [](const Battery& b) { holdsTitle(b, titled("2.7.0.114"), true); }},
    // Found by the plain test, refused by open(): the bare prefix, no crash.
    {"VersionFileUnreadable",
     [](Battery& b) {
         b.makeVersionFile("2.7.0\r\n");
         for (const fs::path& directory :
              {b.root, fs::path(b.sandbox.native("")), fs::path(b.sandbox.native("norvu")),
               fs::path(b.sandbox.native("norvu\\system32"))}) {
             fs::permissions(directory, fs::perms::others_read | fs::perms::others_exec,
                             fs::perm_options::add);
         }
         fs::permissions(b.sandbox.native(layout::versionFile), fs::perms::none);
     },
     {Event::LoadAsAnotherUser},
     [](const Battery& b) {
         holdsTitle(b, titled(""), true);
         holdsNothingInstalled(b);
     }},
    // Opens as a regular file, and the first read() fails.
    {"VersionFileReadFails",
     [](Battery& b) {
         b.sandbox.makeDir("norvu\\system32");
         fs::create_symlink("/proc/self/mem", b.sandbox.native(layout::versionFile));
     },
     {Event::Load},
     [](const Battery& b) { holdsTitle(b, titled(""), true); }},

    // Neither is a regular file, so neither is read: no wait on a writer, no endless line.
    {"VersionFileIsAFifo",
     [](Battery& b) {
         b.sandbox.makeDir("norvu\\system32");
         ASSERT_EQ(mkfifo(b.sandbox.native(layout::versionFile).c_str(), 0644), 0);
     },
     {Event::Load},
     [](const Battery& b) { holdsTitle(b, titled(""), false); }},
    {"VersionFileLinksToDevZero",
     [](Battery& b) {
         b.sandbox.makeDir("norvu\\system32");
         fs::create_symlink("/dev/zero", b.sandbox.native(layout::versionFile));
     },
     {Event::Load},
     [](const Battery& b) { holdsTitle(b, titled(""), false); }},

    // ---- Whatever stands at "norvu.bat"
    {"ScriptLeftHiddenSystemReadOnly",
     [](Battery& b) {
         b.makeBundle();
         b.sandbox.makeFile(layout::actionScript, "echo stale\r\n");
         b.sandbox.setAttributes(layout::actionScript,
                                 {.hidden = true, .system = true, .readOnly = true});
     },
     {Event::Install},
     [](const Battery& b) {
         holdsHiddenScript(b, golden("Install"));
         EXPECT_FALSE(b.view[Button::Install].enabled);
     }},
    // Neither deleted nor emptied; Apply is armed and then finds no script.
    {"ScriptNameIsADirectoryWithFiles",
     [](Battery& b) {
         b.makeBundle();
         b.sandbox.makeFile("norvu.bat\\keep.txt", "precious");
         b.sandbox.makeFile("norvu.bat\\sub\\more.txt", "also precious");
     },
     {Event::Install, Event::Apply},
     [](const Battery& b) {
         holdsNoScriptWrittenOrRun(b);
         EXPECT_EQ(b.sandbox.read("norvu.bat\\keep.txt"), "precious");
     }},
    // Windows matches the name in any case: a directory "NORVU.BAT" stands in the script's place.
    {"ScriptNameInAnotherCaseIsADirectory",
     [](Battery& b) {
         b.makeBundle();
         b.sandbox.makeFile("NORVU.BAT\\keep.txt", "precious");
     },
     {Event::Install, Event::Apply},
     [](const Battery& b) {
         holdsNoScriptWrittenOrRun(b);
         EXPECT_FALSE(fs::exists(fs::symlink_status(b.sandbox.native(layout::actionScript))));
     }},
    // The link is replaced by the script; its target keeps its bytes and attributes.
    {"ScriptNameIsALinkToAFileOutside",
     [](Battery& b) {
         b.makeBundle();
         makeOutsideTargets(b);
         fs::create_symlink(b.root / "outside" / "target.txt",
                            b.sandbox.native(layout::actionScript));
     },
     {Event::Install},
     [](const Battery& b) { holdsHiddenScript(b, golden("Install")); }},
    {"ScriptNameIsALinkToADirectory",
     [](Battery& b) {
         makeOutsideTargets(b);
         fs::create_symlink(b.root / "outside" / "dir", b.sandbox.native(layout::actionScript));
     },
     {Event::Uninstall},
     [](const Battery& b) { holdsHiddenScript(b, golden("Uninstall")); }},
    {"ScriptNameIsADanglingLink",
     [](Battery& b) {
         fs::create_symlink(b.root / "nowhere", b.sandbox.native(layout::actionScript));
     },
     {Event::Uninstall},
     [](const Battery& b) {
         holdsHiddenScript(b, golden("Uninstall"));
         EXPECT_FALSE(fs::exists(b.root / "nowhere"));
     }},
    // Exit removes the link itself, never its target.
    {"ExitWithALinkToAFileOutside",
     [](Battery& b) {
         makeOutsideTargets(b);
         fs::create_symlink(b.root / "outside" / "target.txt",
                            b.sandbox.native(layout::actionScript));
     },
     {Event::Exit},
     [](const Battery& b) {
         EXPECT_FALSE(fs::exists(fs::symlink_status(b.sandbox.native(layout::actionScript))));
         EXPECT_EQ(b.programEnd.ends, 1);
     }},

    // ---- The working directory and drive C:
    {"WorkingDirectoryReadOnly",
     [](Battery& b) {
         b.makeBundle();
         if (!b.sandbox.makeWorkingDirectoryUnwritable()) {
             GTEST_SKIP() << "this machine cannot make a directory unwritable for the test's user";
         }
     },
     {Event::Install, Event::Apply},
     holdsNoScriptWrittenOrRun},
    // A script left from an earlier run that can no longer be removed is not what Apply runs: this
    // click wrote nothing.
    {"WorkingDirectoryReadOnlyWithAScriptLeft",
     [](Battery& b) {
         b.makeBundle();
         b.sandbox.makeFile(layout::actionScript, "echo earlier uninstall\r\n");
         b.sandbox.setAttributes(layout::actionScript, {.hidden = true});
         if (!b.sandbox.makeWorkingDirectoryUnwritable()) {
             GTEST_SKIP() << "this machine cannot make a directory unwritable for the test's user";
         }
     },
     {Event::Install, Event::Apply},
     [](const Battery& b) {
         EXPECT_EQ(b.script(), "echo earlier uninstall\r\n");
         EXPECT_EQ(b.dialogs.shown, std::vector<Shown>{noScript});
         EXPECT_TRUE(b.launcher.launched.empty());
         EXPECT_FALSE(b.view[Button::Apply].enabled);
     }},
    {"DriveCMissing",
     [](Battery& b) {
         fs::create_directories(b.root / "prefix");
         b.useWinePrefix((b.root / "prefix").c_str(), b.root / "home");
     },
     {Event::Load, Event::Reset},
     [](const Battery& b) {
         holdsNothingInstalled(b);
         holdsHiddenScript(b, golden("ResetWithoutVariableData"));
         EXPECT_EQ(actionText(b.controller->action()), "reset");
     }},
    // The link is what Wine takes as drive C:, so an installation in drive_c beside it is not seen.
    {"DosdevicesCDangling",
     [](Battery& b) {
         const fs::path prefix = b.root / "prefix";
         fs::create_directories(prefix / "dosdevices");
         fs::create_directories(prefix / "drive_c" / "norvu" / "etc");
         fs::create_directories(prefix / "drive_c" / "norvu" / "var" / "logs");
         fs::create_symlink("../gone", prefix / "dosdevices" / "c:");
         b.useWinePrefix(prefix.c_str(), b.root / "home");
     },
     {Event::Load, Event::Reset},
     [](const Battery& b) {
         holdsNothingInstalled(b);
         holdsHiddenScript(b, golden("ResetWithoutVariableData"));
     }},
    // $WINEPREFIX wins over $HOME/.wine even when it names a file: no drive C: at all.
    {"WinePrefixNamesAFile",
     [](Battery& b) {
         std::ofstream(b.root / "prefix-file") << "not a prefix";
         fs::create_directories(b.root / "home" / ".wine" / "drive_c" / "norvu" / "etc");
         b.useWinePrefix((b.root / "prefix-file").c_str(), b.root / "home");
     },
     {Event::Load, Event::Reset},
     [](const Battery& b) {
         holdsNothingInstalled(b);
         holdsHiddenScript(b, golden("ResetWithoutVariableData"));
     }},
    // Wine refuses a relative prefix, and so does the panel: no drive C:.
    {"WinePrefixRelative",
     [](Battery& b) {
         fs::create_directories(b.root / "home" / ".wine" / "drive_c" / "norvu" / "etc");
         b.useWinePrefix("relative/prefix", b.root / "home");
         EXPECT_EQ(b.driveC, "");
     },
     {Event::Load, Event::Reset},
     [](const Battery& b) {
         holdsNothingInstalled(b);
         holdsHiddenScript(b, golden("ResetWithoutVariableData"));
     }},

    // ---- A file system that keeps no extended attributes: nothing can be hidden, so the script
    // stays visible, and Apply runs it all the same.
    {"NoExtendedAttributes",
     [](Battery& b) {
         b.makeBundle();
         b.makeVersionFile("2.7.0\r\n");
     },
     {Event::Load, Event::Install, Event::Apply},
     [](const Battery& b) {
         holdsTitle(b, titled("2.7.0"), true);
         EXPECT_EQ(b.script(), golden("Install"));
         EXPECT_FALSE(b.scriptHidden());
         EXPECT_EQ(b.launcher.launched, std::vector<std::string>{"norvu.bat"});
         EXPECT_TRUE(b.dialogs.shown.empty());
     },
     Disk::WithoutExtendedAttributes},
};

// Failure messages name the row rather than dumping its bytes.
void PrintTo(const BadInput& row, std::ostream* out) {
    *out << row.name;
}

class BadInputs : public ::testing::TestWithParam<BadInput> {};

TEST_P(BadInputs, GiveTheDocumentedResultAndLoseNothing) {
    const BadInput& row = GetParam();
    std::optional<RamfsMount> ramfs;
    if (row.disk == Disk::WithoutExtendedAttributes) {
        ramfs.emplace();
        if (!ramfs->failure().empty()) {
            GTEST_SKIP() << "no file system without extended attributes can be made here ("
                         << ramfs->failure() << "); mounting a ramfs needs CAP_SYS_ADMIN";
        }
    }
    Sandbox sandbox(ramfs ? ramfs->path() : fs::temp_directory_path().string());
    Battery battery(sandbox);
    row.setUp(battery);
    if (IsSkipped() || HasFatalFailure()) {
        return;
    }
    battery.start();
    const Sandbox::Snapshot before = sandbox.snapshot();
    for (const Event event : row.events) {
        battery.run(event);
        if (IsSkipped()) {
            return;
        }
    }
    const Sandbox::Snapshot after = sandbox.snapshot();
    EXPECT_EQ(sandbox.snapshotWithout(after, layout::actionScript),
              sandbox.snapshotWithout(before, layout::actionScript));
    row.holds(battery);
}

INSTANTIATE_TEST_SUITE_P(Rows, BadInputs, ::testing::ValuesIn(badInputs),
                         [](const ::testing::TestParamInfo<BadInput>& row) {
                             return std::string(row.param.name);
                         });

}  // namespace
}  // namespace norvu
