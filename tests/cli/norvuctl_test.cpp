// norvuctl as a user runs it, the Linux program and norvuctl.exe under Wine, in the test prefix
// against the stand-in proxy: the actions' road, each refusal, a failing script, and a run with no
// input, no display and a pipe for its output. After every case norvu.bat is gone, and nothing
// outside the working directory and what the action is for has changed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "command_runner.h"
#include "golden_scripts.h"
#include "layout.h"
#include "native_files.h"
#include "sandbox.h"
#include "wait_until.h"
#include "wine_prefix.h"

namespace norvu::testing {
namespace {

using namespace std::chrono_literals;

struct FrontEnd {
    const char* name;
    bool windows;  // norvuctl.exe under Wine, else the Linux program
};

void PrintTo(const FrontEnd& frontEnd, std::ostream* out) {
    *out << frontEnd.name;
}

using Tree = std::map<std::string, std::string>;

// Every entry at or below `root`, with its kind, bytes and attributes.
void describe(const std::string& root, Tree& tree) {
    const Kind what = kind(root);
    std::string entry = what == Kind::File        ? "file " + readFile(root).value_or("?")
                        : what == Kind::Directory ? "directory"
                        : what == Kind::Link      ? "link to " + linkTarget(root)
                        : what == Kind::Missing   ? "missing"
                                                  : "other";
    tree[root] = entry + " " + attributeText(root);
    if (what == Kind::Directory) {
        for (const std::string& name : list(root)) {
            describe(join(root, name), tree);
        }
    }
}

// What a process with no standard input, no display and a pipe as its output did: its exit code,
// its output, and whether the pipe had reached its end by the time it ended, as a remote shell
// waits for.
struct PipedRun {
    int exitCode = -1;
    std::string output;
    bool pipeEnded = false;
};

class Norvuctl : public ::testing::TestWithParam<FrontEnd> {
protected:
    void SetUp() override {
        ASSERT_TRUE(prefix_.valid()) << "WINEPREFIX must name the test prefix";
        std::string why;
        ASSERT_TRUE(prefix_.clearInstallation(why)) << why;
        sandbox_.emplace(Sandbox::OnDrive{prefix_.driveC()});
        std::filesystem::copy(NORVU_DEMO_BUNDLE_DIR, sandbox_->native("norvu"),
                              std::filesystem::copy_options::recursive);
        outside_ = join(sandbox_->root(), "outside");
        for (const char* file : {"a.log", "sub/c.log", "keep.txt"}) {
            ASSERT_TRUE(makeFile(join(outside_, file), "precious"));
        }
        sandbox_->makeFile(decoy, "decoy\r\n");
        // The run records of the Linux program, kept apart from the user's own.
        ASSERT_TRUE(makeDirectory(join(sandbox_->root(), "runtime")));
        work_ = watch({sandbox_->workingDirectory()});
        outsideBefore_ = watch({outside_, sandbox_->native(decoy)});
    }

    void TearDown() override {
        if (sandbox_) {
            EXPECT_FALSE(sandbox_->exists(layout::actionScript)) << "norvu.bat was left behind";
            EXPECT_EQ(watch({sandbox_->workingDirectory()}), work_)
                << "the working directory changed";
            EXPECT_EQ(watch({outside_, sandbox_->native(decoy)}), outsideBefore_)
                << "something outside changed";
            sandbox_->remove(decoy);
        }
    }

    [[nodiscard]] std::vector<std::string> program(const std::vector<std::string>& arguments) {
        std::vector<std::string> argv = GetParam().windows
                                            ? std::vector<std::string>{"wine", NORVUCTL_EXE}
                                            : std::vector<std::string>{NORVUCTL};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return argv;
    }

    /// norvuctl with these arguments, started in `directory` (default: the working directory).
    CommandResult norvuctl(const std::vector<std::string>& arguments,
                           std::optional<std::string> directory = std::nullopt) {
        return CommandRunner::run(program(arguments),
                                  directory.value_or(sandbox_->workingDirectory()),
                                  WinePrefix::scriptRun, environment());
    }

    [[nodiscard]] std::vector<std::string> environment() const {
        return {"XDG_RUNTIME_DIR=" + join(sandbox_->root(), "runtime"), "WINEDEBUG=-all"};
    }

    /// norvuctl with these arguments, without standard input (not even /dev/null), without
    /// DISPLAY, its output into a pipe.
    PipedRun piped(const std::vector<std::string>& arguments) {
        PipedRun run;
        int pipeEnds[2];
        if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
            return run;
        }
        std::vector<std::string> argv = program(arguments);
        std::vector<std::string> variables = environment();
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string variable = *entry;
            if (!variable.starts_with("DISPLAY=") && !variable.starts_with("XDG_RUNTIME_DIR=") &&
                !variable.starts_with("WINEDEBUG=")) {
                variables.push_back(variable);
            }
        }
        std::vector<char*> args;
        for (std::string& each : argv) {
            args.push_back(each.data());
        }
        args.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& each : variables) {
            envp.push_back(each.data());
        }
        envp.push_back(nullptr);
        const std::string& directory = sandbox_->workingDirectory();
        std::fflush(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(pipeEnds[1], 1);
            dup2(pipeEnds[1], 2);
            close(0);
            if (chdir(directory.c_str()) == 0) {
                execvpe(args[0], args.data(), envp.data());
            }
            _exit(127);
        }
        close(pipeEnds[1]);
        if (pid < 0) {
            close(pipeEnds[0]);
            return run;
        }
        // Read until the pipe ends, which it must by the time the process has ended.
        bool ended = false;
        std::optional<std::chrono::steady_clock::time_point> exited;
        int status = 0;
        while (!ended) {
            if (!exited && waitpid(pid, &status, WNOHANG) == pid) {
                exited = std::chrono::steady_clock::now();
            }
            if (exited && std::chrono::steady_clock::now() - *exited > 10s) {
                break;  // still open: some process it left holds its output
            }
            pollfd readable{pipeEnds[0], POLLIN, 0};
            if (poll(&readable, 1, 100) > 0) {
                char buffer[4096];
                const ssize_t count = ::read(pipeEnds[0], buffer, sizeof buffer);
                if (count <= 0) {
                    ended = true;
                } else {
                    run.output.append(buffer, static_cast<std::size_t>(count));
                }
            }
        }
        close(pipeEnds[0]);
        if (!exited) {
            waitpid(pid, &status, 0);
        }
        run.pipeEnded = ended;
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return run;
    }

    /// Every entry at or below each root.
    [[nodiscard]] static Tree watch(const std::vector<std::string>& roots) {
        Tree tree;
        for (const std::string& root : roots) {
            describe(root, tree);
        }
        return tree;
    }
    /// What no case may change: the outside directory, the decoy, and the installation.
    [[nodiscard]] Tree everything() const {
        return watch({outside_, sandbox_->native(decoy), sandbox_->native("C:\\norvu")});
    }
    [[nodiscard]] std::string windowsPath(const std::string& native) const {
        std::string path = "Z:" + native;
        std::replace(path.begin(), path.end(), '/', '\\');
        return path;
    }
    [[nodiscard]] std::string pid() const {
        const std::string text = sandbox_->read(layout::pidFile);
        return text.substr(0, text.find('\r'));
    }

    static constexpr const char* decoy = "C:\\norvuctl-decoy.log";
    WinePrefix prefix_;
    std::optional<Sandbox> sandbox_;
    std::string outside_;
    Tree work_;
    Tree outsideBefore_;
};

bool appendToFile(const std::string& path, const std::string& text) {
    return makeFile(path, readFile(path).value_or("") + text);
}

const std::string nothingInstalled =
    "installed: no\nrunning: no\nhas run: no\noffered: install\nservice: absent\n";

TEST_P(Norvuctl, InstallResetUninstallAndTheirRefusals) {
    CommandResult run = norvuctl({"status"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output, nothingInstalled);

    Tree before = everything();
    run = norvuctl({"reset", "--yes"});
    EXPECT_EQ(run.exitCode, 69) << run.output;
    EXPECT_EQ(run.output, "norvuctl: reset is not offered now: the proxy is not installed\n");
    EXPECT_EQ(everything(), before);

    // Started elsewhere, told where to work.
    const std::string directory = GetParam().windows ? windowsPath(sandbox_->workingDirectory())
                                                     : sandbox_->workingDirectory();
    run = norvuctl({"-C", directory, "install"}, sandbox_->root());
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("norvu: service norvu installed"), std::string::npos) << run.output;
    EXPECT_EQ(prefix_.serviceState(), ServiceState::Running);
    EXPECT_EQ(sandbox_->read("C:\\norvu\\sbin\\norvu.exe"),
              sandbox_->read("norvu\\sbin\\norvu.exe"));
    EXPECT_FALSE(sandbox_->exists(layout::actionScript));

    run = norvuctl({"status", "--json"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output,
              "{\"installed\":true,\"running\":true,\"hasRun\":true,\"offered\":[\"reset\","
              "\"uninstall\"],\"resetCaption\":\"Reset\",\"service\":{\"state\":\"running\"}}\n");

    // Refused: nothing runs and nothing changes, not even the proxy's pid.
    before = everything();
    const std::string firstPid = pid();
    run = norvuctl({"install"});
    EXPECT_EQ(run.exitCode, 69) << run.output;
    EXPECT_EQ(run.output, "norvuctl: install is not offered now: the proxy is installed\n");
    run = norvuctl({"reset"});
    EXPECT_EQ(run.exitCode, 78) << run.output;
    EXPECT_EQ(run.output,
              "norvuctl: reset refused: it clears the logs of the running proxy (Do You Want to "
              "Clear Log ?): give --yes to go ahead\n");
    EXPECT_EQ(everything(), before);
    EXPECT_EQ(pid(), firstPid);

    // Reset --yes: only the logs change; the proxy runs again under another pid.
    sandbox_->makeFile("C:\\norvu\\var\\logs\\old.log", "old\r\n");
    before = everything();
    run = norvuctl({"reset", "--yes"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(prefix_.serviceState(), ServiceState::Running);
    EXPECT_NE(pid(), firstPid);
    EXPECT_FALSE(sandbox_->exists("C:\\norvu\\var\\logs\\old.log"));
    const auto outsideTheLogs = [&](Tree tree) {
        const std::string logs = sandbox_->native("C:\\norvu\\var\\logs");
        std::erase_if(tree, [&](const auto& entry) {
            return entry.first == logs || entry.first.starts_with(logs + "/");
        });
        return tree;
    };
    EXPECT_EQ(outsideTheLogs(everything()), outsideTheLogs(before));

    run = norvuctl({"uninstall"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(prefix_.serviceState(), ServiceState::Absent);
    EXPECT_FALSE(sandbox_->exists("C:\\norvu"));
}

TEST_P(Norvuctl, ALinkInTheInstallationIsRefusedWithoutAllowLinks) {
    ASSERT_EQ(norvuctl({"install"}).exitCode, 0);
    ASSERT_TRUE(makeSymlink(outside_, sandbox_->native("C:\\norvu\\var\\logs\\linkdir")));
    const Tree before = everything();

    const CommandResult run = norvuctl({"reset", "--yes"});
    EXPECT_EQ(run.exitCode, 78) << run.output;
    EXPECT_EQ(run.output,
              "norvuctl: reset refused: C:\\norvu\\var\\logs\\linkdir is a link. norvu.bat may "
              "delete or overwrite what it points to. Give --allow-links to run it anyway.\n");
    EXPECT_EQ(everything(), before);
}

// The other run is a norvuctl install held up by the bundle's own norvu.exe, so that it is surely
// still going while the second norvuctl is refused.
TEST_P(Norvuctl, ARunGoingInTheFolderRefusesTheAction) {
    ASSERT_TRUE(std::filesystem::copy_file(WAITING_PROXY,
                                           sandbox_->native("norvu\\sbin\\norvu.exe"),
                                           std::filesystem::copy_options::overwrite_existing));
    work_ = watch({sandbox_->workingDirectory()});
    CommandResult first;
    std::thread firstRun([&] { first = norvuctl({"install"}); });
    const bool going = waitUntil([&] { return sandbox_->exists("C:\\norvu\\waiting.txt"); });
    if (going) {
        const Tree before = everything();
        for (const char* action : {"reset", "uninstall"}) {
            const CommandResult run = norvuctl({action});
            EXPECT_EQ(run.exitCode, 75) << run.output;
            EXPECT_EQ(run.output, std::string("norvuctl: ") + action +
                                      " refused: a run of norvu.bat that a panel or norvuctl "
                                      "started in this folder is still going\n");
        }
        EXPECT_EQ(everything(), before);
        EXPECT_EQ(sandbox_->read(layout::actionScript), goldenScripts().front().bytes)
            << "the run's script stays as it was";
    }
    sandbox_->makeFile("C:\\norvu\\go.txt");
    firstRun.join();
    ASSERT_TRUE(going) << first.output;
    // The held-up proxy registered no service, so the script's last line failed.
    EXPECT_NE(first.exitCode, 0) << first.output;
}

// A proxy that cannot be run: the service is never registered and the script's last line,
// `net start norvu`, fails. norvuctl gives the code that line gives, and says what is missing.
TEST_P(Norvuctl, AFailingScriptGivesItsOwnExitCode) {
    sandbox_->makeFile("norvu\\sbin\\norvu.exe", "not a program");
    work_ = watch({sandbox_->workingDirectory()});
    const CommandResult run = norvuctl({"install"});
    const CommandResult lastLine =
        prefix_.wine({"cmd", "/c", "net", "start", "norvu"}, sandbox_->workingDirectory());
    ASSERT_NE(lastLine.exitCode, 0) << lastLine.output;
    EXPECT_EQ(run.exitCode, lastLine.exitCode) << run.output;
    // The check after the run gives the cause that the script's code does not.
    EXPECT_TRUE(run.output.ends_with("norvuctl: norvu.bat ended with exit code " +
                                     std::to_string(lastLine.exitCode) +
                                     ".\nnorvuctl: install did not take effect: The service norvu "
                                     "is not installed.\n"))
        << run.output;
}

// The bundle's proxy cannot run: its service stops as it starts, with its own code 42. Wine's
// `net start` calls that a success; the service manager does not.
TEST_P(Norvuctl, AServiceThatStoppedAsItStartedIsNamedAndFailsTheAction) {
    ASSERT_TRUE(appendToFile(sandbox_->native("norvu\\etc\\norvu.conf"), "stop_at_once 42\r\n"));
    work_ = watch({sandbox_->workingDirectory()});
    CommandResult run = norvuctl({"install"});
    EXPECT_EQ(run.exitCode, 65) << run.output;
    EXPECT_TRUE(
        run.output.ends_with("norvuctl: install did not take effect: The service norvu is "
                             "stopped: service-specific error 42.\n"))
        << run.output;

    run = norvuctl({"status", "--json"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(
        run.output.ends_with(",\"service\":{\"state\":\"stopped\",\"win32ExitCode\":1066,"
                             "\"serviceExitCode\":42}}\n"))
        << run.output;
    run = norvuctl({"status"});
    EXPECT_TRUE(run.output.ends_with(
        "service: stopped, Win32 exit code 1066, service-specific exit code 42\n"))
        << run.output;
}

// A program the uninstall leaves holds a file under C:\norvu without delete sharing: Wine's
// `rmdir /S /Q` removes nothing and exits 0 all the same.
TEST_P(Norvuctl, AnUninstallThatLeftTheTreeFailsTheAction) {
    ASSERT_EQ(norvuctl({"install"}).exitCode, 0);
    ASSERT_TRUE(
        appendToFile(sandbox_->native("C:\\norvu\\etc\\norvu.conf"), "hold_on_uninstall 1\r\n"));
    const CommandResult run = norvuctl({"uninstall"});
    // The holder lets go once told, however the checks below end.
    sandbox_->makeFile("C:\\norvu\\etc\\release");
    EXPECT_TRUE(waitUntil([&] { return !sandbox_->exists("C:\\norvu\\etc\\held.lock"); }));
    EXPECT_EQ(run.exitCode, 65) << run.output;
    EXPECT_TRUE(
        run.output.ends_with("norvuctl: uninstall did not take effect: C:\\norvu is still "
                             "there: the uninstall did not remove it.\n"))
        << run.output;
    EXPECT_EQ(prefix_.serviceState(), ServiceState::Absent);
}

// How a run is cut short while norvuctl waits for it, and what norvuctl then gives.
struct Interrupt {
    const char* name;
    enum { TerminalKey, ToTheGroup, ToNorvuctl } how;
    int signal;
    int exitCode;
    const char* line;  // what follows "norvuctl: install was interrupted by "
};

// A norvuctl install in a terminal of its own (a pty), its run held up by the service's start,
// cut short once the script has begun: the terminal's Ctrl+C, SIGINT to its process group, SIGTERM
// to norvuctl alone. Each time it gives 128 and the signal, says so, leaves no script behind once
// the run has ended, and the next action is not refused as if that run were still going.
TEST_P(Norvuctl, ARunCutShortIsSaidToBeAndLeavesNothingGoing) {
    ASSERT_TRUE(appendToFile(sandbox_->native("norvu\\etc\\norvu.conf"), "start_delay 3\r\n"));
    work_ = watch({sandbox_->workingDirectory()});
    for (const Interrupt& row :
         {Interrupt{"TerminalKey", Interrupt::TerminalKey, SIGINT, 130, "SIGINT"},
          Interrupt{"ToTheGroup", Interrupt::ToTheGroup, SIGINT, 130, "SIGINT"},
          Interrupt{"ToNorvuctl", Interrupt::ToNorvuctl, SIGTERM, 143, "SIGTERM"}}) {
        SCOPED_TRACE(row.name);
        if (GetParam().windows && row.how != Interrupt::TerminalKey) {
            continue;  // a Windows program is told of the console's Ctrl+C, not of signals
        }
        std::string why;
        ASSERT_TRUE(prefix_.clearInstallation(why)) << why;
        std::vector<std::string> argv = program({"install"});
        std::vector<std::string> variables = environment();
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string variable = *entry;
            if (!variable.starts_with("XDG_RUNTIME_DIR=") && !variable.starts_with("WINEDEBUG=")) {
                variables.push_back(variable);
            }
        }
        std::vector<char*> args;
        for (std::string& each : argv) {
            args.push_back(each.data());
        }
        args.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& each : variables) {
            envp.push_back(each.data());
        }
        envp.push_back(nullptr);
        const std::string& directory = sandbox_->workingDirectory();
        std::fflush(nullptr);
        int terminal = -1;
        const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
        if (pid == 0) {
            if (chdir(directory.c_str()) == 0) {
                execvpe(args[0], args.data(), envp.data());
            }
            _exit(127);
        }
        ASSERT_GT(pid, 0);
        std::string output;
        const auto drain = [&] {
            pollfd readable{terminal, POLLIN, 0};
            while (poll(&readable, 1, 0) > 0) {
                char buffer[4096];
                const ssize_t count = ::read(terminal, buffer, sizeof buffer);
                if (count <= 0) {
                    break;
                }
                output.append(buffer, static_cast<std::size_t>(count));
            }
        };
        // Begun: the script has registered the service, and `net start` waits for it.
        const bool begun = waitUntil([&] {
            drain();
            return sandbox_->exists("C:\\norvu\\etc\\norvu.options");
        });
        if (begun) {
            switch (row.how) {
                case Interrupt::TerminalKey:
                    EXPECT_EQ(::write(terminal, "\x03", 1), 1);
                    break;
                case Interrupt::ToTheGroup:
                    kill(-pid, row.signal);
                    break;
                case Interrupt::ToNorvuctl:
                    kill(pid, row.signal);
                    break;
            }
        }
        int status = 0;
        const bool ended = waitUntil([&] {
            drain();
            return waitpid(pid, &status, WNOHANG) == pid;
        });
        if (!ended) {
            kill(-pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        drain();
        close(terminal);
        ASSERT_TRUE(begun) << output;
        ASSERT_TRUE(ended) << output;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == row.exitCode)
            << "status " << status << ": " << output;
        // Wine's console draws what the Windows program writes with the terminal's own moves.
        if (!GetParam().windows) {
            EXPECT_NE(output.find(std::string("norvuctl: install was interrupted by ") + row.line +
                                  "; its run of norvu.bat has ended.\r\n"),
                      std::string::npos)
                << output;
        }
        EXPECT_FALSE(sandbox_->exists(layout::actionScript));
        const CommandResult next = norvuctl({"status"});
        EXPECT_EQ(next.exitCode, 0) << next.output;
        const CommandResult again = norvuctl({"uninstall"});
        EXPECT_NE(again.exitCode, 75) << again.output;
    }
}

TEST_P(Norvuctl, NeedsNoInputNoDisplayAndLeavesNothingHoldingItsOutput) {
    PipedRun run = piped({"status"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(run.pipeEnded);
    EXPECT_EQ(run.output, nothingInstalled);

    run = piped({"install"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(run.pipeEnded) << "a process it left holds its output";
    EXPECT_NE(run.output.find("norvu: service norvu installed"), std::string::npos) << run.output;

    run = piped({"uninstall"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(run.pipeEnded);
    EXPECT_FALSE(sandbox_->exists("C:\\norvu"));
}

INSTANTIATE_TEST_SUITE_P(FrontEnds, Norvuctl,
                         ::testing::Values(FrontEnd{"Linux", false}, FrontEnd{"Windows", true}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace norvu::testing
