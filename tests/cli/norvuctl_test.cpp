// norvuctl as a user runs it, the Linux program and norvuctl.exe under Wine, in the test prefix
// against the stand-in proxy: the actions' road, each refusal, a failing script, a run with no
// input, no display and a pipe for its output, the status codes by the service manager's word, the
// JSON result, the dry run, and output lost to a full device. After every case norvu.bat is gone,
// nothing outside the working directory and what the action is for has changed, and every JSON
// document a case was given is valid by norvuctl's schema.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <latch>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "panel/layout.h"
#include "panel/panel_controller.h"
#include "platform/file_probe_linux.h"
#include "platform/launcher_linux.h"
#include "platform/link_finder_linux.h"
#include "platform/platform_services.h"
#include "platform/run_record.h"
#include "platform/script_writer_linux.h"
#include "platform/wine_paths_linux.h"
#include "tests/support/command_runner.h"
#include "tests/support/golden_scripts.h"
#include "tests/support/json_documents.h"
#include "tests/support/native_files.h"
#include "tests/support/recording_doubles.h"
#include "tests/support/sandbox.h"
#include "tests/support/wait_until.h"
#include "tests/support/wine_prefix.h"
#include "tests/support/wine_processes.h"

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

// An argument vector and an environment in the form exec takes, kept with their strings.
class ExecVectors {
public:
    ExecVectors(std::vector<std::string> argv, std::vector<std::string> variables)
        : argv_(std::move(argv)), variables_(std::move(variables)) {
        for (std::string& each : argv_) {
            args_.push_back(each.data());
        }
        args_.push_back(nullptr);
        for (std::string& each : variables_) {
            envp_.push_back(each.data());
        }
        envp_.push_back(nullptr);
    }
    ExecVectors(const ExecVectors&) = delete;
    ExecVectors& operator=(const ExecVectors&) = delete;
    ExecVectors(ExecVectors&&) = delete;
    ExecVectors& operator=(ExecVectors&&) = delete;
    ~ExecVectors() = default;

    [[nodiscard]] char* const* args() const { return args_.data(); }
    [[nodiscard]] char* const* envp() const { return envp_.data(); }

private:
    std::vector<std::string> argv_;
    std::vector<std::string> variables_;
    std::vector<char*> args_;
    std::vector<char*> envp_;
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
        EXPECT_EQ(schemaViolations(documents_), "");
    }

    [[nodiscard]] std::vector<std::string> program(const std::vector<std::string>& arguments) {
        return programOf(GetParam().windows, arguments);
    }
    /// The argument vector of norvuctl.exe under Wine, or else of the Linux program.
    [[nodiscard]] static std::vector<std::string> programOf(
        bool windows, const std::vector<std::string>& arguments) {
        std::vector<std::string> argv = windows ? std::vector<std::string>{"wine", NORVUCTL_EXE}
                                                : std::vector<std::string>{NORVUCTL};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return argv;
    }

    /// norvuctl with these arguments, started in `directory` (default: the working directory).
    /// With --json its standard output is also kept apart, and checked at the end of the case.
    CommandResult norvuctl(const std::vector<std::string>& arguments,
                           std::optional<std::string> directory = std::nullopt) {
        const bool json =
            std::find(arguments.begin(), arguments.end(), "--json") != arguments.end();
        CommandResult run = CommandRunner::run(
            program(arguments), directory.value_or(sandbox_->workingDirectory()),
            WinePrefix::scriptRun, environment(), json ? Streams::Apart : Streams::Together);
        if (json) {
            documents_.push_back(run.standardOutput);
        }
        return run;
    }

    [[nodiscard]] std::vector<std::string> environment() const {
        return {"XDG_RUNTIME_DIR=" + join(sandbox_->root(), "runtime"), "WINEDEBUG=-all"};
    }

    /// norvuctl with these arguments, for exec: with this test's environment, then the test
    /// process's own variables but those that begin with one of `dropped` ("NAME=").
    ExecVectors execOf(const std::vector<std::string>& arguments,
                       std::initializer_list<std::string_view> dropped) {
        std::vector<std::string> variables = environment();
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string_view variable = *entry;
            if (std::none_of(dropped.begin(), dropped.end(),
                             [&](std::string_view name) { return variable.starts_with(name); })) {
                variables.emplace_back(variable);
            }
        }
        return ExecVectors(program(arguments), std::move(variables));
    }

    /// norvuctl with these arguments, without standard input (not even /dev/null), without
    /// DISPLAY, its output into a pipe.
    PipedRun piped(const std::vector<std::string>& arguments) {
        PipedRun run;
        int pipeEnds[2];
        if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
            return run;
        }
        const ExecVectors exec = execOf(arguments, {"DISPLAY=", "XDG_RUNTIME_DIR=", "WINEDEBUG="});
        const std::string& directory = sandbox_->workingDirectory();
        std::fflush(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(pipeEnds[1], 1);
            dup2(pipeEnds[1], 2);
            close(0);
            if (chdir(directory.c_str()) == 0) {
                execvpe(exec.args()[0], exec.args(), exec.envp());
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

    /// norvuctl with these arguments on a terminal of its own (a pty): what reached the terminal.
    PipedRun onATerminal(const std::vector<std::string>& arguments) {
        PipedRun run;
        std::vector<std::string> argv = program(arguments);
        std::vector<char*> args;
        for (std::string& each : argv) {
            args.push_back(each.data());
        }
        args.push_back(nullptr);
        std::vector<std::string> variables = environment();
        const std::string& directory = sandbox_->workingDirectory();
        std::fflush(nullptr);
        int terminal = -1;
        const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
        if (pid == 0) {
            for (std::string& variable : variables) {
                putenv(variable.data());
            }
            if (chdir(directory.c_str()) == 0) {
                execvp(args[0], args.data());
            }
            _exit(127);
        }
        if (pid < 0) {
            return run;
        }
        int status = 0;
        bool exited = false;
        // Read until the terminal's other side has closed, once the program has ended.
        run.pipeEnded = waitUntil([&] {
            if (!exited && waitpid(pid, &status, WNOHANG) == pid) {
                exited = true;
            }
            pollfd readable{terminal, POLLIN, 0};
            while (poll(&readable, 1, 0) > 0) {
                char buffer[4096];
                const ssize_t count = ::read(terminal, buffer, sizeof buffer);
                if (count <= 0) {
                    return exited;
                }
                run.output.append(buffer, static_cast<std::size_t>(count));
            }
            return false;
        });
        close(terminal);
        if (!exited) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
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
    /// `text` with the line ends this front-end writes: CR LF from norvuctl.exe.
    [[nodiscard]] std::string lines(std::string text) const {
        if (!GetParam().windows) {
            return text;
        }
        std::string crlf;
        for (const char c : text) {
            crlf += c == '\n' ? "\r\n" : std::string(1, c);
        }
        return crlf;
    }
    /// What status prints for these states, drive C: as this front-end names it.
    [[nodiscard]] std::string statusText(const std::string& states, const std::string& offered,
                                         const std::string& service) const {
        const std::string driveC =
            GetParam().windows ? "C:\\" : WinePaths::driveCOf(WinePaths::prefixFromEnvironment());
        return lines(states + "run going: no\ndrive C: " + driveC + "\noffered: " + offered +
                     "\nservice: " + service + "\n");
    }
    /// Where a standard stream of norvuctl's goes: nowhere (closed), the full device, or a file
    /// whose text is kept.
    enum class Stream { Closed, Full, File };
    struct StreamsRun {
        int exitCode = -1;
        std::string output;  // Stream::File: what reached it
        std::string errors;
    };
    /// norvuctl with these arguments, its standard output and error as told, its input /dev/null.
    [[nodiscard]] StreamsRun withStreams(const std::vector<std::string>& arguments, Stream output,
                                         Stream errors) {
        const ExecVectors exec = execOf(arguments, {"XDG_RUNTIME_DIR=", "WINEDEBUG="});
        const std::string& directory = sandbox_->workingDirectory();
        const std::string files[2] = {join(sandbox_->root(), "stdout.txt"),
                                      join(sandbox_->root(), "stderr.txt")};
        std::fflush(nullptr);
        const pid_t child = fork();
        if (child == 0) {
            const int null = open("/dev/null", O_RDONLY);
            dup2(null, 0);
            const Stream streams[2] = {output, errors};
            for (int at = 0; at < 2; ++at) {
                const int fd = streams[at] == Stream::Full ? open("/dev/full", O_WRONLY)
                               : streams[at] == Stream::File
                                   ? open(files[at].c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)
                                   : -1;
                if (fd >= 0) {
                    dup2(fd, at + 1);
                    close(fd);
                } else {
                    close(at + 1);
                }
            }
            if (chdir(directory.c_str()) == 0) {
                execvpe(exec.args()[0], exec.args(), exec.envp());
            }
            _exit(127);
        }
        StreamsRun run;
        int status = 0;
        if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) {
            run.exitCode = WEXITSTATUS(status);
        }
        run.output = readFile(files[0]).value_or("");
        run.errors = readFile(files[1]).value_or("");
        removeAll(files[0]);
        removeAll(files[1]);
        return run;
    }
    [[nodiscard]] std::string pid() const {
        const std::string text = sandbox_->read(layout::pidFile);
        return text.substr(0, text.find('\r'));
    }

    static constexpr const char* decoy = "C:\\norvuctl-decoy.log";
    // What the case's runs with --json wrote on standard output.
    std::vector<std::string> documents_;
    WinePrefix prefix_;
    std::optional<Sandbox> sandbox_;
    std::string outside_;
    Tree work_;
    Tree outsideBefore_;
};

bool appendToFile(const std::string& path, const std::string& text) {
    return makeFile(path, readFile(path).value_or("") + text);
}

TEST_P(Norvuctl, InstallResetUninstallAndTheirRefusals) {
    CommandResult run = norvuctl({"status"});
    EXPECT_EQ(run.exitCode, 4) << run.output;
    EXPECT_EQ(run.output,
              statusText("installed: no\nrunning: no\nhas run: no\n", "install", "absent"));

    Tree before = everything();
    run = norvuctl({"reset", "--yes"});
    EXPECT_EQ(run.exitCode, 69) << run.output;
    EXPECT_EQ(run.output,
              lines("norvuctl: reset is not offered now: the proxy is not installed\n"));
    EXPECT_EQ(everything(), before);

    // Started elsewhere, told where to work.
    const std::string directory = GetParam().windows ? windowsPath(sandbox_->workingDirectory())
                                                     : sandbox_->workingDirectory();
    run = norvuctl({"-C", directory, "install"}, sandbox_->root());
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("norvu: service norvu installed"), std::string::npos) << run.output;
    if (!GetParam().windows) {
        // The script's lines end as Linux lines do, not in cmd's CR LF.
        EXPECT_EQ(run.output.find('\r'), std::string::npos) << run.output;
    }
    EXPECT_EQ(prefix_.serviceState(), ServiceState::Running);
    EXPECT_EQ(sandbox_->read("C:\\norvu\\sbin\\norvu.exe"),
              sandbox_->read("norvu\\sbin\\norvu.exe"));
    EXPECT_FALSE(sandbox_->exists(layout::actionScript));

    run = norvuctl({"status"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output, statusText("installed: yes\nrunning: yes\nhas run: yes\n",
                                     "reset (Reset), uninstall", "running"));

    // Refused: nothing runs and nothing changes, not even the proxy's pid.
    before = everything();
    const std::string firstPid = pid();
    run = norvuctl({"install"});
    EXPECT_EQ(run.exitCode, 69) << run.output;
    EXPECT_EQ(run.output, lines("norvuctl: install is not offered now: the proxy is installed\n"));
    run = norvuctl({"reset"});
    EXPECT_EQ(run.exitCode, 78) << run.output;
    EXPECT_EQ(run.output,
              lines("norvuctl: reset refused: it clears the logs of the running proxy (Do You "
                    "Want to Clear Log ?): give --yes to go ahead\n"));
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
              lines("norvuctl: reset refused: C:\\norvu\\var\\logs\\linkdir is a link. norvu.bat "
                    "may delete or overwrite what it points to. Give --allow-links to run it "
                    "anyway.\n"));
    EXPECT_EQ(everything(), before);
}

// Started from drive C:'s root, the folder's norvu is C:\norvu itself: every action is refused
// before anything runs, and the installation and its proxy stay as they were.
TEST_P(Norvuctl, FromDriveCsRootEveryActionIsRefused) {
    ASSERT_EQ(norvuctl({"install"}).exitCode, 0);
    const Tree before = everything();
    const std::string firstPid = pid();
    const std::string root = prefix_.driveC();

    CommandResult run = norvuctl({"status"}, root);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    const std::string driveC =
        GetParam().windows ? "C:\\" : WinePaths::driveCOf(WinePaths::prefixFromEnvironment());
    EXPECT_EQ(run.output, lines("installed: yes\nrunning: yes\nhas run: yes\nrun going: no\n"
                                "drive C: " +
                                driveC +
                                "\noffered:\nbundle: The folder norvu here is C:\\norvu itself: "
                                "start the panel from the folder that holds the files to "
                                "install.\nservice: running\n"));
    for (const char* action : {"uninstall", "reset", "install"}) {
        run = norvuctl({action, "--yes", "--allow-links"}, root);
        EXPECT_EQ(run.exitCode, 69) << run.output;
        EXPECT_EQ(run.output,
                  lines(std::string("norvuctl: ") + action +
                        " refused: The folder norvu here is C:\\norvu itself: start "
                        "the panel from the folder that holds the files to install.\n"));
    }
    EXPECT_EQ(everything(), before);
    EXPECT_EQ(pid(), firstPid);
    EXPECT_EQ(prefix_.serviceState(), ServiceState::Running);
}

// The other run is a norvuctl install held up by the bundle's own norvu.exe, so that it is surely
// still going while every other actor of the installation is refused: either build, in this
// folder, in another folder of drive C: and with another temporary directory.
TEST_P(Norvuctl, ARunGoingRefusesEveryActorOfTheInstallation) {
    ASSERT_TRUE(std::filesystem::copy_file(WAITING_PROXY,
                                           sandbox_->native("norvu\\sbin\\norvu.exe"),
                                           std::filesystem::copy_options::overwrite_existing));
    const std::string second = join(sandbox_->root(), "second");
    const std::string otherTemporary = join(sandbox_->root(), "other-tmp");
    ASSERT_TRUE(makeDirectory(second));
    ASSERT_TRUE(makeDirectory(otherTemporary));
    work_ = watch({sandbox_->workingDirectory()});
    CommandResult first;
    std::thread firstRun([&] { first = norvuctl({"install"}); });
    const bool going = waitUntil([&] { return sandbox_->exists("C:\\norvu\\waiting.txt"); });
    if (going) {
        const Tree before = everything();
        struct Actor {
            const char* name;
            bool windows;
            std::string directory;
            std::vector<std::string> environment;
        };
        std::vector<std::string> elsewhere = environment();
        elsewhere.push_back("TMPDIR=" + otherTemporary);
        for (const Actor& actor :
             {Actor{"this build here", GetParam().windows, sandbox_->workingDirectory(),
                    environment()},
              Actor{"the other build here", !GetParam().windows, sandbox_->workingDirectory(),
                    environment()},
              Actor{"this build in another folder", GetParam().windows, second, environment()},
              Actor{"the other build in another folder", !GetParam().windows, second,
                    environment()},
              Actor{"another TMPDIR", GetParam().windows, sandbox_->workingDirectory(),
                    elsewhere}}) {
            for (const char* action : {"reset", "uninstall", "install"}) {
                const CommandResult run =
                    CommandRunner::run(programOf(actor.windows, {action, "--yes"}), actor.directory,
                                       WinePrefix::scriptRun, actor.environment);
                EXPECT_EQ(run.exitCode, 75) << actor.name << ": " << run.output;
                const std::string line = std::string("norvuctl: ") + action +
                                         " refused: a run of norvu.bat that a panel or "
                                         "norvuctl started is still going";
                // Then what the record holds, which the test of a lock-out below reads.
                EXPECT_TRUE(run.output.starts_with(line + " (the run record ") &&
                            run.output.ends_with(actor.windows ? ")\r\n" : ")\n"))
                    << actor.name << ": " << run.output;
            }
        }
        // status offers nothing then, and says why, in either build.
        for (const bool windows : {GetParam().windows, !GetParam().windows}) {
            const CommandResult status = CommandRunner::run(
                programOf(windows, {"status", "--json"}), sandbox_->workingDirectory(),
                WinePrefix::scriptRun, environment(), Streams::Apart);
            documents_.push_back(status.standardOutput);
            EXPECT_NE(
                status.standardOutput.find(R"("runGoing":true,)" + std::string(R"("driveC":)")),
                std::string::npos)
                << status.standardOutput;
            EXPECT_NE(status.standardOutput.find(
                          R"("offered":[],"notOffered":"a run of norvu.bat that a panel or )"
                          R"(norvuctl started is still going, and every action is refused )"
                          R"(until it has ended (the run record )"),
                      std::string::npos)
                << status.standardOutput;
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
    EXPECT_TRUE(list(second).empty()) << "nothing was written in the other folder";
}

// A record naming a live process that is no run, with its right start time: every action is
// refused as long as it lives, and the refusal says which process and which file, so that the
// operator can get out. The first process of the machine lives as long as it does.
TEST_P(Norvuctl, ALockOutByARecordedProcessNamesTheProcessAndTheRecordsFile) {
    const std::optional<std::uint64_t> start = RunRecord::startTimeOf(RunClock::Unix, 1);
    ASSERT_TRUE(start);
    const std::string record = "C:\\ProgramData\\norvu-panel\\run";
    sandbox_->makeFile(record, RunEntry::of(RunClock::Unix, 1, *start).text());
    const Tree before = everything();
    const CommandResult run = norvuctl({"reset", "--yes"});
    EXPECT_EQ(run.exitCode, 75) << run.output;
    // Each build names the file as it knows it: the Linux build by its Unix path.
    const std::string file = GetParam().windows ? record : "/ProgramData/norvu-panel/run";
    EXPECT_NE(run.output.find(file + " gives process 1 as that run; if that process is no run of "
                                     "norvu.bat, remove "),
              std::string::npos)
        << run.output;
    EXPECT_EQ(everything(), before);
    sandbox_->remove(record);
}

// The run's cmd killed from outside while the script waits: Wine gives a killed program the exit
// code 0, yet the install is a failure, said with its cause, and nothing of the run is left going
// or written once the script's own cmd has ended.
TEST_P(Norvuctl, ARunWhoseCmdWasKilledIsAFailureWithItsCause) {
    if (GetParam().windows) {
        GTEST_SKIP() << "norvuctl.exe runs the script in its own console through one cmd, which "
                        "Wine gives the exit code 0 when it is killed: nothing tells it there";
    }
    ASSERT_TRUE(std::filesystem::copy_file(WAITING_PROXY,
                                           sandbox_->native("norvu\\sbin\\norvu.exe"),
                                           std::filesystem::copy_options::overwrite_existing));
    work_ = watch({sandbox_->workingDirectory()});
    CommandResult run;
    std::thread install([&] { run = norvuctl({"install"}); });
    std::optional<pid_t> line;
    std::optional<pid_t> script;
    const bool held = waitUntil([&] {
        line = wineProcess(prefix_.root(), runsTheLine);
        script = wineProcess(prefix_.root(), runsTheScript);
        return sandbox_->exists("C:\\norvu\\waiting.txt") && line && script;
    });
    const bool killed =
        held && kill(*line, SIGKILL) == 0 && waitUntil([&] { return argumentsOf(*line).empty(); });
    // The held proxy, and with it the script's cmd and the run, goes on until it is let go.
    sandbox_->makeFile("C:\\norvu\\go.txt");
    install.join();
    ASSERT_TRUE(held) << run.output;
    ASSERT_TRUE(killed);
    EXPECT_NE(run.exitCode, 0) << run.output;
    EXPECT_NE(run.exitCode, 75) << run.output;
    EXPECT_NE(run.output.find("norvuctl: norvu.bat did not end by its own exit: "),
              std::string::npos)
        << run.output;
    if (script) {
        EXPECT_TRUE(waitUntil([&] { return argumentsOf(*script).empty(); }));
    }
    const CommandResult next = norvuctl({"status"});
    EXPECT_NE(next.output.find("run going: no"), std::string::npos) << next.output;
    removeAll(sandbox_->native("C:\\norvu"));
}

// The process norvuctl started killed while its script goes on, as init takes the script's cmd
// over: the run is not over. While the install is held by its proxy another norvuctl in another
// folder is refused and the record stays; norvuctl ends only after its script. Then the same for
// an uninstall's rmdir of many files, which is done by the time norvuctl says the run is over.
TEST_P(Norvuctl, ARunIsOverOnlyOnceEveryProcessOfItsScriptHasEnded) {
    if (GetParam().windows) {
        GTEST_SKIP() << "norvuctl.exe starts cmd itself, with no Unix process in between";
    }
    ASSERT_TRUE(std::filesystem::copy_file(WAITING_PROXY,
                                           sandbox_->native("norvu\\sbin\\norvu.exe"),
                                           std::filesystem::copy_options::overwrite_existing));
    const std::string second = join(sandbox_->root(), "second");
    ASSERT_TRUE(makeDirectory(second));
    work_ = watch({sandbox_->workingDirectory()});
    // Whether norvuctl's end came after what the run was let go for or waited for.
    bool endedAfterTheScript = false;
    CommandResult install;
    std::thread installing([&] {
        install = norvuctl({"install"});
        endedAfterTheScript = sandbox_->exists("C:\\norvu\\go.txt");
    });
    std::optional<pid_t> starter;
    const bool held = waitUntil([&] {
        starter = wineProcess(prefix_.root(), startsTheRun);
        return starter && sandbox_->exists("C:\\norvu\\waiting.txt");
    });
    const bool killed = held && kill(*starter, SIGKILL) == 0 &&
                        waitUntil([&] { return argumentsOf(*starter).empty(); });
    const CommandResult other = CommandRunner::run(program({"uninstall", "--yes"}), second,
                                                   WinePrefix::scriptRun, environment());
    const std::string record = "C:\\ProgramData\\norvu-panel\\run";
    const bool recorded = sandbox_->exists(record) && !sandbox_->read(record).empty();
    sandbox_->makeFile("C:\\norvu\\go.txt");
    installing.join();
    ASSERT_TRUE(killed) << install.output;
    EXPECT_EQ(other.exitCode, 75) << other.output;
    EXPECT_TRUE(recorded);
    EXPECT_TRUE(endedAfterTheScript) << install.output;
    EXPECT_TRUE(list(second).empty()) << "nothing was written in the other folder";

    constexpr int files = 3000;
    const std::string many = sandbox_->native("C:\\norvu\\var\\many");
    for (int file = 0; file < files; ++file) {
        ASSERT_TRUE(makeFile(join(many, std::to_string(file) + ".dat"), "x"));
    }
    CommandResult uninstall;
    std::thread uninstalling([&] {
        uninstall = norvuctl({"uninstall"});
        endedAfterTheScript = !sandbox_->exists("C:\\norvu");
    });
    const bool removing = waitUntil([&] {
        starter = wineProcess(prefix_.root(), startsTheRun);
        return starter && list(many).size() < static_cast<std::size_t>(files);
    });
    const bool killedMidway = removing && kill(*starter, SIGKILL) == 0;
    uninstalling.join();
    ASSERT_TRUE(killedMidway) << uninstall.output;
    EXPECT_TRUE(endedAfterTheScript) << uninstall.output;
    EXPECT_NE(norvuctl({"status"}).output.find("run going: no"), std::string::npos);
}

// The prefix's wineserver killed mid-run, in a prefix of the case's own: the script's processes
// are left without it and can do nothing more. norvuctl says so rather than wait for ever, ends
// what is left, and the next actor finds no run going.
TEST_P(Norvuctl, AWineserverKilledMidRunEndsTheRunAndSaysWhy) {
    if (GetParam().windows) {
        GTEST_SKIP() << "norvuctl.exe is a Wine program, which its server takes with it";
    }
    ASSERT_TRUE(std::filesystem::copy_file(WAITING_PROXY,
                                           sandbox_->native("norvu\\sbin\\norvu.exe"),
                                           std::filesystem::copy_options::overwrite_existing));
    work_ = watch({sandbox_->workingDirectory()});
    const std::string own = join(sandbox_->root(), "own-prefix");
    std::vector<std::string> variables = environment();
    variables.push_back("WINEPREFIX=" + own);
    CommandResult install;
    std::thread installing([&] {
        install = CommandRunner::run(program({"install"}), sandbox_->workingDirectory(),
                                     generousTimeout, variables);
    });
    const auto isServer = [](const std::vector<std::string>& arguments) {
        return arguments[0].ends_with("/wineserver64") || arguments[0].ends_with("/wineserver");
    };
    std::optional<pid_t> server;
    const bool held = waitUntil([&] {
        server = wineProcess(own, isServer);
        return server && std::filesystem::exists(join(own, "drive_c/norvu/waiting.txt"));
    });
    const bool killed = held && kill(*server, SIGKILL) == 0;
    installing.join();
    const CommandResult next = CommandRunner::run(program({"status"}), sandbox_->workingDirectory(),
                                                  WinePrefix::scriptRun, variables);
    // What Wine left of the prefix, and the server the check after the run started.
    while (const std::optional<pid_t> left =
               wineProcess(own, [&](const auto& arguments) { return !isServer(arguments); })) {
        kill(*left, SIGKILL);
        waitUntil([&] { return argumentsOf(*left).empty(); });
    }
    (void)CommandRunner::run({"wineserver", "-k"}, sandbox_->root(), WinePrefix::scriptRun,
                             variables);
    ASSERT_TRUE(killed) << install.output;
    EXPECT_NE(install.exitCode, 0) << install.output;
    EXPECT_NE(install.exitCode, 75) << install.output;
    EXPECT_NE(install.output.find("norvuctl: norvu.bat did not end by its own exit: the prefix's "
                                  "wineserver ended while norvu.bat ran, so how it ended is not "
                                  "known; what was left of the run was ended"),
              std::string::npos)
        << install.output;
    EXPECT_NE(next.output.find("run going: no"), std::string::npos) << next.output;
}

// On the operator's terminal the script's messages come in order, and its cls and Title act on no
// screen: no escape sequence (clearing, cursor moves, a title) and no form feed reach it, so the
// lines above stay and the title is the terminal's own.
TEST_P(Norvuctl, TheScriptsScreenCommandsStayOffTheTerminal) {
    if (GetParam().windows) {
        GTEST_SKIP() << "norvuctl.exe on a terminal is Wine's console, with its own sequences";
    }
    PipedRun run = onATerminal({"install"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(run.pipeEnded) << run.output;
    EXPECT_NE(run.output.find("norvu: service norvu installed"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find('\x1b'), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find('\f'), std::string::npos) << run.output;

    run = onATerminal({"uninstall"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output.find('\x1b'), std::string::npos) << run.output;
    EXPECT_FALSE(sandbox_->exists("C:\\norvu"));
}

// The first action in a prefix that is not there yet says that it makes it, and Wine's own lines of
// that step stay off its output.
TEST_P(Norvuctl, TheFirstUseOfAPrefixIsSaidAndQuiet) {
    if (GetParam().windows) {
        GTEST_SKIP() << "norvuctl.exe runs in a prefix that is there";
    }
    const std::string fresh = join(sandbox_->root(), "fresh-prefix");
    std::vector<std::string> variables = environment();
    variables.push_back("WINEPREFIX=" + fresh);
    const CommandResult run = CommandRunner::run(program({"install"}), sandbox_->workingDirectory(),
                                                 generousTimeout, variables);
    const CommandResult uninstall = CommandRunner::run(
        program({"uninstall"}), sandbox_->workingDirectory(), WinePrefix::scriptRun, variables);
    // The server of the prefix this test made ends with it.
    (void)CommandRunner::run({"wineserver", "-k"}, sandbox_->root(), WinePrefix::scriptRun,
                             variables);

    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(run.output.starts_with("norvuctl: making the Wine prefix " + fresh +
                                       " for its first use; this takes about"))
        << run.output;
    EXPECT_NE(run.output.find("norvu: service norvu installed"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("wine:"), std::string::npos) << run.output;
    EXPECT_EQ(uninstall.exitCode, 0) << uninstall.output;
    EXPECT_EQ(uninstall.output.find("making the Wine prefix"), std::string::npos)
        << uninstall.output;

    // -q: the first use says nothing either, its exit code alone telling.
    std::vector<std::string> quiet = environment();
    quiet.push_back("WINEPREFIX=" + join(sandbox_->root(), "quiet-prefix"));
    const CommandResult quietRun = CommandRunner::run(
        program({"-q", "install"}), sandbox_->workingDirectory(), generousTimeout, quiet);
    (void)CommandRunner::run({"wineserver", "-k"}, sandbox_->root(), WinePrefix::scriptRun, quiet);
    EXPECT_EQ(quietRun.exitCode, 0) << quietRun.output;
    EXPECT_EQ(quietRun.output, "");
}

// A run held up past --timeout: norvuctl stops waiting with 75 and leaves the run, and the script
// it reads, going; status sees it until it ends.
TEST_P(Norvuctl, ATimeoutLeavesTheRunGoing) {
    ASSERT_TRUE(std::filesystem::copy_file(WAITING_PROXY,
                                           sandbox_->native("norvu\\sbin\\norvu.exe"),
                                           std::filesystem::copy_options::overwrite_existing));
    work_ = watch({sandbox_->workingDirectory()});
    CommandResult run = norvuctl({"install", "--timeout", "1", "--json"});
    // The bound may pass before the script has reached the proxy: the run goes on to it.
    const bool held = waitUntil([&] { return sandbox_->exists("C:\\norvu\\waiting.txt"); });
    const CommandResult whileHeld = norvuctl({"status", "--json"});
    sandbox_->makeFile("C:\\norvu\\go.txt");
    const auto runGoing = [&] {
        return norvuctl({"status", "--json"}).output.find("\"runGoing\":true") != std::string::npos;
    };
    EXPECT_TRUE(waitUntil([&] { return !runGoing(); })) << "the run did not end";
    // The script stays while its run reads it; nothing else will remove it in this test.
    EXPECT_EQ(sandbox_->read(layout::actionScript), goldenScripts().front().bytes);
    sandbox_->remove(layout::actionScript);

    ASSERT_TRUE(held) << run.output;
    EXPECT_EQ(run.exitCode, 75) << run.output;
    const std::string why =
        "install: stopped waiting after 1 s (--timeout); the run of norvu.bat goes on";
    EXPECT_NE(run.output.find(lines("norvuctl: " + why + "\n")), std::string::npos) << run.output;
    EXPECT_EQ(run.standardOutput,
              lines(R"({"schemaVersion":1,"kind":"action","command":"install","action":"install",)"
                    R"("desired":null,"changed":null,"dryRun":false,"ran":true,"exitCode":null,)"
                    R"("endCause":null,"shortfalls":[],"script":null,"service":null,)"
                    R"("refusal":null,"error":{"code":75,"text":")" +
                    why + "\"}}\n"))
        << run.output;
    EXPECT_NE(whileHeld.output.find("\"runGoing\":true"), std::string::npos) << whileHeld.output;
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
    EXPECT_TRUE(run.output.ends_with(lines("norvuctl: norvu.bat ended with exit code " +
                                           std::to_string(lastLine.exitCode) +
                                           ".\nnorvuctl: install did not take effect: The "
                                           "service norvu is not installed.\n")))
        << run.output;
}

// The bundle's own `net` (found in C:\norvu\sbin before the system's) ends the install script's
// cmd with an `exit` of its own. norvuctl names the full code, which a Unix exit status cannot
// carry: the Linux program then ends with the code's low 8 bits, or 1 where those are 0, never 0.
TEST_P(Norvuctl, AScriptEndedByAnExitGivesItsFullCode) {
    for (const int code : {9009, 256}) {
        std::string why;
        ASSERT_TRUE(prefix_.clearInstallation(why)) << why;
        sandbox_->makeFile("norvu\\sbin\\net.bat", "@exit " + std::to_string(code) + "\r\n");
        work_ = watch({sandbox_->workingDirectory()});
        const CommandResult run = norvuctl({"install"});
        EXPECT_NE(run.output.find(lines("norvuctl: norvu.bat ended with exit code " +
                                        std::to_string(code) + ".\n")),
                  std::string::npos)
            << run.output;
        // Wine ends the Windows program's Unix process so too.
        EXPECT_EQ(run.exitCode, code % 256 != 0 ? code % 256 : 1) << run.output;
    }
}

// The bundle's proxy cannot run: its service stops as it starts, with its own code 42. Wine's
// `net start` calls that a success; the service manager does not.
TEST_P(Norvuctl, AServiceThatStoppedAsItStartedIsNamedAndFailsTheAction) {
    ASSERT_TRUE(appendToFile(sandbox_->native("norvu\\etc\\norvu.conf"), "stop_at_once 42\r\n"));
    work_ = watch({sandbox_->workingDirectory()});
    CommandResult run = norvuctl({"install"});
    EXPECT_EQ(run.exitCode, 65) << run.output;
    EXPECT_TRUE(
        run.output.ends_with(lines("norvuctl: install did not take effect: The service norvu is "
                                   "stopped: service-specific error 42.\n")))
        << run.output;

    run = norvuctl({"status", "--json"});
    EXPECT_EQ(run.exitCode, 3) << run.output;
    EXPECT_TRUE(run.standardOutput.ends_with(
        lines(R"(,"service":{"state":"stopped","win32ExitCode":1066,"serviceExitCode":42},)"
              R"("disagreement":null,"error":null})"
              "\n")))
        << run.output;
    run = norvuctl({"status"});
    EXPECT_TRUE(run.output.ends_with(
        lines("service: stopped, Win32 exit code 1066, service-specific exit code 42\n")))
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
        run.output.ends_with(lines("norvuctl: uninstall did not take effect: C:\\norvu is still "
                                   "there: the uninstall did not remove it.\n")))
        << run.output;
    EXPECT_EQ(prefix_.serviceState(), ServiceState::Absent);
}

// How a run is cut short while norvuctl waits for it, and what norvuctl then gives.
struct Interrupt {
    const char* name;
    enum { TerminalKey, ToTheGroup, ToNorvuctl } how;
    int signal;
    int exitCode;
    const char* line;   // what follows "norvuctl: install was interrupted by "
    bool json = false;  // --json, its standard output into a file and its error on the terminal
};

// A norvuctl install in a terminal of its own (a pty), its run held up by the service's start,
// cut short once the script has begun: the terminal's Ctrl+C, SIGINT to its process group, SIGTERM
// to norvuctl alone. Each time it gives 128 and the signal, says so (with --json also in its one
// document), leaves no script behind once the run has ended, and the next action is not refused as
// if that run were still going.
TEST_P(Norvuctl, ARunCutShortIsSaidToBeAndLeavesNothingGoing) {
    ASSERT_TRUE(appendToFile(sandbox_->native("norvu\\etc\\norvu.conf"), "start_delay 3\r\n"));
    work_ = watch({sandbox_->workingDirectory()});
    for (const Interrupt& row :
         {Interrupt{"TerminalKey", Interrupt::TerminalKey, SIGINT, 130, "SIGINT"},
          Interrupt{"TerminalKeyWithJson", Interrupt::TerminalKey, SIGINT, 130, "SIGINT", true},
          Interrupt{"ToTheGroup", Interrupt::ToTheGroup, SIGINT, 130, "SIGINT"},
          Interrupt{"ToNorvuctl", Interrupt::ToNorvuctl, SIGTERM, 143, "SIGTERM", true}}) {
        SCOPED_TRACE(row.name);
        if (GetParam().windows && row.how != Interrupt::TerminalKey) {
            continue;  // a Windows program is told of the console's Ctrl+C, not of signals
        }
        std::string why;
        ASSERT_TRUE(prefix_.clearInstallation(why)) << why;
        const ExecVectors exec = execOf(row.json ? std::vector<std::string>{"install", "--json"}
                                                 : std::vector<std::string>{"install"},
                                        {"XDG_RUNTIME_DIR=", "WINEDEBUG="});
        const std::string& directory = sandbox_->workingDirectory();
        const std::string document = join(sandbox_->root(), "interrupted.json");
        std::fflush(nullptr);
        int terminal = -1;
        const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
        if (pid == 0) {
            const int file = row.json ? open(document.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)
                                      : STDOUT_FILENO;
            if (file >= 0 && dup2(file, STDOUT_FILENO) >= 0 && chdir(directory.c_str()) == 0) {
                execvpe(exec.args()[0], exec.args(), exec.envp());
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
        if (row.json) {
            documents_.push_back(readFile(document).value_or(""));
            removeAll(document);
            EXPECT_NE(documents_.back().find(std::string(R"("ran":true,)") +
                                             R"("exitCode":null,"endCause":null,"shortfalls":[],)" +
                                             R"("script":null,"service":{"state":")"),
                      std::string::npos)
                << documents_.back();
            EXPECT_TRUE(documents_.back().ends_with(
                lines(std::string(R"("refusal":null,"error":{"code":)") +
                      std::to_string(row.exitCode) + R"(,"text":"install was interrupted by )" +
                      (GetParam().windows ? "Ctrl+C" : row.line) +
                      "; its run of norvu.bat has ended.\"}}\n")))
                << documents_.back();
        }
        EXPECT_FALSE(sandbox_->exists(layout::actionScript));
        // The install was cut short after its copy: installed. The service's start, asked of the
        // service manager before the cut, goes on there: it may have ended by now, either way.
        const CommandResult next = norvuctl({"status"});
        EXPECT_TRUE(next.exitCode == 3 || next.exitCode == 0) << next.output;
        EXPECT_NE(next.output.find("installed: yes"), std::string::npos) << next.output;
        EXPECT_NE(next.output.find("run going: no"), std::string::npos) << next.output;
        // Once that start has settled, the next action runs to its end, and leaves nothing behind
        // for the next row or test: an uninstall made while the start is pending cannot stop it.
        EXPECT_TRUE(waitUntil([&] {
            const ServiceState state = prefix_.serviceState();
            return state == ServiceState::Running || state == ServiceState::Stopped;
        }));
        const CommandResult again = norvuctl({"uninstall"});
        EXPECT_EQ(again.exitCode, 0) << again.output;
        EXPECT_FALSE(sandbox_->exists("C:\\norvu")) << again.output;
    }
}

// An ending signal at a step of norvuctl's own, outside the run's wait: while it asks the service
// manager (Wine's sc, a child of its own) for status, before an ensure's launch, and in the check
// after an install's run. Each time it gives 128 and the signal, says so in one line and in its
// one document, and leaves no norvu.bat.
struct OwnStep {
    const char* name;
    std::vector<std::string> arguments;
    int signal;
    int exitCode;
    const char* line;  // norvuctl's line on standard error
    const char* kind;  // the document's kind, and where its fault is: "refusal" or "error"
    // Whether norvu.bat stands written at the step: an sc held otherwise is another step's.
    bool scriptThere;
};

TEST_P(Norvuctl, AnEndingSignalAtAStepOfItsOwnIsSaidAndLeavesNoScript) {
    if (GetParam().windows) {
        GTEST_SKIP() << "Wine gives a Windows program no chance at SIGTERM or SIGHUP: its "
                        "process catches neither (SigCgt in /proc), so they end norvuctl.exe by "
                        "their default action, in silence (143, 129); and norvuctl.exe asks the "
                        "service manager with no child process whose step a test could find";
    }
    for (const OwnStep& row :
         {OwnStep{"StatusAsksTheManager",
                  {"status", "--json"},
                  SIGTERM,
                  143,
                  "norvuctl: status was interrupted by SIGTERM.\n",
                  "error",
                  false},
          OwnStep{"BeforeTheLaunch",
                  {"ensure", "running", "--json"},
                  SIGINT,
                  130,
                  "norvuctl: reset was interrupted by SIGINT; no run of norvu.bat was "
                  "started.\n",
                  "refusal",
                  false},
          OwnStep{"InTheCheckAfterTheRun",
                  {"install", "--json"},
                  SIGHUP,
                  129,
                  "norvuctl: install was interrupted by SIGHUP; its run of norvu.bat has "
                  "ended.\n",
                  "error",
                  true}}) {
        SCOPED_TRACE(row.name);
        // sc lives a fraction of a second: a loaded machine may not run this test in that time,
        // and norvuctl then ends before its step could be held. Such an attempt showed nothing
        // and is made again, from the start; one of them must hold sc.
        int status = 0;
        std::string said;
        bool asking = false;
        bool ended = false;
        for (int attempt = 0; attempt < 5 && !asking; ++attempt) {
            ended = false;
            std::string why;
            ASSERT_TRUE(prefix_.clearInstallation(why)) << why;
            if (row.arguments.front() == "ensure") {
                // Installed and stopped: ensure asks the manager, then would start the proxy.
                ASSERT_EQ(norvuctl({"install"}).exitCode, 0);
                ASSERT_TRUE(prefix_.stopService());
                ASSERT_TRUE(waitUntil([&] { return !sandbox_->exists(layout::pidFile); }));
            }
            const ExecVectors exec = execOf(row.arguments, {"XDG_RUNTIME_DIR=", "WINEDEBUG="});
            const std::string& directory = sandbox_->workingDirectory();
            const std::string document = join(sandbox_->root(), "signalled.json");
            const std::string errors = join(sandbox_->root(), "signalled.txt");
            std::fflush(nullptr);
            const pid_t pid = fork();
            if (pid == 0) {
                const int out = open(document.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                const int null = open("/dev/null", O_RDONLY);
                if (out >= 0 && err >= 0 && null >= 0 && dup2(null, 0) >= 0 && dup2(out, 1) >= 0 &&
                    dup2(err, 2) >= 0 && chdir(directory.c_str()) == 0) {
                    execvpe(exec.args()[0], exec.args(), exec.envp());
                }
                _exit(127);
            }
            ASSERT_GT(pid, 0);
            // norvuctl waits for its sc: the signal comes while norvuctl is at that step.
            const auto asksTheManager = [](const std::vector<std::string>& arguments) {
                return std::find(arguments.begin(), arguments.end(), "query") != arguments.end() &&
                       std::any_of(arguments.begin(), arguments.end(), [](const std::string& each) {
                           return each.ends_with("sc.exe");
                       });
            };
            // sc is held stopped while the signal comes, so that norvuctl is surely at that step
            // then, however late this test gets to run; one that ended first is looked for again.
            std::optional<pid_t> sc;
            const auto stateOf = [](pid_t process) {
                const std::string stat =
                    readFile("/proc/" + std::to_string(process) + "/stat").value_or("");
                const std::size_t state = stat.rfind(") ");
                return state == std::string::npos ? 'X' : stat[state + 2];
            };
            bool missed = false;
            asking = waitUntil([&] {
                if (waitpid(pid, &status, WNOHANG) == pid) {
                    missed = ended = true;
                    return true;
                }
                sc = wineProcess(prefix_.root(), asksTheManager);
                if (!sc || kill(*sc, SIGSTOP) != 0) {
                    return false;
                }
                char state = 'R';
                EXPECT_TRUE(waitUntil([&] {
                    state = stateOf(*sc);
                    return state == 'T' || state == 'Z' || state == 'X';
                }));
                // The sc of another step, as the check after the run's when the one before the
                // launch was not held: it goes on, and so does norvuctl.
                if (state == 'T' && sandbox_->exists(layout::actionScript) != row.scriptThere) {
                    missed = true;
                    return true;
                }
                return state == 'T';
            });
            asking = asking && !missed;
            if (asking) {
                kill(pid, row.signal);
            }
            if (sc) {
                kill(*sc, SIGCONT);
            }
            ended = ended || waitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; });
            if (!ended) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
            }
            said = readFile(errors).value_or("");
            const std::string written = readFile(document).value_or("");
            if (!missed) {
                documents_.push_back(written);
            }
            removeAll(document);
            removeAll(errors);
        }
        ASSERT_TRUE(asking) << said;
        ASSERT_TRUE(ended) << said;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == row.exitCode)
            << "status " << status << ": " << said;
        EXPECT_TRUE(said.ends_with(row.line)) << said;
        EXPECT_NE(documents_.back().find(std::string("\"") + row.kind + R"(":{"code":)" +
                                         std::to_string(row.exitCode) + ','),
                  std::string::npos)
            << documents_.back();
        EXPECT_FALSE(sandbox_->exists(layout::actionScript));
    }
    std::string why;
    EXPECT_TRUE(prefix_.clearInstallation(why)) << why;
}

TEST_P(Norvuctl, NeedsNoInputNoDisplayAndLeavesNothingHoldingItsOutput) {
    PipedRun run = piped({"status"});
    EXPECT_EQ(run.exitCode, 4) << run.output;
    EXPECT_TRUE(run.pipeEnded);
    EXPECT_EQ(run.output,
              statusText("installed: no\nrunning: no\nhas run: no\n", "install", "absent"));

    run = piped({"install"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(run.pipeEnded) << "a process it left holds its output";
    EXPECT_NE(run.output.find("norvu: service norvu installed"), std::string::npos) << run.output;

    run = piped({"uninstall"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(run.pipeEnded);
    EXPECT_FALSE(sandbox_->exists("C:\\norvu"));
}

// What automation acts on: the dry run's bytes with nothing written, the action's JSON result, the
// status code of each state, and 74 when the output is lost.
TEST_P(Norvuctl, StatusCodesTheJsonResultTheDryRunAndLostOutput) {
    const Tree before = everything();
    CommandResult run = norvuctl({"install", "--dry-run"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output, goldenScripts().front().bytes);
    EXPECT_EQ(everything(), before);

    const auto ran = [](const char* command, const char* action) {
        return std::string(R"({"schemaVersion":1,"kind":"action","command":")") + command +
               R"(","action":")" + action +
               R"(","desired":null,"changed":null,"dryRun":false,"ran":true,"exitCode":0,)"
               R"("endCause":null,"shortfalls":[],"script":null,)"
               R"("service":{"state":"running","win32ExitCode":null,"serviceExitCode":null},)"
               R"("refusal":null,"error":null})"
               "\n";
    };
    run = norvuctl({"install", "--json"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // The script's own lines went to standard error.
    EXPECT_NE(run.output.find("norvu: service norvu installed"), std::string::npos) << run.output;
    EXPECT_EQ(run.standardOutput, lines(ran("install", "install"))) << run.output;
    run = norvuctl({"status", "--json"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.standardOutput.find(R"("running":true,"pidFile":true,"hasRun":true,)"
                                      R"("runGoing":false,)"),
              std::string::npos)
        << run.output;

    const CommandResult stop = prefix_.wine({"net", "stop", "norvu"}, sandbox_->workingDirectory());
    ASSERT_EQ(stop.exitCode, 0) << stop.output;
    ASSERT_TRUE(waitUntil([&] { return !sandbox_->exists(layout::pidFile); }));
    run = norvuctl({"status"});
    EXPECT_EQ(run.exitCode, 3) << run.output;
    EXPECT_EQ(run.output,
              statusText("installed: yes\nrunning: no\nhas run: yes\n", "reset (Start), uninstall",
                         "stopped, Win32 exit code 0, service-specific exit code 0"));

    // A reset of the stopped proxy is its Start, and asks nothing.
    run = norvuctl({"reset", "--json"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.standardOutput, lines(ran("reset", "start"))) << run.output;

    run = norvuctl({"uninstall", "--json"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    run = norvuctl({"uninstall", "--json"});
    EXPECT_EQ(run.exitCode, 69) << run.output;
    EXPECT_EQ(run.standardOutput,
              lines(R"({"schemaVersion":1,"kind":"action","command":"uninstall","action":null,)"
                    R"("desired":null,"changed":null,"dryRun":false,"ran":false,"exitCode":null,)"
                    R"("endCause":null,"shortfalls":[],"script":null,"service":null,"refusal":{)"
                    R"("code":69,"text":"uninstall is not offered now: the proxy is not )"
                    R"(installed"},"error":null})"
                    "\n"))
        << run.output;
}

// Output that norvuctl could not give is said on standard error where that is there, with the
// system's reason, and 74; a script's line lost before the document makes the document's fault 74
// too, so that the document and the exit code tell one story.
TEST_P(Norvuctl, LostOutputIsSaidAndTheDocumentAgreesWithTheExitCode) {
    // Wine gives a Windows program a handle for a closed stream, which takes no write.
    const std::string closed =
        GetParam().windows ? "Invalid handle" : "it was closed when norvuctl started";
    const std::string full = GetParam().windows ? "Disk full" : "No space left on device";
    StreamsRun run = withStreams({"status"}, Stream::Closed, Stream::File);
    EXPECT_EQ(run.exitCode, 74) << run.errors;
    EXPECT_EQ(run.errors,
              lines("norvuctl: standard output could not be written: " + closed + "\n"));

    run = withStreams({"status", "--json"}, Stream::Full, Stream::File);
    EXPECT_EQ(run.exitCode, 74) << run.errors;
    EXPECT_EQ(run.errors, lines("norvuctl: standard output could not be written: " + full + "\n"));

    // The script's lines go to standard error under --json, and are lost there.
    run = withStreams({"install", "--json"}, Stream::File, Stream::Full);
    documents_.push_back(run.output);
    EXPECT_EQ(run.exitCode, 74);
    EXPECT_NE(run.output.find(R"("ran":true,"exitCode":0,)"), std::string::npos) << run.output;
    EXPECT_TRUE(run.output.ends_with(
        lines(R"("refusal":null,"error":{"code":74,"text":"standard error could not be written: )" +
              full + "\"}}\n")))
        << run.output;
    EXPECT_EQ(norvuctl({"uninstall"}).exitCode, 0);
}

// A working folder on a file system with no room left: the click's norvu.bat cannot be written,
// and norvuctl gives the system's reason for it, not the window's "File does not exist.".
TEST_P(Norvuctl, AFullWorkingFolderGivesTheSystemsReason) {
    const std::string folder = join(sandbox_->root(), "full");
    ASSERT_TRUE(makeDirectory(folder));
    const CommandResult mounted =
        CommandRunner::run({"mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", folder}, "/", 10s);
    if (mounted.exitCode != 0) {
        GTEST_SKIP() << "a small tmpfs could not be mounted (root is needed): " << mounted.output;
    }
    // Filled to its last block: a file can be made there, and takes no byte.
    const int filler = open(join(folder, "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const std::string block(4096, 'x');
    while (filler >= 0 && ::write(filler, block.data(), block.size()) > 0) {
    }
    if (filler >= 0) {
        close(filler);
    }
    // Installed as the window judges it, so that uninstall is offered and its click writes.
    ASSERT_TRUE(makeDirectory(sandbox_->native("C:\\norvu\\etc")));
    const std::string reason = GetParam().windows ? "Disk full" : "No space left on device";
    const CommandResult run = norvuctl({"uninstall", "--json"}, folder);
    const bool left = kind(join(folder, "norvu.bat")) != Kind::Missing;
    const CommandResult unmounted = CommandRunner::run({"umount", folder}, "/", 10s);
    EXPECT_EQ(unmounted.exitCode, 0) << unmounted.output;
    EXPECT_EQ(run.exitCode, 73) << run.output;
    EXPECT_FALSE(left);
    const std::string why = "uninstall failed: norvu.bat could not be written (" + reason + ")";
    EXPECT_NE(run.output.find(lines("norvuctl: " + why + "\n")), std::string::npos) << run.output;
    EXPECT_NE(run.standardOutput.find(R"("refusal":{"code":73,"text":")" + why + "\"}"),
              std::string::npos)
        << run.standardOutput;
    removeAll(folder);
    std::string cleared;
    EXPECT_TRUE(prefix_.clearInstallation(cleared)) << cleared;
}

// In a locale that is not UTF-8 Wine cannot open a folder with a non-ASCII name, and starts its
// programs in C:\windows: a norvu.bat and a bundle planted there must not run. In a UTF-8 locale
// the folder's own bundle installs.
TEST_P(Norvuctl, AFolderWineCannotNameInTheLocaleIsRefused) {
    const std::string folder = join(sandbox_->root(), "Arbeit \xC3\xBC");
    const std::string marks = join(sandbox_->root(), "marks");
    ASSERT_TRUE(makeDirectory(marks));
    ASSERT_TRUE(makeDirectory(folder));
    std::filesystem::copy(NORVU_DEMO_BUNDLE_DIR, join(folder, "norvu"),
                          std::filesystem::copy_options::recursive);
    const std::string windows = join(prefix_.driveC(), "windows");
    struct Planted {
        std::string windows;
        ~Planted() {
            std::remove(join(windows, "norvu.bat").c_str());
            removeAll(join(windows, "norvu"));
        }
    } planted{windows};
    std::filesystem::copy(NORVU_DEMO_BUNDLE_DIR, join(windows, "norvu"),
                          std::filesystem::copy_options::recursive);
    ASSERT_TRUE(makeFile(join(windows, "norvu.bat"),
                         "echo planted> " + windowsPath(marks) + "\\planted.txt\r\n"));

    for (const char* locale : {"C", "C.UTF-8"}) {
        std::vector<std::string> variables = environment();
        variables.push_back(std::string("LC_ALL=") + locale);
        const CommandResult run =
            CommandRunner::run(program({"install"}), folder, WinePrefix::scriptRun, variables);
        const bool utf8 = std::string_view(locale) == "C.UTF-8";
        EXPECT_EQ(run.exitCode, utf8 ? 0 : 71) << locale << ": " << run.output;
        EXPECT_EQ(run.output.find("a folder with an ASCII name") == std::string::npos, utf8)
            << run.output;
        EXPECT_EQ(kind(sandbox_->native("C:\\norvu\\etc")), utf8 ? Kind::Directory : Kind::Missing)
            << locale;
        EXPECT_EQ(kind(join(marks, "planted.txt")), Kind::Missing) << locale;
    }
    std::string cleared;
    EXPECT_TRUE(prefix_.clearInstallation(cleared)) << cleared;
}

// With --json, standard output holds one document also when the command line cannot be read or
// the folder is not there.
TEST_P(Norvuctl, AnUnreadableLineAndAMissingFolderAreOneDocumentToo) {
    for (const std::vector<std::string>& line : {std::vector<std::string>{"bogus", "--json"},
                                                 {"--json", "status", "--bogus"},
                                                 {"status", "--json", "--yes"}}) {
        const CommandResult run = norvuctl(line);
        EXPECT_EQ(run.exitCode, 64) << run.output;
        EXPECT_TRUE(run.standardOutput.starts_with(
            R"({"schemaVersion":1,"kind":"error","command":null,"error":{"code":64,"text":")"))
            << run.standardOutput;
    }
    const CommandResult run = norvuctl({"-C", "/nonexistent", "status", "--json"});
    EXPECT_EQ(run.exitCode, 66) << run.output;
    EXPECT_TRUE(run.standardOutput.starts_with(
        R"({"schemaVersion":1,"kind":"error","command":"status","error":{"code":66,)"
        R"("text":"cannot work in /nonexistent: )"))
        << run.standardOutput;
}

// status goes by the service manager: the prefix's processes killed leave the pid file behind and
// the service stopped, and a pid file taken away leaves it running. The window's offer goes by the
// pid file all the same, and the line and the document say that the two disagree.
TEST_P(Norvuctl, StatusTakesTheServiceManagersWordAndSaysWhereThePidFileDisagrees) {
    ASSERT_EQ(norvuctl({"install"}).exitCode, 0);
    const std::string pidText = sandbox_->read(layout::pidFile);
    sandbox_->remove(layout::pidFile);
    CommandResult run = norvuctl({"status"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output,
              statusText("installed: yes\nrunning: yes\nhas run: yes\n", "reset (Start), uninstall",
                         "running\ndisagreement: the service manager says the service "
                         "norvu is running, but the pid file "
                         "C:\\norvu\\var\\logs\\norvu.pid is not there"));

    sandbox_->makeFile(layout::pidFile, pidText);
    prefix_.restartServer();
    run = norvuctl({"status"});
    EXPECT_EQ(run.exitCode, 3) << run.output;
    EXPECT_TRUE(run.output.starts_with(lines("installed: yes\nrunning: no\n"))) << run.output;
    EXPECT_NE(run.output.find(lines("offered: reset (Reset), uninstall\nservice: stopped, ")),
              std::string::npos)
        << run.output;
    EXPECT_TRUE(run.output.ends_with(
        lines("\ndisagreement: the pid file C:\\norvu\\var\\logs\\norvu.pid is there, but the "
              "service manager says the service norvu is stopped\n")))
        << run.output;
    run = norvuctl({"status", "--json"});
    EXPECT_EQ(run.exitCode, 3) << run.output;
    EXPECT_NE(run.standardOutput.find(R"("installed":true,"running":false,"pidFile":true,)"),
              std::string::npos)
        << run.standardOutput;
    EXPECT_NE(run.standardOutput.find(
                  R"("disagreement":"the pid file C:\\norvu\\var\\logs\\norvu.pid is there, )"
                  R"(but the service manager says the service norvu is stopped","error":null})"),
              std::string::npos)
        << run.standardOutput;
    std::string why;
    EXPECT_TRUE(prefix_.clearInstallation(why)) << why;
}

// norvuctl.exe as a Windows console program: /? is its help, and its redirected lines, its own and
// the script's, end in CR LF with a non-ASCII name in the bytes cmd writes for it.
TEST_P(Norvuctl, TheWindowsProgramHasAConsoleProgramsManners) {
    if (!GetParam().windows) {
        GTEST_SKIP() << "for norvuctl.exe";
    }
    for (const char* help : {"/?", "-?"}) {
        const CommandResult run = norvuctl({help});
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_TRUE(run.output.starts_with("Usage: norvuctl [-C DIR] status [--json]\r\n"))
            << run.output;
        EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'),
                  std::count(run.output.begin(), run.output.end(), '\r'))
            << "a bare line end";
    }

    // Wine reads the arguments in the locale's encoding: UTF-8 here, for both programs.
    std::vector<std::string> variables = environment();
    variables.emplace_back("LC_ALL=C.UTF-8");
    const std::string folder = "caf\xC3\xA9";  // "café"
    const CommandResult echo =
        CommandRunner::run({"wine", "cmd", "/c", "echo " + folder}, sandbox_->workingDirectory(),
                           WinePrefix::scriptRun, variables);
    ASSERT_EQ(echo.exitCode, 0) << echo.output;
    ASSERT_TRUE(echo.output.starts_with("caf") && echo.output.ends_with("\r\n")) << echo.output;
    const std::string inCodePage = echo.output.substr(0, echo.output.size() - 2);
    ASSERT_NE(inCodePage, folder) << "cmd wrote UTF-8: no code page to tell apart";

    const CommandResult run =
        CommandRunner::run(program({"-C", folder, "status"}), sandbox_->workingDirectory(),
                           WinePrefix::scriptRun, variables);
    EXPECT_EQ(run.exitCode, 66) << run.output;
    EXPECT_TRUE(run.output.starts_with("norvuctl: cannot work in " + inCodePage + ": "))
        << run.output;
    EXPECT_TRUE(run.output.ends_with("\r\n")) << run.output;
    EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;

    // What it passes on from the script is in the same code page: xcopy's list of the bundle's
    // files names one of them.
    sandbox_->makeFile("norvu\\etc\\" + folder + ".txt", "x");
    work_ = watch({sandbox_->workingDirectory()});
    const CommandResult install = CommandRunner::run(
        program({"install"}), sandbox_->workingDirectory(), WinePrefix::scriptRun, variables);
    EXPECT_EQ(install.exitCode, 0) << install.output;
    EXPECT_NE(install.output.find("norvu\\etc\\" + inCodePage + ".txt\r\n"), std::string::npos)
        << install.output;
    EXPECT_EQ(install.output.find_first_of("\x1b\f"), std::string::npos) << install.output;
    EXPECT_EQ(norvuctl({"uninstall"}).exitCode, 0);
}

// -q says nothing, its exit code alone telling, and with --json only the object, nothing of the
// script's lines either; options take their GNU forms (--timeout=N, -- before the command).
TEST_P(Norvuctl, QuietGivesTheExitCodeAloneAndOptionsTakeTheirGnuForms) {
    const struct {
        std::vector<std::string> arguments;
        int exitCode;
    } quiet[] = {
        {{"-q", "status"}, 4},       {{"reset", "--quiet"}, 69},
        {{"-q", "--", "bogus"}, 64}, {{"-q", "--timeout=300", "--", "install"}, 0},
        {{"-qC.", "status"}, 0},
    };
    for (const auto& row : quiet) {
        const CommandResult run = norvuctl(row.arguments);
        EXPECT_EQ(run.exitCode, row.exitCode) << ::testing::PrintToString(row.arguments);
        EXPECT_EQ(run.output, "") << ::testing::PrintToString(row.arguments);
    }
    EXPECT_TRUE(sandbox_->exists("C:\\norvu\\etc"));

    CommandResult run = norvuctl({"--", "status"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(run.output.starts_with(lines("installed: yes\n"))) << run.output;
    run = norvuctl({"--timeout=300", "-q", "--json", "uninstall"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(run.output.starts_with("{\"") && run.output.ends_with(lines("}\n"))) << run.output;
    EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
    EXPECT_FALSE(sandbox_->exists("C:\\norvu"));
}

// ---- ensure: each state from each starting state

// One step of ensure's walk over the machine: where it starts (the step before left it there,
// or for "stopped" the service is stopped first), the state asked for, and the action ensure
// takes for it; none when the state holds.
struct EnsureStep {
    const char* from;     // "absent", "running" or "stopped"
    const char* desired;  // "installed", "running" or "absent"
    const char* action;   // nullptr: nothing runs
};

// Every state from every starting state, in an order where each step starts where the one
// before ended. A dry run first says the same action and change and leaves everything as it
// was; then ensure runs it, and the state holds; when nothing was to run, nothing changed, not
// even the proxy's pid.
TEST_P(Norvuctl, EnsureRunsTheOneActionThatBringsTheStateOrNone) {
    const std::vector<EnsureStep> walk = {
        {"absent", "absent", nullptr},      {"absent", "installed", "install"},
        {"running", "installed", nullptr},  {"running", "running", nullptr},
        {"stopped", "installed", nullptr},  {"stopped", "running", "start"},
        {"running", "absent", "uninstall"}, {"absent", "running", "install"},
        {"stopped", "absent", "uninstall"},
    };
    for (const EnsureStep& step : walk) {
        const std::string from = step.from;
        const std::string desired = step.desired;
        SCOPED_TRACE(from + " to " + desired);
        if (from == "stopped") {
            ASSERT_TRUE(prefix_.stopService());
            ASSERT_TRUE(waitUntil([&] { return !sandbox_->exists(layout::pidFile); }));
        } else if (from == "running") {
            ASSERT_EQ(prefix_.serviceState(), ServiceState::Running);
        } else {
            ASSERT_FALSE(sandbox_->exists("C:\\norvu"));
        }
        const bool changes = step.action != nullptr;
        const std::string said = "\"command\":\"ensure\",\"action\":" +
                                 (changes ? "\"" + std::string(step.action) + "\"" : "null") +
                                 ",\"desired\":\"" + desired +
                                 "\",\"changed\":" + (changes ? "true" : "false");
        const Tree before = everything();
        const std::string pidBefore = pid();

        CommandResult run = norvuctl({"ensure", desired, "--dry-run", "--json"});
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_NE(run.output.find(said + ",\"dryRun\":true,\"ran\":false"), std::string::npos)
            << run.output;
        EXPECT_EQ(everything(), before);

        run = norvuctl({"ensure", desired, "--json"});
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_NE(
            run.output.find(said + ",\"dryRun\":false,\"ran\":" + (changes ? "true" : "false")),
            std::string::npos)
            << run.output;
        if (!changes) {
            EXPECT_EQ(everything(), before);
            EXPECT_EQ(pid(), pidBefore);
            run = norvuctl({"ensure", desired});
            EXPECT_EQ(run.exitCode, 0) << run.output;
            EXPECT_EQ(run.output, lines("ensure " + desired +
                                        ": the state holds, nothing to run\nchanged: false\n"));
        }
        if (desired == "absent") {
            EXPECT_FALSE(sandbox_->exists("C:\\norvu"));
            EXPECT_EQ(prefix_.serviceState(), ServiceState::Absent);
        } else {
            EXPECT_TRUE(sandbox_->exists("C:\\norvu\\etc"));
        }
        if (desired == "running") {
            EXPECT_EQ(prefix_.serviceState(), ServiceState::Running);
        }
    }
}

// The service stopped, its pid file left behind: the window offers a Reset, which clears the
// logs and asks first. ensure running refuses it without --yes, changing nothing, and with
// --yes runs that reset to a running service.
TEST_P(Norvuctl, EnsureRunningOverALeftPidFileRunsTheResetOnlyWithYes) {
    ASSERT_EQ(norvuctl({"ensure", "installed"}).exitCode, 0);
    ASSERT_TRUE(prefix_.stopService());
    ASSERT_TRUE(waitUntil([&] { return !sandbox_->exists(layout::pidFile); }));
    sandbox_->makeFile(layout::pidFile, "4242\r\n");
    sandbox_->makeFile("C:\\norvu\\var\\logs\\old.log", "old\r\n");
    const Tree before = everything();

    CommandResult run = norvuctl({"ensure", "running"});
    EXPECT_EQ(run.exitCode, 78) << run.output;
    EXPECT_EQ(run.output, lines("norvuctl: ensure running refused: the service norvu is stopped, "
                                "but its pid file is there, so the window offers a reset that "
                                "clears the logs (Do You Want to Clear Log ?): give --yes to go "
                                "ahead\nensure running: reset did not run\nchanged: false\n"));
    EXPECT_EQ(everything(), before);

    run = norvuctl({"ensure", "running", "--yes", "--json"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("\"command\":\"ensure\",\"action\":\"reset\",\"desired\":"
                              "\"running\",\"changed\":true,\"dryRun\":false,\"ran\":true"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(prefix_.serviceState(), ServiceState::Running);
    EXPECT_NE(pid(), "4242");
    EXPECT_FALSE(sandbox_->exists("C:\\norvu\\var\\logs\\old.log"));
    EXPECT_EQ(norvuctl({"ensure", "absent"}).exitCode, 0);
}

INSTANTIATE_TEST_SUITE_P(FrontEnds, Norvuctl,
                         ::testing::Values(FrontEnd{"Linux", false}, FrontEnd{"Windows", true}),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- Two actors at the same instant

// Rounds of two actors set off together, each an install held up by the bundle's norvu.exe
// until the other has been answered: in every round exactly one runs and the other is refused
// with 75.
class SameInstant : public Norvuctl {
protected:
    static constexpr int rounds = 50;

    void SetUp() override {
        Norvuctl::SetUp();
        ASSERT_TRUE(std::filesystem::copy_file(WAITING_PROXY,
                                               sandbox_->native("norvu\\sbin\\norvu.exe"),
                                               std::filesystem::copy_options::overwrite_existing));
        work_ = watch({sandbox_->workingDirectory()});
    }

    // Lets the held run go once it is surely held, and clears what it installed for the next
    // round.
    void release() const {
        EXPECT_TRUE(waitUntil([&] { return sandbox_->exists("C:\\norvu\\waiting.txt"); }));
        sandbox_->makeFile("C:\\norvu\\go.txt");
    }
    void clearRound() const { removeAll(sandbox_->native("C:\\norvu")); }
};

TEST_P(SameInstant, TwoNorvuctlsRunOneInstall) {
    for (int round = 0; round < rounds; ++round) {
        std::latch gate(2);
        std::atomic<int> answered{0};
        std::array<CommandResult, 2> results;
        std::vector<std::thread> actors;
        for (CommandResult& result : results) {
            actors.emplace_back([&] {
                gate.arrive_and_wait();
                result = norvuctl({"install"});
                ++answered;
            });
        }
        const bool oneAnswered = waitUntil([&] { return answered.load() >= 1; });
        release();
        for (std::thread& actor : actors) {
            actor.join();
        }
        clearRound();
        ASSERT_TRUE(oneAnswered) << "round " << round << ": neither was refused";
        const auto refused =
            std::count_if(results.begin(), results.end(),
                          [](const CommandResult& run) { return run.exitCode == 75; });
        ASSERT_EQ(refused, 1) << "round " << round << ":\n"
                              << results[0].output << "\n---\n"
                              << results[1].output;
    }
}

// The panel's Apply launches through the real launcher, in the caller's console as norvuctl
// does.
TEST_P(SameInstant, APanelsApplyAndANorvuctlRunOneInstall) {
    const char* path = std::getenv("PATH");
    const WinePaths paths(prefix_.driveC(), sandbox_->workingDirectory());
    for (int round = 0; round < rounds; ++round) {
        LinuxFileProbe probe(paths);
        LinuxScriptWriter writer(paths);
        LinuxLinkFinder links(paths);
        LinuxLauncher launcher(sandbox_->workingDirectory(), prefix_.root(),
                               path != nullptr ? path : "/usr/bin:/bin", {}, ScriptConsole::Caller);
        RecordingView view;
        ScriptedDialogs dialogs;
        RecordingProgramEnd programEnd;
        PanelController panel(view, dialogs, {probe, writer, launcher, programEnd, links});
        panel.onLoad();
        panel.onInstallClick();
        ASSERT_TRUE(view.isEnabled(Button::Apply)) << "round " << round;

        std::latch gate(2);
        std::atomic<bool> answered{false};
        CommandResult other;
        std::thread actor([&] {
            gate.arrive_and_wait();
            other = norvuctl({"install"});
            answered = true;
        });
        gate.arrive_and_wait();
        panel.onApplyClick();
        const bool panelRan = !view.watched.empty();
        const bool panelRefused =
            dialogs.shown ==
            std::vector<Shown>{{"The last action is still running.", "Norvu Utility", false}};
        // The one refused is answered while the other's run is held.
        const bool decided = panelRan ? waitUntil([&] { return answered.load(); }) : true;
        release();
        actor.join();
        EXPECT_TRUE(waitUntil([&] { return !launcher.runInProgress(); }));
        panel.onExitClick();
        clearRound();
        ASSERT_TRUE(decided) << "round " << round << ": norvuctl ran beside the panel";
        ASSERT_NE(panelRan, panelRefused) << "round " << round;
        ASSERT_EQ(other.exitCode == 75, panelRan)
            << "round " << round << ": the panel " << (panelRan ? "ran" : "was refused")
            << ", norvuctl gave " << other.exitCode << ":\n"
            << other.output;
    }
}

INSTANTIATE_TEST_SUITE_P(Instant, SameInstant, ::testing::Values(FrontEnd{"Linux", false}),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- The caller's descriptors: nothing norvuctl starts keeps them

// How the prefix stands when norvuctl starts: no server; a persistent server that has run no
// program yet, as `wineserver -p` leaves it; or the server with Wine's services, as an earlier
// Wine program left them.
enum class PrefixState { Cold, ServerOnly, Warm };
// How the caller holds norvuctl's standard streams.
enum class CallerStreams { Pipes, Terminal };

// What a caller saw of one norvuctl: its exit code and output, whether every stream it gave
// reached its end within 10 s of norvuctl's exit, how long after the exit the last one did, and
// each process (pid, descriptor, command line) that still held one of them then.
struct Captured {
    int exitCode = -1;
    std::string output;
    bool ended = false;
    std::chrono::milliseconds endAfterExit{-1};
    std::vector<std::string> holders;
};

// The processes other than this one that hold a descriptor whose link reads as one of `targets`
// ("pipe:[INODE]", "/dev/pts/N").
std::vector<std::string> holdersOf(const std::vector<std::string>& targets) {
    std::vector<std::string> holders;
    for (const auto& process : std::filesystem::directory_iterator("/proc")) {
        const std::string pid = process.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos ||
            std::stoi(pid) == getpid()) {
            continue;
        }
        // A process may end while it is looked at.
        std::error_code error;
        for (std::filesystem::directory_iterator fd(process.path() / "fd", error), end;
             !error && fd != end; fd.increment(error)) {
            const std::string target = linkTarget(fd->path().string());
            if (std::find(targets.begin(), targets.end(), target) != targets.end()) {
                std::string command;
                for (const std::string& argument : argumentsOf(std::stoi(pid))) {
                    command += argument + " ";
                }
                holders.push_back(pid + " fd " + fd->path().filename().string() + ": " + command);
            }
        }
    }
    return holders;
}

// The standard streams of the prefix's Windows programs (Wine names each by its .exe) that are not
// the null device, each as "pid fd N: target program".
std::vector<std::string> streamsOfThePrefixsPrograms(const std::string& prefix) {
    std::vector<std::string> streams;
    const std::string variable = "WINEPREFIX=" + prefix + '\0';
    for (const auto& process : std::filesystem::directory_iterator("/proc")) {
        const std::string pid = process.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos ||
            readFile(join(process.path().string(), "environ")).value_or("").find(variable) ==
                std::string::npos) {
            continue;
        }
        const std::vector<std::string> arguments = argumentsOf(std::stoi(pid));
        std::string program = arguments.empty() ? std::string() : arguments.front();
        std::transform(program.begin(), program.end(), program.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (!program.ends_with(".exe")) {
            continue;
        }
        for (const char* fd : {"0", "1", "2"}) {
            const std::string target =
                linkTarget(join(process.path().string(), "fd/" + std::string(fd)));
            if (!target.empty() && target != "/dev/null") {
                streams.push_back(pid + " fd " + fd + ": " + target + " " + arguments.front());
            }
        }
    }
    return streams;
}

// Waits until no process but this one holds any of `given`, for what is left of 10 s after
// `exited`: a Wine server lets go of a program's handles as it sees the program end, and its
// streams' ends need not all go at one instant. `holders`: those that still held one then.
void letGoWithin10s(const std::vector<std::string>& given,
                    std::optional<std::chrono::steady_clock::time_point> exited,
                    std::vector<std::string>& holders) {
    const auto left = exited ? std::chrono::duration_cast<std::chrono::milliseconds>(
                                   *exited + 10s - std::chrono::steady_clock::now())
                             : std::chrono::milliseconds(0);
    waitUntil(
        [&] {
            holders = holdersOf(given);
            return holders.empty();
        },
        std::max(left, std::chrono::milliseconds(0)));
}

std::string pipeName(int fd) {
    struct stat status {};
    return fstat(fd, &status) == 0 ? "pipe:[" + std::to_string(status.st_ino) + "]" : "?";
}

// Every action and status, each started in a prefix as the case says and read to the end by a
// caller as a roll-out tool reads it: through pipes (standard input, output and error, and one
// more descriptor, fd 3, left open for it), or on a terminal (a pty).
class CallersDescriptors : public Norvuctl {
protected:
    void everyActionLetsGo(PrefixState state) {
        struct Step {
            const char* name;
            std::vector<std::string> arguments;
            bool stopped = false;  // the proxy's pid file gone first: the Start form of reset
        };
        const std::vector<Step> steps = {
            {"status, nothing installed", {"status"}},           {"install", {"install", "--json"}},
            {"status, installed", {"status", "--json"}},         {"reset", {"reset", "--yes"}},
            {"reset, its Start form", {"reset", "--yes"}, true}, {"uninstall", {"uninstall"}},
        };
        for (const CallerStreams streams : {CallerStreams::Pipes, CallerStreams::Terminal}) {
            for (const Step& step : steps) {
                SCOPED_TRACE(std::string(streams == CallerStreams::Pipes ? "pipes: " : "pty: ") +
                             step.name);
                if (step.stopped) {
                    sandbox_->remove(layout::pidFile);
                }
                bring(state);
                const Captured run = captured(step.arguments, streams);
                EXPECT_NE(run.exitCode, -1) << run.output;
                EXPECT_TRUE(run.ended) << "no end of its streams 10 s after norvuctl's exit:\n"
                                       << run.output;
                EXPECT_EQ(run.holders, std::vector<std::string>{}) << run.output;
                // Its lines, the script's included, end in LF on Linux and in CR LF on Windows; a
                // terminal's own line discipline makes them CR LF there.
                if (streams == CallerStreams::Pipes) {
                    const auto ends = std::count(run.output.begin(), run.output.end(), '\n');
                    const auto returns = std::count(run.output.begin(), run.output.end(), '\r');
                    EXPECT_EQ(returns, GetParam().windows ? ends : 0) << run.output;
                }
                // The programs Wine keeps beside the server were born on the null device, not
                // on norvuctl's own pipes, which the script's lines come through.
                if (state != PrefixState::Warm) {
                    EXPECT_EQ(streamsOfThePrefixsPrograms(prefix_.root()),
                              std::vector<std::string>{});
                }
                // What a failed case left holding the streams goes before the next one.
                if (!run.holders.empty()) {
                    prefix_.restartServer();
                }
            }
        }
        EXPECT_FALSE(sandbox_->exists("C:\\norvu"));
    }

    void bring(PrefixState state) const {
        switch (state) {
            case PrefixState::Cold:
                (void)prefix_.wineserver({"-k"});
                (void)prefix_.wineserver({"-w"});
                break;
            case PrefixState::ServerOnly:
                prefix_.restartServer();
                break;
            case PrefixState::Warm:
                // Its output is a file: the services this may start keep nothing of ours.
                (void)prefix_.wine({"cmd", "/c", "exit"}, prefix_.root());
                break;
        }
    }

    Captured captured(const std::vector<std::string>& arguments, CallerStreams streams) {
        Captured run;
        const ExecVectors exec = execOf(arguments, {"DISPLAY=", "XDG_RUNTIME_DIR=", "WINEDEBUG="});
        const std::string& directory = sandbox_->workingDirectory();
        std::vector<int> reading;        // ours, each to its end
        std::vector<std::string> given;  // what norvuctl was given, as /proc names it
        int input[2] = {-1, -1};
        int output[2] = {-1, -1};
        int extra[2] = {-1, -1};
        int terminal = -1;
        pid_t pid = -1;
        std::fflush(nullptr);
        if (streams == CallerStreams::Pipes) {
            if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0 ||
                pipe2(extra, O_CLOEXEC) != 0) {
                ADD_FAILURE() << "no pipes";
                return run;
            }
            given = {pipeName(input[0]), pipeName(output[0]), pipeName(extra[0])};
            pid = fork();
            if (pid == 0) {
                dup2(input[0], 0);
                dup2(output[1], 1);
                dup2(output[1], 2);
                dup2(extra[1], 3);  // without FD_CLOEXEC: norvuctl keeps it
                if (chdir(directory.c_str()) == 0) {
                    execvpe(exec.args()[0], exec.args(), exec.envp());
                }
                _exit(127);
            }
            for (const int fd : {input[0], output[1], extra[1]}) {
                close(fd);
            }
            reading = {output[0], extra[0]};
        } else {
            pid = forkpty(&terminal, nullptr, nullptr, nullptr);
            if (pid == 0) {
                if (chdir(directory.c_str()) == 0) {
                    execvpe(exec.args()[0], exec.args(), exec.envp());
                }
                _exit(127);
            }
            if (terminal >= 0) {
                given = {ptsname(terminal)};
                reading = {terminal};
            }
        }
        if (pid < 0) {
            ADD_FAILURE() << "norvuctl could not be started";
            return run;
        }
        int status = 0;
        std::optional<std::chrono::steady_clock::time_point> exited;
        std::vector<int> open = reading;
        const bool finished = waitUntil([&] {
            if (!exited && waitpid(pid, &status, WNOHANG) == pid) {
                exited = std::chrono::steady_clock::now();
            }
            for (std::size_t at = 0; at < open.size();) {
                pollfd readable{open[at], POLLIN, 0};
                char buffer[4096];
                ssize_t count = 1;
                while (count > 0 && poll(&readable, 1, 0) > 0) {
                    count = ::read(open[at], buffer, sizeof buffer);
                    if (count > 0) {
                        run.output.append(buffer, static_cast<std::size_t>(count));
                    }
                }
                // A pipe ends with 0; a terminal's other side with EIO.
                if (count <= 0) {
                    open.erase(open.begin() + static_cast<std::ptrdiff_t>(at));
                } else {
                    ++at;
                }
            }
            if (exited && open.empty() && !run.ended) {
                run.ended = true;
                run.endAfterExit = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - *exited);
            }
            return run.ended || (exited && std::chrono::steady_clock::now() - *exited > 10s);
        });
        if (!exited) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        EXPECT_TRUE(finished) << "norvuctl did not end";
        letGoWithin10s(given, exited, run.holders);
        for (const int fd : reading) {
            close(fd);
        }
        if (input[1] >= 0) {
            close(input[1]);
        }
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return run;
    }
};

// Wine hands every program it starts its own Unix standard error, and has the first program of a
// server start Wine's services, which keep what they were born with: before norvuctl.exe runs,
// `wine norvuctl.exe` has given them the caller's streams in a prefix without its services.
constexpr const char* wineHoldsTheStreams =
    "wine norvuctl.exe is the first program of the server: Wine starts its services on the "
    "streams it was given, before norvuctl.exe runs";

TEST_P(CallersDescriptors, AreLetGoInAColdPrefix) {
    if (GetParam().windows) {
        GTEST_SKIP() << wineHoldsTheStreams;
    }
    everyActionLetsGo(PrefixState::Cold);
}

TEST_P(CallersDescriptors, AreLetGoInAPrefixWithOnlyItsServer) {
    if (GetParam().windows) {
        GTEST_SKIP() << wineHoldsTheStreams;
    }
    everyActionLetsGo(PrefixState::ServerOnly);
}

TEST_P(CallersDescriptors, AreLetGoInAWarmPrefix) {
    everyActionLetsGo(PrefixState::Warm);
}

// norvuctl stops waiting at --timeout while the run is held, and exits: the run goes on, and
// nothing of it, nor the relay of its lines, holds the caller's streams.
TEST_P(CallersDescriptors, AreLetGoWhenNorvuctlStopsWaiting) {
    if (GetParam().windows) {
        GTEST_SKIP() << "Wine hands the run's cmd norvuctl.exe's own Unix standard error, the "
                        "caller's, which it keeps as long as the run goes on";
    }
    ASSERT_TRUE(std::filesystem::copy_file(WAITING_PROXY,
                                           sandbox_->native("norvu\\sbin\\norvu.exe"),
                                           std::filesystem::copy_options::overwrite_existing));
    work_ = watch({sandbox_->workingDirectory()});
    for (const CallerStreams streams : {CallerStreams::Pipes, CallerStreams::Terminal}) {
        SCOPED_TRACE(streams == CallerStreams::Pipes ? "pipes" : "pty");
        removeAll(sandbox_->native("C:\\norvu"));
        bring(PrefixState::Cold);
        const Captured run = captured({"install", "--timeout", "1"}, streams);
        // The bound may pass before the script has reached the proxy: the run goes on to it.
        const bool held = waitUntil([&] { return sandbox_->exists("C:\\norvu\\waiting.txt"); });
        sandbox_->makeFile("C:\\norvu\\go.txt");
        const auto runGoing = [&] {
            return norvuctl({"status"}).output.find("run going: yes") != std::string::npos;
        };
        EXPECT_TRUE(waitUntil([&] { return !runGoing(); })) << "the run did not end";
        // The script stays while its run reads it; nothing else will remove it here.
        sandbox_->remove(layout::actionScript);
        EXPECT_EQ(run.exitCode, 75) << run.output;
        EXPECT_TRUE(held) << run.output;
        EXPECT_TRUE(run.ended) << "no end of its streams 10 s after norvuctl's exit:\n"
                               << run.output;
        EXPECT_EQ(run.holders, std::vector<std::string>{}) << run.output;
    }
    removeAll(sandbox_->native("C:\\norvu"));
}

// The window's launch, wired as the Qt panel wires it (its platform services), in a process whose
// standard streams and one more descriptor are a caller's pipes, as a terminal or a desktop
// launcher gives them: an install in a cold prefix, its console a window of its own. Once that
// process has ended, nothing it started, the persistent server and the proxy's service included,
// holds them.
TEST_P(CallersDescriptors, AreLetGoByThePanelsLaunch) {
    if (GetParam().windows) {
        GTEST_SKIP() << "the Qt panel's launcher";
    }
    bring(PrefixState::Cold);
    const std::string& directory = sandbox_->workingDirectory();
    const std::string prefix = prefix_.root();
    int pipes[3][2] = {{-1, -1}, {-1, -1}, {-1, -1}};
    for (auto& ends : pipes) {
        ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    }
    const std::vector<std::string> given = {pipeName(pipes[0][0]), pipeName(pipes[1][0]),
                                            pipeName(pipes[2][0])};
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipes[0][0], 0);
        dup2(pipes[1][1], 1);
        dup2(pipes[1][1], 2);
        dup2(pipes[2][1], 3);  // without FD_CLOEXEC, as a launcher may leave one
        if (chdir(directory.c_str()) != 0 || setenv("WINEPREFIX", prefix.c_str(), 1) != 0) {
            _exit(120);
        }
        PlatformServices services = makePlatformServices();
        RecordingView view;
        ScriptedDialogs dialogs;
        RecordingProgramEnd programEnd;
        PanelController panel(view, dialogs,
                              {*services.probe, *services.writer, *services.launcher, programEnd,
                               *services.links, services.service.get()});
        panel.onLoad();
        panel.onInstallClick();
        panel.onApplyClick();
        const std::optional<std::intptr_t> run = services.launcher->runEndWaitable();
        if (!run) {
            _exit(121);
        }
        pollfd ended{static_cast<int>(*run), POLLIN, 0};
        if (poll(&ended, 1, 120'000) != 1) {
            _exit(122);
        }
        panel.onExitClick();
        _exit(0);
    }
    close(pipes[0][0]);
    close(pipes[1][1]);
    close(pipes[2][1]);
    ASSERT_GT(pid, 0);
    int status = 0;
    std::optional<std::chrono::steady_clock::time_point> exited;
    std::vector<int> open = {pipes[1][0], pipes[2][0]};
    std::string output;
    const bool ended = waitUntil([&] {
        if (!exited && waitpid(pid, &status, WNOHANG) == pid) {
            exited = std::chrono::steady_clock::now();
        }
        std::erase_if(open, [&](int fd) {
            pollfd readable{fd, POLLIN, 0};
            char buffer[4096];
            ssize_t count = 1;
            while (count > 0 && poll(&readable, 1, 0) > 0) {
                count = ::read(fd, buffer, sizeof buffer);
                if (count > 0) {
                    output.append(buffer, static_cast<std::size_t>(count));
                }
            }
            return count <= 0;
        });
        return (exited && open.empty()) ||
               (exited && std::chrono::steady_clock::now() - *exited > 10s);
    });
    if (!exited) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    std::vector<std::string> holders;
    letGoWithin10s(given, exited, holders);
    for (const int fd : {pipes[0][1], pipes[1][0], pipes[2][0]}) {
        close(fd);
    }
    EXPECT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "status " << status << ": " << output;
    EXPECT_TRUE(open.empty()) << "no end of its streams 10 s after its exit:\n" << output;
    EXPECT_EQ(holders, std::vector<std::string>{}) << output;
    EXPECT_EQ(prefix_.serviceState(), ServiceState::Running);
    if (!holders.empty()) {
        prefix_.restartServer();
    }
    const CommandResult uninstall = norvuctl({"uninstall"});
    EXPECT_EQ(uninstall.exitCode, 0) << uninstall.output;
}

INSTANTIATE_TEST_SUITE_P(Capture, CallersDescriptors,
                         ::testing::Values(FrontEnd{"Linux", false}, FrontEnd{"Windows", true}),
                         [](const auto& row) { return std::string(row.param.name); });

// A prefix that Wine has not made yet: status asks no Wine program, which would make it, and says
// that nothing is installed; nothing appears on disk.
// A prefix that Wine has not made yet: status asks no Wine program, which would make it, and
// says that nothing is installed; nothing appears on disk.
TEST(NorvuctlStatus, OnAPrefixNotMadeYetChangesNothing) {
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("norvuctl-fresh-" + std::to_string(getpid()));
    std::filesystem::remove_all(root);
    ASSERT_TRUE(std::filesystem::create_directories(root / "work"));
    const std::string prefix = (root / "prefix").string();
    const CommandResult run =
        CommandRunner::run({NORVUCTL, "status"}, (root / "work").string(), std::chrono::seconds(60),
                           {"WINEPREFIX=" + prefix});
    EXPECT_EQ(run.exitCode, 4) << run.output;
    EXPECT_NE(run.output.find("service: absent\n"), std::string::npos) << run.output;
    EXPECT_FALSE(std::filesystem::exists(prefix));
    EXPECT_TRUE(std::filesystem::is_empty(root / "work"));
    std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace norvu::testing
