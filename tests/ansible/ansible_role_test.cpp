// The Ansible role contrib/ansible/roles/norvu run by Debian's ansible-playbook against this
// machine (connection local), with the Linux norvuctl in the test prefix: a first run changes the
// machine and a second changes nothing; check mode says what would change and changes nothing;
// a proxy whose service stops at once fails the play with the service manager's word; absent
// removes the installation. Ansible keeps its files in the build tree, none in the home folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/command_runner.h"
#include "tests/support/sandbox.h"
#include "tests/support/wait_until.h"
#include "tests/support/wine_prefix.h"

namespace norvu::testing {
namespace {

// What one ansible-playbook run gave, by its recap line for the host.
struct Play {
    CommandResult run;
    std::optional<int> changed;
    std::optional<int> failed;
    std::optional<int> rescued;
};

std::optional<int> recapCount(const std::string& output, const std::string& name) {
    std::smatch found;
    if (std::regex_search(output, found, std::regex("\\nlocalhost +:.* " + name + "=([0-9]+)"))) {
        return std::stoi(found[1]);
    }
    return std::nullopt;
}

// A JSON string of `text` (paths: no control characters).
std::string quoted(const std::string& text) {
    std::string json = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            json += '\\';
        }
        json += c;
    }
    return json + "\"";
}

class AnsibleRole : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(prefix_.valid()) << "WINEPREFIX must name the test prefix";
        std::string why;
        ASSERT_TRUE(prefix_.clearInstallation(why)) << why;
        sandbox_.emplace(Sandbox::OnDrive{prefix_.driveC()});
        std::filesystem::copy(NORVU_DEMO_BUNDLE_DIR, sandbox_->native("norvu"),
                              std::filesystem::copy_options::recursive);
        ASSERT_TRUE(makeDirectory(join(sandbox_->root(), "runtime")));
        std::filesystem::remove_all(NORVU_ANSIBLE_STATE_DIR);
        ASSERT_TRUE(makeDirectory(NORVU_ANSIBLE_STATE_DIR));
        // The prefix's services are started here, on streams of their own, before the role
        // runs: a capture of norvuctl in a prefix whose services it starts has its own test.
        const CommandResult warm = prefix_.wine({"cmd", "/c", "exit"}, sandbox_->root());
        ASSERT_EQ(warm.exitCode, 0) << warm.output;
    }

    void TearDown() override {
        std::string why;
        EXPECT_TRUE(prefix_.clearInstallation(why)) << why;
    }

    /// The role's playbook for `state` with the bundle in `folder`; `more` are further arguments
    /// of ansible-playbook (--check).
    Play play(const std::string& state, const std::string& folder,
              const std::vector<std::string>& more = {}) {
        const std::string state_dir = NORVU_ANSIBLE_STATE_DIR;
        const std::string variables =
            "{\"norvu_state\":" + quoted(state) + ",\"norvu_folder\":" + quoted(folder) +
            ",\"norvu_ctl\":" + quoted(NORVUCTL) +
            ",\"norvu_environment\":{\"WINEPREFIX\":" + quoted(prefix_.root()) +
            ",\"WINEDEBUG\":\"-all\",\"XDG_RUNTIME_DIR\":" +
            quoted(join(sandbox_->root(), "runtime")) + "}}";
        std::vector<std::string> argv{ANSIBLE_PLAYBOOK, "-i", "localhost,", "-c",
                                      "local",          "-e", variables};
        argv.insert(argv.end(), more.begin(), more.end());
        argv.emplace_back(NORVU_PLAYBOOK);
        Play result;
        result.run = CommandRunner::run(
            argv, sandbox_->root(), generousTimeout,
            {"HOME=" + join(state_dir, "home"), "ANSIBLE_HOME=" + join(state_dir, "ansible"),
             "ANSIBLE_LOCAL_TEMP=" + join(state_dir, "local-tmp"),
             "ANSIBLE_REMOTE_TEMP=" + join(state_dir, "remote-tmp"),
             "ANSIBLE_ROLES_PATH=" NORVU_ROLES_DIR, "ANSIBLE_PYTHON_INTERPRETER=auto_silent",
             "ANSIBLE_RETRY_FILES_ENABLED=false", "ANSIBLE_NOCOLOR=1", "ANSIBLE_FORCE_COLOR=0",
             "DISPLAY="});
        result.changed = recapCount(result.run.output, "changed");
        result.failed = recapCount(result.run.output, "failed");
        result.rescued = recapCount(result.run.output, "rescued");
        return result;
    }

    [[nodiscard]] std::string pid() const {
        const std::string text = sandbox_->read("C:\\norvu\\var\\logs\\norvu.pid");
        return text.substr(0, text.find('\r'));
    }

    WinePrefix prefix_;
    std::optional<Sandbox> sandbox_;
};

TEST_F(AnsibleRole, BringsNorvuToTheStateOnceAndChangesNothingInCheckMode) {
    const std::string& folder = sandbox_->workingDirectory();
    Play first = play("running", folder);
    ASSERT_EQ(first.run.exitCode, 0) << first.run.output;
    EXPECT_EQ(first.changed, 1) << first.run.output;
    EXPECT_EQ(first.failed, 0) << first.run.output;
    EXPECT_TRUE(sandbox_->exists("C:\\norvu\\etc"));
    EXPECT_EQ(prefix_.serviceState(), ServiceState::Running);
    const std::string firstPid = pid();

    const Play second = play("running", folder);
    EXPECT_EQ(second.run.exitCode, 0) << second.run.output;
    EXPECT_EQ(second.changed, 0) << second.run.output;
    EXPECT_EQ(pid(), firstPid) << "the proxy was started again";

    // Check mode: the uninstall it would run is reported as a change, and nothing changes.
    const Sandbox::Snapshot before = sandbox_->snapshot();
    const Play checked = play("absent", folder, {"--check"});
    EXPECT_EQ(checked.run.exitCode, 0) << checked.run.output;
    EXPECT_EQ(checked.changed, 1) << checked.run.output;
    EXPECT_TRUE(sandbox_->snapshot() == before) << "check mode changed the disk";
    EXPECT_EQ(prefix_.serviceState(), ServiceState::Running);
    EXPECT_EQ(pid(), firstPid);

    const Play absent = play("absent", folder);
    EXPECT_EQ(absent.run.exitCode, 0) << absent.run.output;
    EXPECT_EQ(absent.changed, 1) << absent.run.output;
    EXPECT_FALSE(sandbox_->exists("C:\\norvu"));
    EXPECT_EQ(prefix_.serviceState(), ServiceState::Absent);
    EXPECT_FALSE(sandbox_->exists("norvu.bat"));
}

// The bundle's proxy stops as it starts, with its own code 42: the play fails on the host, and
// the failure says so in the service manager's words.
TEST_F(AnsibleRole, AServiceThatStopsAtOnceFailsWithTheManagersWord) {
    const std::string conf = sandbox_->native("norvu\\etc\\norvu.conf");
    ASSERT_TRUE(makeFile(conf, readFile(conf).value_or("") + "stop_at_once 42\r\n"));
    const Play failing = play("running", sandbox_->workingDirectory());
    EXPECT_NE(failing.run.exitCode, 0) << failing.run.output;
    EXPECT_EQ(failing.failed, 1) << failing.run.output;
    EXPECT_NE(failing.run.output.find(
                  "\"msg\": \"norvuctl ensure running (install) failed with exit code 65: The "
                  "service norvu is stopped: service-specific error 42. The service manager "
                  "says: stopped, Win32 exit code 1066, service-specific exit code 42.\""),
              std::string::npos)
        << failing.run.output;
}

}  // namespace
}  // namespace norvu::testing
